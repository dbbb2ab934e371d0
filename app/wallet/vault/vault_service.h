#pragma once

#include "wallet/store/secure_key_value_store.h"
#include "wallet/vault/vault_account_meta.h"
#include "wallet/vault/vault_cipher.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// A refused state: a duplicate account, or a commit that could not be verified (the
// message is then the commit's code).
class VaultStateError : public std::runtime_error {
public:
    explicit VaultStateError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Input that createAccount refuses; the message is the Turkish text to show.
class VaultArgumentError : public std::invalid_argument {
public:
    explicit VaultArgumentError(const QString &message) : std::invalid_argument(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

struct VaultUnlockedAccount {
    VaultAccountMeta account;
    QString phrase;
};

// The local account vault: every account's recovery phrase encrypted under its
// password, the registry of accounts on this device, the active account, recovery
// verifiers and the biometric envelopes. It keeps no state besides its store handle
// and derivation: every call reads the store afresh, so any number may exist.
class VaultService {
public:
    static constexpr int kWriteIterations = 600000;
    static constexpr int kLegacyIterations = 210000;
    static constexpr int kMinIterations = 600000;
    static constexpr int kMaxIterations = 2000000;

    static const QString kPrimaryRecordKey;
    static const QString kRegistryKey;
    static const QString kActiveAccountKey;
    static const QString kDefaultVerifierKey;

    // Construction touches no storage. `derive` exists for tests; the product uses
    // the default (real PBKDF2).
    explicit VaultService(SecureKeyValueStore store = {}, VaultKeyDerivation derive = defaultVaultKeyDerivation());

    // --- record format and commit protocol ---
    static QByteArray buildVaultAad(const std::optional<QString> &accountId, int iterations, const QString &nonceText,
                                    const QString &saltText);
    static QString stagingKeyFor(const QString &recordKey);
    static QString backupKeyFor(const QString &recordKey);
    static QString minVersionKeyFor(const QString &recordKey);
    static QString vaultKeyFor(const QString &accountId);

    QCoro::Task<nlohmann::ordered_json> encryptHardenedRecord(QString phrase, QString password, std::optional<QString> accountId) const;
    // Raises VaultStateError with the commit code, or the store's error.
    QCoro::Task<void> atomicWriteHardenedRecord(QString phrase, QString password, nlohmann::ordered_json record,
                                                QString recordKey, std::optional<QString> accountId) const;
    // Absent for an unknown version, kdf or iteration count or a foreign account;
    // raises for malformed text or a rejected tag.
    QCoro::Task<std::optional<QString>> decryptRecordJson(std::optional<QString> accountId, QString password, QString recordText) const;
    QCoro::Task<std::optional<QString>> unlockFromStorageKey(QString password, QString recordKey, std::optional<QString> accountId) const;
    // One read, retried once; when both raise, the first error is raised.
    QCoro::Task<std::optional<QString>> safeRead(QString key) const;

    // --- accounts ---
    QCoro::Task<QList<VaultAccountMeta>> listAccounts() const;
    QCoro::Task<QString> getActiveAccountId() const;
    QCoro::Task<void> setActiveAccountId(QString id) const;
    QCoro::Task<bool> isMultiAccountDevice() const;
    QCoro::Task<std::optional<VaultAccountMeta>> findAccountByUsername(QString name) const;
    QCoro::Task<bool> exists() const;
    QCoro::Task<bool> recoveryAvailable() const;

    // Writes a biometric envelope only when `enableBiometricUnlock` is set.
    QCoro::Task<VaultAccountMeta> createAccount(QString username, QString password, QString recoveryPhrase,
                                                std::optional<QString> email = std::nullopt,
                                                std::optional<QString> accountIdOverride = std::nullopt,
                                                bool enableBiometricUnlock = false) const;
    QCoro::Task<std::optional<QString>> unlockAccount(QString accountId, QString password) const;
    QCoro::Task<std::optional<VaultUnlockedAccount>> unlockByUsername(QString password, QString username) const;
    // The primary record with no account requested (the approval dialog's check).
    QCoro::Task<std::optional<QString>> unlock(QString password) const;
    // Both act on the given account's own record ("default" or empty: the primary).
    QCoro::Task<std::optional<QString>> revealRecoveryPhraseWithPassword(QString accountId, QString password) const;
    QCoro::Task<bool> changePassword(QString accountId, QString currentPassword, QString newPassword) const;
    QCoro::Task<bool> matchesAccountRecoveryPhrase(QString accountId, QString phrase) const;
    QCoro::Task<bool> resetAccountWithRecovery(QString accountId, QString newPassword, QString phrase) const;

    static QString normalize(const QString &phrase);
    static bool validRecoveryPhrase(const QString &text);
    static QString recoveryKeyFor(const QString &accountId);
    // SHA-256(salt || UTF-8 of the normalised phrase).
    static QByteArray fingerprint(const QByteArray &salt, const QString &phrase);

    // --- biometric envelope ---
    static const QString kDefaultBioKeyKey;
    static const QString kDefaultBioEnvelopeKey;
    static QString bioKeyKeyFor(const QString &accountId);
    static QString bioEnvelopeKeyFor(const QString &accountId);
    static QString legacyAccountForm(const QString &accountId);

    static QByteArray buildBioEnvelopeAad(const QString &accountLabel, const QString &nonceText);
    QCoro::Task<void> enrollBiometricEnvelope(QString phrase) const;
    QCoro::Task<void> enrollBiometricEnvelopeFor(QString accountId, QString phrase) const;
    QCoro::Task<bool> isBiometricEnrolled() const;
    QCoro::Task<bool> isBiometricEnrolledForAccount(QString accountId) const;
    QCoro::Task<std::optional<QString>> findSingleBiometricEnrolledAccountId() const;
    QCoro::Task<void> refreshBiometricEnvelopeAfterPasswordUnlock(QString accountId, QString phrase) const;
    QCoro::Task<bool> enableBiometricEnvelopeForAccount(QString accountId, QString password) const;
    QCoro::Task<bool> enableBiometricEnvelopeWithPassword(QString password) const;
    QCoro::Task<void> disableBiometricEnvelopeForAccount(QString accountId) const;
    QCoro::Task<void> disableBiometricEnvelope() const;
    // Only after the gate reported a verified prompt.
    QCoro::Task<std::optional<QString>> unlockAccountWithVerifiedBiometric(QString accountId, bool secondFactorVerified) const;
    QCoro::Task<QString> resolveCanonicalAccountId(QString accountId) const;

private:
    QCoro::Task<QByteArray> deriveKey(QString password, QByteArray salt, int iterations) const;
    QCoro::Task<void> saveRegistry(QList<VaultAccountMeta> entries) const;
    QCoro::Task<void> storeRecoveryVerifier(QString key, QString phrase) const;
    QCoro::Task<bool> hasValue(QString key) const;
    QCoro::Task<bool> pairExists(QString keyKey, QString envelopeKey) const;
    QCoro::Task<void> writeEnvelope(QString keyKey, QString envelopeKey, QString accountLabel,
                                    std::optional<QString> plaintextAccountId, QString phrase) const;
    QCoro::Task<std::optional<QString>> openAccountEnvelope(QString keyKey, QString envelopeKey, QString accountId) const;
    QCoro::Task<std::optional<QString>> openDefaultEnvelope() const;
    // Opens and re-commits the record of one account under a new password.
    QCoro::Task<bool> changeOwnRecordPassword(QString accountId, QString currentPassword, QString newPassword) const;

    SecureKeyValueStore m_store;
    VaultKeyDerivation m_derive;
};

} // namespace zarn
