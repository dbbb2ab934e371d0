/*
 * Writes vault files so that the destination name changes in a single rename. Both writers check
 * the lock permit, put the encrypted bytes into a new stage folder beside the destination, and
 * read them back. The publisher then checks the staged file again by handle, digest and identity
 * before renaming it. The writers remove the stage after success and failure alike, and a separate
 * sweep clears stage folders that were left behind. Replacing demands an existing non-empty vault,
 * while creating refuses one that is present.
 */
#include "wallet/store/atomic_file_writer.h"

#include <QCryptographicHash>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn {

using vault_posix::absolutePath;
using vault_posix::baseNameOf;
using vault_posix::Fd;
using vault_posix::fileSystemError;
using vault_posix::parentOf;
using vault_posix::stateError;

namespace {

// Compared with QString::size(), so the limit counts UTF-16 code units and not bytes.
constexpr qsizetype kMaxDestinationUnits = 32767;

QByteArray randomStageSuffix()
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char raw[12];
    if (RAND_bytes(raw, sizeof raw) != 1)
        throw fileSystemError("Creation failed", {}, EIO);
    QByteArray out;
    // Maps each byte to one of the 36 characters, giving a suffix of 12. The name need not be
    // free: mkdirat detects a collision and the caller draws again.
    for (unsigned char c : raw)
        out.append(kAlphabet[c % 36]);
    return out;
}

