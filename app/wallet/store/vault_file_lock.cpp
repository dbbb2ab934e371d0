/*
 * Serialises work on a store file through a separate lock file, whose length also counts deletes.
 * VaultMutation::run goes through VaultTransaction::run to VaultFileLock::runLockedWithPermit,
 * which takes the byte lock, runs the action with a permit and then ends both permit and lock. The
 * generation readers take no lock; they report the lock file's size and identity so that callers
 * can compare two moments.
 */
#include "wallet/store/vault_file_lock.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn {

using vault_posix::Fd;
using vault_posix::fileSystemError;
using vault_posix::stateError;

namespace {

// A lock file that was deleted while open has a link count of 0 and fails here as well.
bool isOrdinaryLockFile(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// Does not wait: false when the lock cannot be set at once. Byte 0 can be locked even while the
// file is empty.
bool setByteLock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // Open-file-description locks require a zero pid; otherwise fcntl fails with EINVAL.
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

} // namespace

void VaultLockPermit::assertValidFor(const QString &lockFile) const
{
    // Tested before the handle is used, because after the action the descriptor is closed and its
    // number may belong to another file.
    if (!m_active)
        throw stateError("Vault lock permit is no longer active.");
    if (vault_posix::absolutePath(lockFile) != vault_posix::absolutePath(m_lockPath))
        throw stateError("Vault lock permit belongs to another file.");
    if (!isOrdinaryLockFile(m_handle))
        throw fileSystemError("Invalid vault lock file", m_lockPath, 0);
}

void VaultLockPermit::advanceGeneration() const
{
    assertValidFor(m_lockPath);
    const char zero = 0;
    ssize_t n = -1;
    // The descriptor is not in append mode, so the position is moved to the end first; a length of
    // 3 becomes 4 instead of an old byte being overwritten.
    if (::lseek(m_handle, 0, SEEK_END) >= 0) {
        do {
            n = ::write(m_handle, &zero, 1);
        } while (n < 0 && errno == EINTR);
    }
    if (n != 1 || ::fsync(m_handle) != 0)
        throw fileSystemError("Cannot advance vault generation", m_lockPath, errno);
}

QCoro::Task<void> VaultFileLock::runLockedWithPermit(QString lockFile, VaultLockedAction action)
{
    const QString absolute = vault_posix::absolutePath(lockFile);
    const QString folder = vault_posix::parentOf(absolute);
    // Walked by name from the root, so paths beyond PATH_MAX work as well.
    auto pins = PinnedDirectories::pin(folder, false);
    if (!pins)
        throw fileSystemError("Lock directory does not exist", folder, ENOENT);

    const QByteArray name = vault_posix::baseNameOf(absolute);
    // Without O_TRUNC an existing file keeps its length, and with it the generation. A newly
    // created one is empty, which WindowsVaultGeneration::same treats like a missing one, so
    // locking alone does not look like a delete.
    Fd handle(::openat(pins->innermost(), name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (!handle.valid()) {
        const int err = errno;
        // A link is refused as itself; anything else that cannot be opened is reported as such.
        if (err == ELOOP)
            throw fileSystemError("Invalid vault lock file", absolute, err);
        throw fileSystemError("Cannot open vault lock", absolute, err);
    }
    if (!isOrdinaryLockFile(handle.get()))
        throw fileSystemError("Invalid vault lock file", absolute, 0);

    auto clock = Platform::clockPtr();
    const qint64 startUs = clock->monotonicUs();
    while (!setByteLock(handle.get(), F_WRLCK)) {
        const qint64 remaining = kTimeoutUs - (clock->monotonicUs() - startUs);
        if (remaining <= 0)
            throw VaultLockTimeoutException(lockFile);
        // The last wait is cut to the time left: with 20000 µs remaining it is 20 ms, not 50.
        const qint64 waitUs = std::min(kRetryUs, remaining);
        // Rounded up, so 1 µs left gives a pause of 1 ms and not a zero pause that would spin.
        const std::chrono::milliseconds pause((waitUs + 999) / 1000);
        co_await clock->sleep(pause);
    }

    std::exception_ptr failure;
    auto permit = std::make_shared<VaultLockPermit>(absolute, handle.get());
    try {
        // Checked again because the file may have been deleted or given a second name during the
        // wait; a lock on a deleted file would not exclude anyone who opens a new one.
        if (!isOrdinaryLockFile(handle.get()))
            throw fileSystemError("Invalid vault lock file", absolute, 0);
        co_await action(permit);
    } catch (...) {
        // Kept for later so that the permit and the lock end the same way on success and on
        // failure.
        failure = std::current_exception();
    }
    // Ended before the unlock, so a copy of the permit kept by the action stops passing
    // assertValidFor before another operation can take the lock.
    permit->m_active = false;
    setByteLock(handle.get(), F_UNLCK);
    handle.reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> VaultTransaction::run(QString storeFile, VaultLockedAction action)
{
    // For the store "/d/s" the lock file is "/d/s.lock".
    const QString lockFile = vault_posix::absolutePath(storeFile) + QStringLiteral(".lock");
    // Named before the await: temporaries inside a co_await expression are not safe with every compiler.
    VaultLockedAction checked = [lockFile, action](std::shared_ptr<VaultLockPermit> permit) -> QCoro::Task<void> {
        permit->assertValidFor(lockFile);
        co_await action(permit);
    };
    co_await VaultFileLock::runLockedWithPermit(lockFile, std::move(checked));
}

QCoro::Task<void> VaultMutation::run(QString storeFile, VaultLockedAction action)
{
    const QString lockFile = vault_posix::absolutePath(storeFile) + QStringLiteral(".lock");
    VaultLockedAction checked = [lockFile, action](std::shared_ptr<VaultLockPermit> permit) -> QCoro::Task<void> {
        permit->assertValidFor(lockFile);
        co_await action(permit);
    };
    // Passes the store path, not lockFile: VaultTransaction adds the suffix itself and would
    // otherwise lock "/d/s.lock.lock". It also wraps the action in its own check, so the permit is
    // tested twice.
    co_await VaultTransaction::run(storeFile, std::move(checked));
}

WindowsVaultGeneration readWindowsVaultGenerationAt(int dirFd, const QString &lockFile, bool forChange)
{
    try {
        auto generation = withRegularFile(dirFd, lockFile, VaultFileAccess::Read, [](int, const struct stat &info) {
            return WindowsVaultGeneration{qint64(info.st_size), quint64(info.st_dev), quint64(info.st_ino)};
        });
        return generation ? *generation : WindowsVaultGeneration{};
    } catch (const SecureStoreException &e) {
        // Only file-system errors are reworded for a change; other kinds pass through as they are.
        if (!forChange || e.kind() != SecureStoreException::Kind::FileSystem)
            throw;
        // Compares the message text, so it must stay identical to the one openRegularFile throws.
        if (e.message() == QLatin1String("Cannot open secure storage snapshot"))
            throw fileSystemError("Cannot open vault lock", e.path(), e.osError());
        throw fileSystemError("Invalid vault lock file", e.path(), e.osError());
    }
}

WindowsVaultGeneration readWindowsVaultGeneration(const QString &lockFile, bool forChange)
{
    // A missing folder chain and a missing lock file both end as length -1.
    auto generation = withPinnedParents(lockFile, [&](int dirFd) { return readWindowsVaultGenerationAt(dirFd, lockFile, forChange); });
    return generation ? *generation : WindowsVaultGeneration{};
}

} // namespace zarn
