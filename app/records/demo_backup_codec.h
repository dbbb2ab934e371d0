#pragma once

#include "records/demo_records.h"
#include "records/record_json.h"
#include "wallet/store/secure_key_value_store.h"
#include "wallet/vault/vault_cipher.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn {

// The random identity of the local vault that binds backups and names the security
// log: 64 lower-case hexadecimal digits, made once and never replaced.
class VaultBackupIdentity {
public:
    static const QString kStorageKey; // "zarn_x_demo_backup_vault_id_v46"

    // A vault exists when the default record is stored or the vault's registry holds
    // any account. Fails with "Önce kasa oluşturulmalı." (RecordStateError) when none does,
    // "Kasa yedek kimliği bozuk." for a damaged stored identity (never replaced) and
    // "Kasa kimliği kaydedilemedi." when a new one does not read back.
    static QCoro::Task<QString> getOrCreate(SecureKeyValueStore store = {});
    static bool valid(const QString &text);
};

// The encrypted backup file of the local records: version 3 is written (bound to the
// vault identity in plaintext and AAD), versions 2 and 1 of earlier releases are read.
// Every failure is a RecordError whose message is the system's Turkish sentence, a
// decoder's error or the cipher's authentication error.
class DemoBackupCodec {
public:
    using Json = record_json::Json;

    static constexpr int kIterations = 600000;
    static constexpr int kLegacyIterations = 210000;
    static constexpr int kMaxIterations = 2000000;
    static constexpr qsizetype kMaxTextLength = 10000000;
    static constexpr int kMinPasswordLength = 12;
    static constexpr int kMaxEntries = 100000;
    static constexpr int kSliceIterations = 2000;

    // Set by a page that closes: the derivation stops at its next slice and the
    // operation fails with "Backup key derivation stopped".
    using StopToken = std::shared_ptr<const std::atomic<bool>>;

    static QCoro::Task<QString> createBound(QString password, QString vaultId, QList<DemoActivity> activities,
                                            QList<DemoContact> contacts, StopToken stop = {});
    static int inspectVersion(const QString &text);
    static QCoro::Task<DemoRecordLists> restoreBound(QString text, QString password, QString vaultId,
                                                     bool legacyConsent, StopToken stop = {});
    // True when the file's header names a vault other than `vaultId` (files written
    // before the header carried it say nothing); no password is needed to tell.
    static bool madeForAnotherVault(const QString &text, const QString &vaultId);
    // The header's digest of a vault identity.
    static QString vaultHint(const QString &vaultId);
    // The refusal of a decrypted backup whose plaintext names another vault.
    static bool isAnotherVaultError(const std::exception &error);
    // A version-1 file, without any vault check.
    static QCoro::Task<DemoRecordLists> restore(QString text, QString password, StopToken stop = {});

    static QByteArray buildBackupAad(bool bound, int iterations, const QString &nonceText, const QString &saltText,
                                     const QString &vaultId);
    // PBKDF2-HMAC-SHA256 to 32 bytes on a worker thread, in slices of 2,000 iterations
    // between which a stop is seen; the password's bytes are zeroed.
    static QCoro::Task<QByteArray> _derive(QString password, QByteArray salt, int iterations, StopToken stop = {});
    static QCoro::Task<QByteArray> _deriveLegacy(QString password, QByteArray salt, StopToken stop = {});
    static Json _activityJson(const DemoActivity &activity);

    // Tests hand in a cheaper derivation (not sliced); the file's iteration counts never change.
    static void setKeyDerivation(VaultKeyDerivation derive);
    static void resetKeyDerivation();
};

} // namespace zarn
