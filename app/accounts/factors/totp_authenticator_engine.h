#pragma once

#include "accounts/factors/secure_verification_client.h"
#include "wallet/keys/secret_bytes.h"
#include "wallet/store/secure_key_value_store.h"
#include "wallet/vault/vault_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include <qcoro/qcorotask.h>

namespace zarn {

enum class ZarnTotpVerifyStatus {
    verified,
    invalidCode,
    codeAlreadyUsedReplayBlocked,
    lockedOutTooManyAttempts,
    notEnrolled,
    storageError,
};

struct ZarnTotpVerifyResult {
    bool ok = false;
    ZarnTotpVerifyStatus status = ZarnTotpVerifyStatus::invalidCode;
    std::optional<QDateTime> lockedUntil; // only with lockedOutTooManyAttempts
    QString message;                      // Turkish source text
};

struct ZarnTotpEnrollmentBundle {
    QString secretBase32;
    QString otpauthUri;
};

struct ZarnTotpRecoveryResult {
    bool ok = false;
    std::optional<ZarnTotpEnrollmentBundle> enrollment;
    QString revokedDevicePublicKeyHex;
    QString message;
};

// The device-local second factor: RFC 6238 TOTP (HMAC-SHA1, six digits, 30 s) with the
// secret wrapped by AES-256-GCM in the secure store, replay protection through the
// stored list of accepted steps and a 300 s lock after five wrong codes. Lock and
// failure count live in this object only; engines share nothing but the store.
//
// A new secret for an account whose authenticator is confirmed is staged: the working
// secret keeps verifying (sign-in keeps asking for it) until a code of the new one is
// verified with confirmation, which then replaces it.
class ZarnTotpAuthenticatorEngine {
public:
    static constexpr int kDigits = 6;
    static constexpr int kStepSeconds = 30;
    static constexpr int kMaxFailures = 5;
    static constexpr int kLockSeconds = 300;
    static constexpr int kStoredStepLimit = 64;
    static constexpr const char kIssuer[] = "ZARN Wallet";
    static constexpr const char kEnvelopeAadLabel[] = "ZARN-X/TOTP-SECRET-WRAPPER/V2|id=";

    static const QString kAesKeyStoreKey;

    ZarnTotpAuthenticatorEngine();
    ZarnTotpAuthenticatorEngine(SecureKeyValueStore store, VaultService vault);

    static QString secretKeyFor(const QString &accountId);
    static QString pendingSecretKeyFor(const QString &accountId);
    static QString confirmedKeyFor(const QString &accountId);
    static QString usedStepsKeyFor(const QString &accountId);

    QCoro::Task<ZarnTotpVerifyResult> verifyCode(QString accountId, QString code, bool confirmEnrollmentOnSuccess = false,
                                                 std::optional<QDateTime> nowOverride = std::nullopt);
    QCoro::Task<bool> isEnrolledAndConfirmed(QString accountId);
    // True while a new secret waits for its first code.
    QCoro::Task<bool> hasPendingReplacement(QString accountId);
    QCoro::Task<ZarnTotpEnrollmentBundle> startEnrollment(QString accountId, QString label);
    QCoro::Task<ZarnTotpVerifyResult> enrollAndConfirmWithVerifiedSecret(QString accountId, QString secretBase32,
                                                                         QDateTime time, QString code);
    QCoro::Task<void> importConfirmedSecret(QString accountId, QString secretBase32);
    QCoro::Task<ZarnTotpVerifyResult> disableAuthenticator(QString accountId, QString code);
    QCoro::Task<ZarnTotpRecoveryResult> recoverLostAuthenticator(QString accountId, QString label, QString phrase);

    QString generateBase32Secret() const;
    static QString buildOtpAuthUri(const QString &label, const QString &secretBase32);
    static qint64 timeStep(const QDateTime &utc);

    static QString _hotp(std::span<const std::uint8_t> key, qint64 counter);
    static QByteArray _base32Decode(const QString &text);
    static QString _base32Encode(std::span<const std::uint8_t> bytes);
    static QString _base32Encode(const QByteArray &bytes);
    static QByteArray envelopeAad(const QString &accountId, const QString &nonceText);

    // Turkish source texts of the results.
    static const QString kVerifiedMessage;
    static const QString kDisabledMessage;
    static const QString kLockSetMessage;
    static const QString kLockActiveMessage;
    static const QString kReplayMessage;
    static const QString kNotEnrolledMessage;
    static const QString kSecretUnreadableMessage;
    static const QString kUsedStepsUnreadableMessage;
    static const QString kNotWritableMessage;
    static const QString kRecoveryFailureMessage;
    static const QString kRecoverySuccessMessage;
    static QString invalidCodeMessage(int count);

    int failureCount(const QString &accountId) const { return m_failures.value(accountId, 0); }
    std::optional<QDateTime> lockEnd(const QString &accountId) const;
    std::set<qint64> usedStepsInMemory(const QString &accountId) const { return m_usedSteps.value(accountId); }

private:
    QCoro::Task<QByteArray> getOrCreateSecretAesKey(bool create);
    QCoro::Task<void> writeEncryptedSecret(QString storeKey, QString accountId, QString secretBase32);
    QCoro::Task<std::optional<SecretBytes>> readSecret(QString storeKey, QString accountId);
    QCoro::Task<void> persistUsedSteps(QString accountId);
    QCoro::Task<ZarnTotpEnrollmentBundle> beginEnrollment(QString accountId, QString label, bool stageWhenConfirmed);
    ZarnTotpVerifyResult recordFailure(const QString &accountId, const QDateTime &now);
    void dropMemory(const QString &accountId);

    SecureKeyValueStore m_store;
    ZarnSecureVerificationClient m_verification;
    QHash<QString, std::set<qint64>> m_usedSteps;
    QHash<QString, int> m_failures;
    QHash<QString, QDateTime> m_lockEnds;
};

} // namespace zarn
