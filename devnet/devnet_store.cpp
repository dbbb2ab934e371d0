#include "devnet/devnet_store.h"

#include "platform/app_data_location.h"
#include "platform/bounded_json.h"
#include "wallet/store/atomic_file_writer.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::devnet {

namespace {
constexpr std::size_t kMaxSnapshotBytes = std::size_t(1) << 30;
} // namespace

DevnetStore::DevnetStore(QString folder) : m_folder(QDir::cleanPath(std::move(folder))) {}

DevnetStore::~DevnetStore()
{
    m_journal.close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString DevnetStore::journalPath() const { return m_folder + QLatin1Char('/') + QLatin1String(kJournalName); }
QString DevnetStore::snapshotPath() const { return m_folder + QLatin1Char('/') + QLatin1String(kSnapshotName); }

bool DevnetStore::lock(QString *error, bool *inUse)
{
    *inUse = false;
    const QString absolute = QDir(m_folder).absolutePath();
    if (!AppDataLocation::createPrivatePath(absolute)) {
        *error = QStringLiteral("cannot create %1: %2").arg(absolute, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_folder = absolute;
    // Accounts' verifiers and authenticator secrets live here: the folder is this
    // user's and nobody else's, or it is not used.
    struct stat st {};
    const QByteArray native = QFile::encodeName(m_folder);
    if (::stat(native.constData(), &st) != 0) {
        *error = QStringLiteral("cannot read %1: %2").arg(m_folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *error = QStringLiteral("data folder %1 belongs to another user; choose a folder of your own with --data-dir").arg(m_folder);
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        *error = QStringLiteral("cannot make %1 private (0700): %2").arg(m_folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + QLatin1String(kLockName));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *inUse = errno == EWOULDBLOCK;
        *error = *inUse ? QStringLiteral("data folder in use: %1").arg(m_folder)
                        : QStringLiteral("cannot lock %1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

DevnetStore::Loaded DevnetStore::load()
{
    Loaded out;
    qint64 snapshotSeq = 0;
    QFile snapshot(snapshotPath());
    if (snapshot.exists()) {
        if (!snapshot.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(snapshotPath(), snapshot.errorString()).toStdString());
        // Our own file, written whole by a rename: anything unreadable is damage.
        if (snapshot.size() > qint64(kMaxSnapshotBytes))
            throw DevnetDamagedError(snapshotPath(), 0, QStringLiteral("larger than a devnet state can be"));
        const Json doc = parseBoundedJson<Json>(snapshot.readAll(), kMaxSnapshotBytes, devnet_limits::kMaxStoredDepth);
        if (!doc.is_object() || !doc.contains("format") || doc["format"] != kSnapshotFormat || !doc.contains("state")
            || !doc["state"].is_object() || !doc.value("seq", Json()).is_number_integer())
            throw DevnetDamagedError(snapshotPath(), 0, QStringLiteral("not a devnet state"));
        snapshotSeq = doc["seq"].get<qint64>();
        out.state = doc["state"];
    }
    const DevnetJournal::Scan scan = DevnetJournal::scan(journalPath());
    qint64 offset = 0;
    qint64 lastSeq = snapshotSeq;
    for (const QByteArray &payload : scan.payloads) {
        const Json record = parseBoundedJson<Json>(payload, std::size_t(DevnetJournal::kMaxPayload), devnet_limits::kMaxStoredDepth);
        if (!record.is_object() || !record.value("seq", Json()).is_number_integer())
            throw DevnetDamagedError(journalPath(), offset, QStringLiteral("record is no devnet record"));
        const qint64 seq = record["seq"].get<qint64>();
        if (seq > snapshotSeq) {
            if (seq != lastSeq + 1)
                throw DevnetDamagedError(journalPath(), offset, QStringLiteral("record out of sequence"));
            out.records.push_back({record, offset});
            lastSeq = seq;
        }
        offset += DevnetJournal::kHeaderSize + payload.size();
    }
    out.tornTail = scan.tornTail;
    m_validLength = scan.validLength;
    m_seq = lastSeq;
    m_sinceSnapshot = qint64(scan.payloads.size());
    return out;
}

void DevnetStore::open()
{
    m_journal.open(journalPath(), m_validLength);
    // Only this process writes here (it holds the lock): stages are leftovers.
    QDir dir(m_folder);
    for (const QString &name : dir.entryList({QString::fromLatin1(AtomicFileWriter::kStagePrefix) + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(dir.filePath(name)).removeRecursively();
}

void DevnetStore::append(Json record)
{
    record["seq"] = m_seq + 1;
    const QByteArray payload = QByteArray::fromStdString(record.dump());
    // The loader's limits, checked where the record is made: what cannot be read back
    // is never written.
    if (checkJsonBounds(std::string_view(payload.constData(), std::size_t(payload.size())), std::size_t(DevnetJournal::kMaxPayload),
                        devnet_limits::kMaxStoredDepth)
        != JsonBounds::Fits)
        throw DevnetRecordRefused("record larger or deeper than the journal takes");
    try {
        m_journal.append(payload);
    } catch (const DevnetStorageError &) {
        throw;
    } catch (const std::exception &e) {
        throw DevnetStorageError(e.what());
    }
    ++m_seq;
    ++m_sinceSnapshot;
}

void DevnetStore::writeSnapshot(const Json &state)
{
    Json doc;
    doc["format"] = kSnapshotFormat;
    doc["seq"] = m_seq;
    doc["state"] = state;
    const QByteArray bytes = QByteArray::fromStdString(doc.dump());
    try {
        const QString staged = AtomicFileWriter::prepareTemporaryFile(snapshotPath(), bytes);
        try {
            VerifiedAtomicFilePublisher::publish(staged, snapshotPath(), vaultDigestHex(bytes), bytes.size(), true);
        } catch (...) {
            AtomicFileWriter::removeStage(staged);
            throw;
        }
        AtomicFileWriter::removeStage(staged);
        // The snapshot holds every record up to m_seq; a crash before this line only
        // leaves records that the next load skips.
        m_journal.clear();
    } catch (const DevnetStorageError &) {
        throw;
    } catch (const std::exception &e) {
        throw DevnetStorageError(e.what());
    }
    m_validLength = 0;
    m_sinceSnapshot = 0;
}

} // namespace zarn::devnet
