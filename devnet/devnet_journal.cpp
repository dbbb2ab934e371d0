/*
 * Keeps an append-only file of checksummed records and tells a record cut short by a crash from
 * damage elsewhere. scan() returns the intact records and the length they cover; open() takes such
 * a length, cuts off what lies beyond it and leaves the file offset there. append() then writes
 * and flushes one record at a time at that offset, and tries to cut it off again if either step
 * fails. The descriptor and its offset are shared state, so a method that shortens the file must
 * also move the offset.
 */
#include "devnet/devnet_journal.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::devnet {
namespace {

constexpr char kMagic[4] = {'Z', 'J', 'R', '1'};

// One function for the whole process: replacing it changes the flush of each open journal.
DevnetJournal::DataSync g_dataSync = &::fdatasync;

// OpenSSL's SHA-256 (the processor's instructions where there are some): a start reads
// every record of the history once.
QByteArray sha(const QByteArray &bytes, int size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return QByteArray(reinterpret_cast<const char *>(digest), std::min(int(length), size));
}

std::runtime_error systemError(const char *what, const QString &path)
{
    return std::runtime_error(QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

bool allZero(const char *data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

} // namespace

DevnetJournal::~DevnetJournal() { close(); }

QByteArray DevnetJournal::frame(const QByteArray &payload)
{
    // The header takes 20 bytes: the magic, the payload length with its lowest byte first, 8 bytes
    // of the payload's hash and 4 bytes of the hash of those first 16. A payload of 300 bytes
    // stores its length as 2C 01 00 00.
    QByteArray head(kMagic, 4);
    const quint32 size = quint32(payload.size());
    for (int i = 0; i < 4; ++i)
        head.append(char((size >> (8 * i)) & 0xFF));
    head.append(sha(payload, 8));
    // With a checksum of its own, the header shows a damaged length before scan() steps by it;
    // otherwise that could pass for a payload cut short.
    head.append(sha(head, 4));
    return head + payload;
}

DevnetJournal::Scan DevnetJournal::scan(const QString &path)
{
    // A missing file gives an empty result. Intact records of 120 and 70 bytes followed by 9 stray
    // bytes give a validLength of 190 and a torn tail.
    Scan out;
    QFile file(path);
    if (!file.exists())
        return out;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray all = file.readAll();
    const qint64 size = all.size();
    qint64 at = 0;
    while (at < size) {
        const qint64 left = size - at;
        const char *p = all.constData() + at;
        if (left < kHeaderSize) {
            out.tornTail = true; // a header cut short by the crash
            break;
        }
        const QByteArray head(p, 16);
        const bool headOk = std::memcmp(p, kMagic, 4) == 0 && sha(head, 4) == QByteArray(p + 16, 4);
        if (!headOk) {
            // After a crash a file can have its new length but not yet its data, which then reads
            // as zeros. Only zeros up to the end of the file count as torn; one other byte makes
            // it damage.
            if (allZero(p, left)) {
                out.tornTail = true;
                break;
            }
            throw DevnetDamagedError(path, at, QStringLiteral("bad record header"));
        }
        quint32 length = 0;
        for (int i = 0; i < 4; ++i)
            length |= quint32(quint8(p[4 + i])) << (8 * i);
        // Tested before the torn-payload check, so that an oversized length is reported as damage
        // and not as an unfinished write.
        if (qint64(length) > kMaxPayload)
            throw DevnetDamagedError(path, at, QStringLiteral("record too long"));
        if (left < kHeaderSize + qint64(length)) {
            out.tornTail = true; // the payload was still being written
            break;
        }
        const QByteArray payload(p + kHeaderSize, qsizetype(length));
        if (sha(payload, 8) != QByteArray(p + 8, 8)) {
            // append() flushes a record before the next one is written, so an unfinished write can
            // only be the last. A mismatch with more bytes behind it is damage.
            if (at + kHeaderSize + qint64(length) == size) {
                out.tornTail = true;
                out.tailFailsChecksum = true;
                break;
            }
            throw DevnetDamagedError(path, at, QStringLiteral("record checksum mismatch"));
        }
        out.payloads.push_back(payload);
        at += kHeaderSize + qint64(length);
        out.validLength = at;
    }
    return out;
}

void DevnetJournal::open(const QString &path, qint64 validLength)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the call fail if the path's last part is a symbolic link, and a new file is
    // open to its owner only.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw systemError("cannot open", path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(QStringLiteral("%1 is no regular file").arg(path).toStdString());
    }
    if (st.st_size != validLength) {
        // The cut is flushed before new records can follow it.
        if (::ftruncate(fd, off_t(validLength)) != 0 || ::fsync(fd) != 0) {
            // close() may overwrite errno, which systemError() reads for its message.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            throw systemError("cannot cut the torn record of", path);
        }
    }
    if (::lseek(fd, off_t(validLength), SEEK_SET) < 0) {
        ::close(fd);
        throw systemError("cannot seek in", path);
    }
    // Set only after the steps above succeeded, so a throw leaves the journal closed.
    m_fd = fd;
    m_path = path;
}

void DevnetJournal::setDataSync(DataSync sync) { g_dataSync = sync ? sync : &::fdatasync; }

bool DevnetJournal::takeBack(qint64 start)
{
    // The record must not turn up at the next start: cut it off and make the cut durable.
    return start >= 0 && ::ftruncate(m_fd, off_t(start)) == 0 && ::fsync(m_fd) == 0 && ::lseek(m_fd, off_t(start), SEEK_SET) >= 0;
}

void DevnetJournal::append(const QByteArray &payload)
{
    if (m_fd < 0)
        throw std::runtime_error("journal is not open");
    const QByteArray bytes = frame(payload);
    // The offset stands at the end of the last record, which makes it the point to cut back to on
    // failure.
    const off_t start = ::lseek(m_fd, 0, SEEK_CUR);
    qint64 done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked: if 80 of 120 go out, the next pass sends the
        // other 40.
        const ssize_t n = ::write(m_fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = errno;
            // The result travels in the exception, telling the caller whether the failed record is
            // surely gone from the file.
            const bool takenBack = takeBack(start);
            errno = saved;
            throw DevnetStorageError(systemError("cannot write", m_path).what(), takenBack);
        }
        done += n;
    }
    if (g_dataSync(m_fd) != 0) {
        // The kernel may still write the pages it failed to flush: without the cut, a
        // record the client was told failed could be booked at the next start.
        const int saved = errno;
        const bool takenBack = takeBack(start);
        errno = saved;
        throw DevnetStorageError(systemError("cannot flush", m_path).what(), takenBack);
    }
}

void DevnetJournal::clear()
{
    if (m_fd < 0)
        throw std::runtime_error("journal is not open");
    // Shortening the file does not move the offset; without the seek, the next record would land
    // behind a gap of zeros.
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) < 0 || ::fsync(m_fd) != 0)
        throw systemError("cannot empty", m_path);
}

void DevnetJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // With -1 here, a second close() does nothing, and append() and clear() refuse to run.
    m_fd = -1;
}

} // namespace zarn::devnet
