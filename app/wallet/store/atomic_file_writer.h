#pragma once

#include "wallet/store/dpapi_encryptor.h"
#include "wallet/store/vault_directory.h"
#include "wallet/store/vault_file_lock.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace zarn {

// Stages new bytes for the store file in a fresh ".zarn_x_pending_*" folder beside it.
class AtomicFileWriter {
public:
    static constexpr const char kStagePrefix[] = ".zarn_x_pending_";
    static constexpr const char kStageFileName[] = "encrypted.tmp";

    // Writes, flushes and reads back the bytes; returns the staged file's path. On
    // failure nothing of the stage is left behind.
    static QString prepareTemporaryFile(const QString &destination, const QByteArray &bytes);

    // Removes the staged file and its folder; errors are ignored.
    static void removeStage(const QString &stagedFile);

    // Stages are only made under the lock, so any found while holding it were left by
    // an operation that died; they hold full encrypted copies and are removed.
    static void sweepStaleStages(const QString &destination, const VaultLockPermit &permit);
};

// Moves a verified stage over the destination with one rename.
class VerifiedAtomicFilePublisher {
public:
    static void publish(const QString &stagedFile, const QString &destination, const QByteArray &expectedDigestHex, qint64 expectedLength,
                        bool replaceExisting, const std::function<void()> &approval = {});
};

// Replaces an existing, non-empty store file under the caller's lock.
class LockedAtomicFileWriter {
public:
    static void replaceUnderLock(const QString &destination, const QByteArray &encryptedBytes, const VaultLockPermit &permit,
                                 const std::function<void()> &checkCurrent,
                                 std::optional<WindowsVaultReplacementTarget> expectedTarget);
};

// Creates the first store file, which must not exist.
class DpapiInitialVault {
public:
    static void createUnderLock(const QString &destination, const nlohmann::ordered_json &map, const VaultLockPermit &permit,
                                const DpapiEncryptor &encryptor);
};

// Lower-case hexadecimal SHA-256.
QByteArray vaultDigestHex(const QByteArray &bytes);

} // namespace zarn
