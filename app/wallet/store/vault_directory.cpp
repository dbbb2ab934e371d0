/*
 * Opens store folders and files by descriptor instead of by path, so later steps keep working on
 * the objects that were checked. PinnedDirectories::pin walks down from the root and keeps each
 * folder open; the file helpers then work by base name relative to the innermost descriptor.
 * openRegularFile vets what it opened and readSnapshotFrom reads exactly the size found there. The
 * validated read places the lock file's generation before and after the decoding, while the
 * replacement target records a file's identity for a later comparison.
 */
#include "wallet/store/vault_directory.h"

#include "wallet/store/vault_file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn {

using vault_posix::Fd;
using vault_posix::fileSystemError;

namespace {

// Upper bound of one pread; a 150000-byte file is read as 65536, 65536 and 18928 bytes.
constexpr qint64 kReadChunk = 65536;

// With stateErrors set the path is dropped from the exception, but the system error code is kept.
SecureStoreException pinError(const PinErrorTexts &texts, const char *text, const QString &path, int osError)
{
    if (texts.stateErrors)
        return SecureStoreException(SecureStoreException::Kind::State, QString::fromUtf8(text), {}, osError);
    return fileSystemError(text, path, osError);
}

// Widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
qint64 writeTimeNs(const struct stat &st) { return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec; }

} // namespace

PinnedDirectories::~PinnedDirectories()
{
    // Popped one by one because the vector's own destructor does not promise to close the last
    // element first.
    while (!m_fds.empty())
        m_fds.pop_back();
}

