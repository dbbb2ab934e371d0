#pragma once

#include "wallet/store/secure_key_value_store.h"
#include "wallet/store/vault_directory.h"

#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn {

// The byte lock was not obtained within 5 s; carries the lock path as the caller gave it.
class VaultLockTimeoutException : public SecureStoreException {
public:
    explicit VaultLockTimeoutException(const QString &lockPath)
        : SecureStoreException(Kind::LockTimeout, QStringLiteral("Vault lock timeout: ") + lockPath, lockPath)
    {
    }
};

// A delete happened while a read ran, or before a write took the lock.
class WindowsVaultGenerationChanged : public SecureStoreException {
public:
    WindowsVaultGenerationChanged() : SecureStoreException(Kind::GenerationChanged, QStringLiteral("Secure storage was cleared")) {}
};

// Proof, handed to code that runs under the lock, that the lock is held. It stays
// valid only until the locked action ends.
class VaultLockPermit {
public:
    VaultLockPermit(QString lockPath, int handle) : m_lockPath(std::move(lockPath)), m_handle(handle) {}

    QString lockPath() const { return m_lockPath; }
    int handle() const { return m_handle; }
    bool active() const { return m_active; }

    // Fails unless the permit is active, belongs to this lock file and its handle
    // is still an ordinary lock file.
    void assertValidFor(const QString &lockFile) const;
    // Appends one zero byte to the lock file and flushes it.
    void advanceGeneration() const;

private:
    friend class VaultFileLock;
    QString m_lockPath;
    int m_handle;
    bool m_active = true;
};

using VaultLockedAction = std::function<QCoro::Task<void>(std::shared_ptr<VaultLockPermit>)>;

// Exclusive lock on byte 0 of the lock file, as an open-file-description lock: it
// belongs to the open file, so two operations of one process exclude each other
// exactly like two processes do. Retries every 50 ms for up to 5 s on the clock
// seam without blocking the event loop.
class VaultFileLock {
public:
    static constexpr qint64 kTimeoutUs = 5'000'000;
    static constexpr qint64 kRetryUs = 50'000;

    static QCoro::Task<void> runLockedWithPermit(QString lockFile, VaultLockedAction action);
};

// Lock of a store file: its path + ".lock".
class VaultTransaction {
public:
    static QCoro::Task<void> run(QString storeFile, VaultLockedAction action);
};

// Entry for changes of a store file; checks the permit before handing it on.
class VaultMutation {
public:
    static QCoro::Task<void> run(QString storeFile, VaultLockedAction action);
};

// The lock file's generation, pinning its folder chain without creating anything;
// missing when the folder or the file is missing. A change reports an unusable
// lock file as such ("Cannot open vault lock", "Invalid vault lock file"); a read
// with the snapshot texts.
WindowsVaultGeneration readWindowsVaultGeneration(const QString &lockFile, bool forChange = false);
// The same inside an already pinned folder.
WindowsVaultGeneration readWindowsVaultGenerationAt(int dirFd, const QString &lockFile, bool forChange = false);

} // namespace zarn