// write may take only part of the data, so the loop goes on from the bytes done. A result of 0
// counts as failure, since repeating it might never end. An empty input succeeds without a write.
bool writeAll(int fd, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Makes a rename in this folder durable. It opens the folder for reading because fsync does not
// accept an O_PATH descriptor. The result is not reported: the rename has already happened when
// this runs.
void fsyncFolder(int pinFd)
{
    Fd dir(::openat(pinFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

int renameNoReplace(int fromDir, const char *from, int toDir, const char *to)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two codes mean that the flag is not supported. Others, such as EEXIST for a name
    // already taken, are the real answer and go back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without the flag: a hard link never replaces, then drop the old name.
    if (::linkat(fromDir, from, toDir, to, 0) != 0)
        return -1;
    ::unlinkat(fromDir, from, 0);
    return 0;
}

// Removes one stage folder inside the pinned store folder: its staged file, then
// the folder itself (which fails, and is left, when it holds anything else).
void removeStageIn(int storeDirFd, const QByteArray &stageName)
{
    // A name without the stage prefix is left alone, so a wrong path handed to the clean-up
    // deletes nothing.
    if (!stageName.startsWith(AtomicFileWriter::kStagePrefix))
        return;
    // With O_NOFOLLOW a symbolic link in place of the folder does not open, and no file behind it
    // is unlinked.
    Fd stage(::openat(storeDirFd, stageName.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (stage.valid())
        ::unlinkat(stage.get(), AtomicFileWriter::kStageFileName, 0);
    ::unlinkat(storeDirFd, stageName.constData(), AT_REMOVEDIR);
}

} // namespace

// The hex digits are lower case, and publish compares digests as exact text, so an expected digest
// has to be in this form.
QByteArray vaultDigestHex(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

QString AtomicFileWriter::prepareTemporaryFile(const QString &destination, const QByteArray &bytes)
{
    const QString dest = absolutePath(destination);
    const QString folder = parentOf(dest);
    auto pins = PinnedDirectories::pin(folder, false);
    if (!pins)
        throw fileSystemError("Destination directory does not exist", folder, ENOENT);

    QByteArray stageName;
    // Only a taken name is worth another try. Attempts 0 to 15 allow sixteen names; any other
    // error ends the loop at once.
    for (int attempt = 0;; ++attempt) {
        stageName = QByteArray(kStagePrefix) + randomStageSuffix();
        if (::mkdirat(pins->innermost(), stageName.constData(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt >= 15)
            throw fileSystemError("Creation failed", folder + QLatin1Char('/') + QString::fromUtf8(stageName), errno);
    }
    const QString stagedFile = folder + QLatin1Char('/') + QString::fromUtf8(stageName) + QLatin1Char('/') + QLatin1String(kStageFileName);

    // From here on a stage folder exists, so every failure has to pass through the handler that
    // removes it.
    try {
        Fd stageDir(::openat(pins->innermost(), stageName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!stageDir.valid())
            throw fileSystemError("Cannot write vault stage", stagedFile, errno);
        {
            // O_EXCL insists on a new file and the mode limits it to its owner. The inner block
            // closes this handle before the file is opened again for the comparison.
            Fd out(::openat(stageDir.get(), kStageFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!out.valid())
                throw fileSystemError("Cannot write vault stage", stagedFile, errno);
            if (!writeAll(out.get(), bytes.constData(), bytes.size()))
                throw fileSystemError("Cannot write vault stage", stagedFile, errno);
            // The content must be on disk before the later rename; otherwise a crash could leave
            // the vault's name on incomplete data.
            if (::fsync(out.get()) != 0)
                throw fileSystemError("Cannot write vault stage", stagedFile, errno);
        }
        ::fsync(stageDir.get());

        // Reads the file through a second, read-only handle and compares every byte, so a bad
        // stage is found while the destination is still untouched.
        struct stat info {};
        Fd in(::openat(stageDir.get(), kStageFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
            throw stateError("Temporary file verification failed.");
        const QByteArray back = readSnapshotFrom(in.get(), info, stagedFile);
        if (back != bytes)
            throw stateError("Temporary file verification failed.");
    } catch (...) {
        removeStageIn(pins->innermost(), stageName);
        throw;
    }
    return stagedFile;
}

// Serves after success too: the staged file has moved away by then, its unlink finds nothing, and
// the empty folder is removed.
void AtomicFileWriter::removeStage(const QString &stagedFile)
{
    try {
        const QString stageFolder = parentOf(absolutePath(stagedFile));
        auto pins = PinnedDirectories::pin(parentOf(stageFolder), false);
        if (pins)
            removeStageIn(pins->innermost(), baseNameOf(stageFolder));
    } catch (const std::exception &) {
        // Clean-up only; the operation's own outcome stands.
    }
}

void AtomicFileWriter::sweepStaleStages(const QString &destination, const VaultLockPermit &permit)
{
    const QString dest = absolutePath(destination);
    // Stands outside the try block so that an exception from the permit reaches the caller, while
    // errors of the sweep itself are swallowed.
    permit.assertValidFor(dest + QStringLiteral(".lock"));
    try {
        auto pins = PinnedDirectories::pin(parentOf(dest), false);
        if (!pins)
            return;
        const int listFd = ::openat(pins->innermost(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listFd < 0)
            return;
        // After success the DIR owns listFd and closedir closes it; only when fdopendir fails is
        // closing it still our job.
        DIR *dir = ::fdopendir(listFd);
        if (!dir) {
            ::close(listFd);
            return;
        }
        // Names are collected first, because removing entries while readdir walks the folder may
        // disturb the listing.
        std::vector<QByteArray> stale;
        while (dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (!name.startsWith(kStagePrefix))
                continue;
            struct stat st {};
            // Links are not followed, so a link or a plain file that happens to carry the prefix
            // is not treated as a stage.
            if (::fstatat(pins->innermost(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                stale.push_back(name);
        }
        ::closedir(dir);
        for (const QByteArray &name : stale)
            removeStageIn(pins->innermost(), name);
    } catch (const std::exception &) {
        // A stage that cannot be removed now is tried again at the next change.
    }
}

void VerifiedAtomicFilePublisher::publish(const QString &stagedFile, const QString &destination, const QByteArray &expectedDigestHex,
                                          qint64 expectedLength, bool replaceExisting, const std::function<void()> &approval)
{
    const QString staged = absolutePath(stagedFile);
    const QString dest = absolutePath(destination);
    const QString stageFolder = parentOf(staged);
    // The stage folder must sit directly in the destination's folder: for a vault /v/x the staged
    // file is /v/stage/file. The destination folder for the rename is later taken from the pinned
    // parent, which relies on this.
    if (parentOf(stageFolder) != parentOf(dest) || stageFolder == parentOf(dest) || expectedLength <= 0)
        throw SecureStoreException::argument(QStringLiteral("stagedFile"), QStringLiteral("Stage must be in the destination directory"));

    auto pins = PinnedDirectories::pin(stageFolder, false, kStagePinTexts);
    if (!pins)
        throw stateError("Cannot pin vault directory");

    const QByteArray stageName = baseNameOf(staged);
    // O_NONBLOCK keeps the open from waiting on a pipe put under this name; the file type is
    // checked on the open handle next.
    Fd handle(::openat(pins->innermost(), stageName.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!handle.valid())
        throw stateError("Cannot lock vault stage");
    struct stat info {};
    // A second hard link would let the content be changed through another name. A file shorter
    // than expected gets past this test and is caught by the digest.
    if (::fstat(handle.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_size <= 0
        || info.st_size > expectedLength)
        throw stateError("Invalid vault stage");

    const qint64 size = info.st_size;
    QByteArray content(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(handle.get(), content.data() + done, std::size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file has become shorter since fstat, so the read is given up
        // instead of repeated.
        if (n <= 0 || n > size - done)
            throw stateError("Cannot read vault stage");
        done += n;
    }
    if (vaultDigestHex(content) != expectedDigestHex)
        throw stateError("Vault stage changed before publication");
    if (::fsync(handle.get()) != 0)
        throw fileSystemError("Cannot flush verified vault stage", staged, errno);

    // Called after the slow reading and flushing so that its answer is as recent as possible. If
    // it throws, the destination has not been touched.
    if (approval)
        approval();

    if (dest.size() > kMaxDestinationUnits)
        throw stateError("Vault destination path too long");
    // The rename goes by name: make sure the name still is the file that was verified.
    struct stat now {};
    if (::fstatat(pins->innermost(), stageName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != info.st_dev
        || now.st_ino != info.st_ino)
        throw stateError("Vault stage changed before publication");

    const int destDir = pins->parentOfInnermost();
    const QByteArray destName = baseNameOf(dest);
    // renameat swaps the new file in for the old one in a single step, whereas the other branch
    // fails when the destination name exists.
    const int rc = replaceExisting ? ::renameat(pins->innermost(), stageName.constData(), destDir, destName.constData())
                                   : renameNoReplace(pins->innermost(), stageName.constData(), destDir, destName.constData());
    if (rc != 0)
        throw fileSystemError("Vault publication failed", dest, errno);
    fsyncFolder(destDir);
}

void LockedAtomicFileWriter::replaceUnderLock(const QString &destination, const QByteArray &encryptedBytes, const VaultLockPermit &permit,
                                              const std::function<void()> &checkCurrent,
                                              std::optional<WindowsVaultReplacementTarget> expectedTarget)
{
    const QString dest = absolutePath(destination);
    const QString lockFile = dest + QStringLiteral(".lock");
    permit.assertValidFor(lockFile);
    if (encryptedBytes.isEmpty())
        throw SecureStoreException::argument(QStringLiteral("encryptedBytes"), QStringLiteral("Encrypted data must not be empty."));

    const QString folder = parentOf(dest);
    // The result is an optional within an optional: the outer one is empty when the folder is
    // missing, the inner one when the file is. Only then does the size count.
    auto size = withPinnedParents(dest, [&](int dirFd) {
        return withRegularFile(dirFd, dest, VaultFileAccess::Attributes, [](int, const struct stat &info) { return qint64(info.st_size); });
    });
    if (!size)
        throw fileSystemError("Destination directory does not exist", folder, ENOENT);
    if (!*size)
        throw fileSystemError("Existing vault is missing; replacement refused", dest, ENOENT);
    if (**size == 0)
        throw fileSystemError("Existing vault is empty; replacement refused", dest, 0);

    WindowsVaultReplacementTarget target;
    // A caller that inspected the vault earlier passes its target, and a change since then is
    // refused here. Otherwise the present state is recorded. Either way the approval callback
    // compares again just before the rename.
    if (expectedTarget) {
        expectedTarget->requireUnchanged(dest);
        target = *expectedTarget;
    } else {
        target = readWindowsVaultReplacementTarget(dest);
    }
    // Runs before anything is staged, so an exception here leaves nothing to clean up.
    if (checkCurrent)
        checkCurrent();

    const QByteArray digest = vaultDigestHex(encryptedBytes);
    const QString staged = AtomicFileWriter::prepareTemporaryFile(dest, encryptedBytes);
    try {
        // Staging writes, flushes and reads back, which takes time, so the permit is checked again
        // before the vault is replaced.
        permit.assertValidFor(lockFile);
        VerifiedAtomicFilePublisher::publish(staged, dest, digest, encryptedBytes.size(), true,
                                             [&] { target.requireUnchanged(dest); });
    } catch (...) {
        AtomicFileWriter::removeStage(staged);
        throw;
    }
    AtomicFileWriter::removeStage(staged);
}

void DpapiInitialVault::createUnderLock(const QString &destination, const nlohmann::ordered_json &map, const VaultLockPermit &permit,
                                        const DpapiEncryptor &encryptor)
{
    const QString dest = absolutePath(destination);
    const QString lockFile = dest + QStringLiteral(".lock");
    permit.assertValidFor(lockFile);
    // Anything not confirmed missing counts as present, so a doubtful case refuses creation. A
    // missing folder counts as not present here and is reported by prepareTemporaryFile.
    const auto present = withPinnedParents(dest, [&](int dirFd) { return !isConfirmedMissing(dirFd, dest); });
    if (present.value_or(false))
        throw fileSystemError("Vault already exists. Creation refused.", dest, EEXIST);

    // The plain text exists twice for a moment; the string is overwritten as soon as the byte
    // array has its copy.
    std::string json = map.dump();
    QByteArray plaintext(json.data(), qsizetype(json.size()));
    OPENSSL_cleanse(json.data(), json.size());
    QByteArray encrypted;
    // The byte array has to be wiped on both ways out, so the handler does it before passing the
    // exception on.
    try {
        encrypted = encryptor.encrypt(plaintext);
    } catch (...) {
        OPENSSL_cleanse(plaintext.data(), std::size_t(plaintext.size()));
        throw;
    }
    OPENSSL_cleanse(plaintext.data(), std::size_t(plaintext.size()));

    const QByteArray digest = vaultDigestHex(encrypted);
    const QString staged = AtomicFileWriter::prepareTemporaryFile(dest, encrypted);
    try {
        permit.assertValidFor(lockFile);
        // Passing false makes the rename itself refuse an existing file, which covers a vault that
        // appeared after the check above.
        VerifiedAtomicFilePublisher::publish(staged, dest, digest, encrypted.size(), false);
    } catch (...) {
        AtomicFileWriter::removeStage(staged);
        throw;
    }
    AtomicFileWriter::removeStage(staged);
}

} // namespace zarn