// For "/a/b" the result holds three descriptors: the root, a and b. For "/" the loop does not run
// and the root itself is innermost. On a throw or an early return the local pins close what was
// opened so far.
std::optional<PinnedDirectories> PinnedDirectories::pin(const QString &folder, bool createMissing, const PinErrorTexts &texts)
{
    const QString absolute = vault_posix::absolutePath(folder);
    PinnedDirectories pins;
    pins.m_folder = absolute;

    Fd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        throw pinError(texts, texts.cannotPin, QStringLiteral("/"), errno);
    pins.m_fds.push_back(std::move(root));

    // Used for error messages only; the opens go through the parent descriptor, so renaming an
    // upper folder during the walk cannot redirect it.
    QString current;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(part);
        const int parent = pins.m_fds.back().get();
        // O_PATH with O_NOFOLLOW opens a link as itself, so the type check below sees it.
        Fd fd(::openat(parent, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        int openErr = fd.valid() ? 0 : errno;
        if (!fd.valid() && openErr == ENOENT) {
            if (!createMissing)
                return std::nullopt;
            // EEXIST is accepted because another process may create the folder after the failed
            // open. The reopen below then puts whatever is there through the same type check as a
            // folder that existed from the start.
            if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
                throw fileSystemError("Creation failed", current, errno);
            fd = Fd(::openat(parent, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            openErr = fd.valid() ? 0 : errno;
        }
        if (!fd.valid())
            throw pinError(texts, texts.cannotPin, current, openErr);
        struct stat st {};
        // Evaluated before fd is moved away, which leaves it invalid. A symbolic link fails here,
        // since O_NOFOLLOW opened the link and not its target.
        const bool ok = ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode);
        pins.m_fds.push_back(std::move(fd));
        if (!ok)
            throw pinError(texts, texts.invalid, current, 0);
    }
    return pins;
}

// Needs a chain filled by pin(), because innermost() takes the last element without checking for
// an empty vector.
WindowsVaultDirectoryIdentity PinnedDirectories::identity() const
{
    struct stat st {};
    if (::fstat(innermost(), &st) != 0)
        throw fileSystemError("Cannot identify secure storage directory", m_folder, errno);
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

// The parameters are taken by value so that they live in the coroutine frame and outlast the
// caller's arguments when the action suspends.
QCoro::Task<bool> withWindowsVaultDirectories(QString file, std::function<QCoro::Task<void>(const PinnedDirectories &)> action,
                                              bool createMissing)
{
    auto pins = PinnedDirectories::pin(vault_posix::parentOf(vault_posix::absolutePath(file)), createMissing);
    if (!pins)
        co_return false;
    co_await action(*pins);
    co_return true;
}

// Only ENOENT proves absence. Another failure, such as a denied permission, throws, so that a file
// that cannot be examined is not mistaken for one that is gone.
bool isConfirmedMissing(int dirFd, const QString &file)
{
    const QByteArray name = vault_posix::baseNameOf(vault_posix::absolutePath(file));
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    if (errno == ENOENT)
        return true;
    throw fileSystemError("Cannot open secure storage snapshot", file, errno);
}

// Only a missing name gives an empty result; other failures throw. info is filled from the opened
// descriptor, not from the name, so it describes the very file that is returned.
std::optional<Fd> openRegularFile(int dirFd, const QString &file, VaultFileAccess access, struct stat &info)
{
    const QByteArray name = vault_posix::baseNameOf(vault_posix::absolutePath(file));
    // O_NONBLOCK: a FIFO put in the file's place must not hang the open.
    const int flags = (access == VaultFileAccess::Read ? O_RDONLY | O_NONBLOCK : O_PATH) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    Fd fd(::openat(dirFd, name.constData(), flags));
    if (!fd.valid()) {
        const int err = errno;
        if (err == ENOENT)
            return std::nullopt;
        // Reached for Read access. With Attributes, O_PATH opens the link successfully and the
        // regular-file check below refuses it with the same text.
        if (err == ELOOP) // a link, refused as itself
            throw fileSystemError("Invalid secure storage snapshot", file, err);
        throw fileSystemError("Cannot open secure storage snapshot", file, err);
    }
    if (::fstat(fd.get(), &info) != 0)
        throw fileSystemError("Invalid secure storage snapshot", file, errno);
    // Opening a folder with O_RDONLY or O_PATH succeeds, so it has to be caught here; EISDIR is
    // supplied by hand because no system call failed.
    if (S_ISDIR(info.st_mode)) // a folder in the file's place cannot be opened as a file
        throw fileSystemError("Cannot open secure storage snapshot", file, EISDIR);
    // A link count of 2 means the file can also be changed under another name; 0 means it was
    // deleted or replaced after the open.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
        throw fileSystemError("Invalid secure storage snapshot", file, 0);
    return fd;
}

// The size in info is binding: bytes appended later are not read, and a file that shrank ends the
// loop early and throws. An empty file returns an empty array without a read.
QByteArray readSnapshotFrom(int fd, const struct stat &info, const QString &file)
{
    if (info.st_size < 0)
        throw fileSystemError("Cannot size secure storage snapshot", file, 0);
    const qint64 size = info.st_size;
    // Exactly 67108864 bytes still pass; one byte more is refused.
    if (size > kMaxStoreFileBytes)
        throw SecureStoreException(SecureStoreException::Kind::Format,
                                   QStringLiteral("Secure storage snapshot is larger than %1 bytes").arg(kMaxStoreFileBytes),
                                   file);
    // Left unfilled because the array is returned only after the loop has written every byte of
    // it.
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 ask = std::min(kReadChunk, size - done);
        // pread takes its own offset, so the result does not depend on the descriptor's file
        // position.
        const ssize_t n = ::pread(fd, bytes.data() + done, std::size_t(ask), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || n > ask)
            break;
        done += n;
    }
    if (done < size)
        throw fileSystemError("Cannot read secure storage snapshot", file, errno);
    return bytes;
}

// The result is nested: the outer optional is empty when the folder chain is missing, the inner
// one when the file is. Both become nullopt here.
std::optional<QByteArray> readWindowsVaultSnapshot(const QString &file)
{
    auto result = withPinnedParents(file, [&](int dirFd) {
        return withRegularFile(dirFd, file, VaultFileAccess::Read,
                               [&](int fd, const struct stat &info) { return readSnapshotFrom(fd, info, file); });
    });
    if (!result)
        return std::nullopt;
    return *result;
}

// decode runs at most once, and exactly once when nothing throws before it;
// readValidatedWindowsVault relies on that when it dereferences its result.
void readValidatedWindowsVaultInto(const QString &file, const std::function<void(const WindowsVaultObservation &)> &decode)
{
    const QString lockFile = vault_posix::absolutePath(file) + QStringLiteral(".lock");
    const bool pinned = withPinnedParents(file, [&](int dirFd) {
                            struct stat dirInfo {};
                            if (::fstat(dirFd, &dirInfo) != 0)
                                throw fileSystemError("Cannot identify secure storage directory", vault_posix::parentOf(file), errno);
                            const WindowsVaultDirectoryIdentity identity{quint64(dirInfo.st_dev), quint64(dirInfo.st_ino)};
                            // Must come before the bytes are read; taken afterwards, a delete
                            // between the two steps would go unnoticed.
                            const WindowsVaultGeneration before = readWindowsVaultGenerationAt(dirFd, lockFile);
                            auto bytes = withRegularFile(dirFd, file, VaultFileAccess::Read, [&](int fd, const struct stat &info) {
                                return readSnapshotFrom(fd, info, file);
                            });
                            decode(WindowsVaultObservation{before, std::move(bytes), identity});
                            const WindowsVaultGeneration after = readWindowsVaultGenerationAt(dirFd, lockFile);
                            // A lock file that grew from 3 to 4 bytes fails the read even though
                            // decode has already run. One that was missing and is now empty still
                            // matches, but one that is now 1 byte long does not.
                            if (!WindowsVaultGeneration::same(before, after))
                                throw WindowsVaultGenerationChanged();
                            // The value only fills the optional that withPinnedParents returns, so
                            // has_value() tells whether the folder chain existed.
                            return true;
                        }).has_value();
    if (!pinned)
        decode(WindowsVaultObservation{WindowsVaultGeneration{}, std::nullopt, std::nullopt});
}

// Attributes access opens with O_PATH, so the file's contents need not be readable to identify it.
WindowsVaultReplacementTarget readWindowsVaultReplacementTarget(const QString &file)
{
    const QString absolute = vault_posix::absolutePath(file);
    auto target = withPinnedParents(absolute, [&](int dirFd) {
        struct stat dirInfo {};
        if (::fstat(dirFd, &dirInfo) != 0)
            throw fileSystemError("Cannot identify secure storage directory", vault_posix::parentOf(absolute), errno);
        return withRegularFile(dirFd, absolute, VaultFileAccess::Attributes, [&](int, const struct stat &info) {
            return WindowsVaultReplacementTarget{{quint64(dirInfo.st_dev), quint64(dirInfo.st_ino)},
                                                 quint64(info.st_dev),
                                                 quint64(info.st_ino),
                                                 qint64(info.st_size),
                                                 writeTimeNs(info)};
        });
    });
    // Covers a missing folder chain and a missing file alike; here absence is an error, whereas
    // readWindowsVaultSnapshot returns nothing.
    if (!target || !*target)
        throw fileSystemError("Vault replacement target is missing", absolute, ENOENT);
    return **target;
}

// A file that has vanished fails inside the fresh read, with the "missing" text instead of
// "changed".
void WindowsVaultReplacementTarget::requireUnchanged(const QString &file) const
{
    if (!(readWindowsVaultReplacementTarget(file) == *this))
        throw fileSystemError("Vault replacement target changed", vault_posix::absolutePath(file), 0);
}

} // namespace zarn
