#pragma once

#include "signin/p5_rpc_email_verification_provider.h"
#include "wallet/store/secure_key_value_store.h"
#include "wallet/vault/vault_account_meta.h"
#include "wallet/vault/vault_service.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnCrossDeviceAccountClient;
class ZarnTotpAuthenticatorEngine;

// The steps of a registration, in this order; the text form is the member name.
enum class ZarnOnboardingStep {
    credentials,
    emailVerification,
    phoneVerification,
    mnemonicBackup,
    mnemonicConfirm,
    authenticatorSetup,
    completed,
};

QString onboardingStepName(ZarnOnboardingStep step);
std::optional<ZarnOnboardingStep> onboardingStepFromName(const QString &name);

// What survives a restart of an unfinished registration: the step and the progress
// of the e-mail and telephone steps, never a name, password, phrase or secret.
struct ZarnPendingRegistration {
    QString email;
    ZarnOnboardingStep step = ZarnOnboardingStep::credentials;
    bool emailVerified = false;
    QString phoneCountryCode = QStringLiteral("+90");
    std::optional<QString> phoneNumber;
    bool phoneVerified = false;
    QDateTime updatedAt; // local time

    // Members "email", "step", "emailVerified", "phoneCountryCode", "phoneNumber",
    // "phoneVerified", "updatedAt" in that order.
    nlohmann::ordered_json toJson() const;
    // Absent or null members take their defaults; a member of the wrong type throws
    // nlohmann::json::type_error.
    static ZarnPendingRegistration fromJson(const nlohmann::json &json);
};

struct ZarnUsernameAvailability {
    bool alreadyTaken = false;
    bool available = false;
    std::optional<QString> error;
    bool offlineUnreachable = false;
};

struct ZarnUsernameSubmission {
    std::optional<QString> error;
    bool ok = false;
};

struct ZarnMnemonicConfirmation {
    bool ok = false;
    std::optional<QString> error;
    std::optional<QString> otpAuthUri;
    std::optional<QString> secretBase32;
};

struct ZarnRegistrationFinalization {
    std::optional<VaultAccountMeta> account;
    std::optional<QString> error;
    bool ok = false;
};

// Raised by proceedToMnemonicConfirmation without a phrase.
class ZarnOnboardingStateError : public std::logic_error {
public:
    explicit ZarnOnboardingStateError(const QString &message) : std::logic_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// One registration in progress and every step of it that touches storage or a
// server. The relay always comes first: no local vault is made for a name the relay
// has not registered. Refusals are results with Turkish texts, never exceptions.
class ZarnOnboardingController {
public:
    static const QString kPendingKey;
    static constexpr std::chrono::milliseconds kRemoteCheckLimit{6000};
    static constexpr std::chrono::milliseconds kDiscoveryLimit{2000};
    static constexpr int kMaxEmailFailures = 5;
    static constexpr int kResendCooldownSeconds = 30;
    static constexpr int kCodeLifetimeSeconds = 300;

    ZarnOnboardingController(std::shared_ptr<ZarnP5RpcEmailVerificationProvider> emailProvider,
                             ZarnCrossDeviceAccountClient *relay, std::shared_ptr<ZarnTotpAuthenticatorEngine> totp,
                             VaultService vault, SecureKeyValueStore store = {});
    ~ZarnOnboardingController();
    ZarnOnboardingController(const ZarnOnboardingController &) = delete;
    ZarnOnboardingController &operator=(const ZarnOnboardingController &) = delete;

    QCoro::Task<std::optional<ZarnPendingRegistration>> loadPendingRegistration();
    void resetForFreshRegistration();
    QCoro::Task<ZarnUsernameAvailability> checkUsernameAvailabilityAuthoritative(QString username);
    QCoro::Task<ZarnUsernameSubmission> submitUsernameRegistration(QString confirmation, QString password, QString username,
                                                                   bool termsAccepted);
    void proceedToMnemonicConfirmation();
    ZarnMnemonicConfirmation confirmMnemonicAndProceedToAuthenticator(const QMap<int, QString> &answers);
    QCoro::Task<ZarnRegistrationFinalization> verifyAuthenticatorAndFinalizeRegistration(QString code);
    QCoro::Task<void> clearPending();

    // The e-mail step, reached only from a restored record.
    QCoro::Task<ZarnProviderDispatchResult> sendEmailCode();
    QCoro::Task<ZarnProviderVerifyResult> verifyEmailCode(QString code);
    int emailResendRemainingSeconds() const;

    // The e-mail card's "change address" and the telephone card's button: back to
    // the credentials, where a registration can be finished. The e-mail progress stays.
    void returnToCredentials();

    static int passwordStrengthScore(const QString &password);
    // The user-name form both sides compare: invisible and control characters
    // removed, trimmed, then the relay's normalisation.
    static QString comparableUsername(const QString &text);

    ZarnOnboardingStep step() const { return m_step; }
    QString email() const { return m_email; }
    bool emailVerified() const { return m_emailVerified; }
    QString phoneCountryCode() const { return m_phoneCountryCode; }
    QString phoneNumber() const { return m_phoneNumber; }
    bool phoneVerified() const { return m_phoneVerified; }
    int failedEmailAttempts() const { return m_failedEmailAttempts; }
    QString username() const { return m_username; }
    std::optional<QDateTime> codeSentAt() const { return m_codeSentAt; }
    std::optional<QStringList> generatedWords() const { return m_words; }
    QList<int> confirmPositions() const { return m_confirmPositions; }
    std::optional<QString> authenticatorSecret() const { return m_secret; }
    std::optional<QString> authenticatorUri() const { return m_uri; }
    std::optional<QString> accountId() const { return m_accountId; }
    std::optional<QString> relayRegisteredId() const { return m_relayRegisteredId; }
    const std::set<qint64> &usedTimeSteps() const { return m_usedSteps; }
    ZarnP5RpcEmailVerificationProvider &emailProvider() const { return *m_emailProvider; }

private:
    QCoro::Task<void> _savePending();
    QList<int> _pickThreeRandomPositions() const;
    QCoro::Task<ZarnRegistrationFinalization> _registerAuthoritativelyAndCreateLocalVault(QString displayName, QString secret);
    static QCoro::Task<QString> _derivePublicZarnAddressFromWords(QString phrase);
    QString ensureAccountId(const QString &name);
    void forgetSecrets();

    std::shared_ptr<ZarnP5RpcEmailVerificationProvider> m_emailProvider;
    ZarnCrossDeviceAccountClient *m_relay;
    std::shared_ptr<ZarnTotpAuthenticatorEngine> m_totp;
    VaultService m_vault;
    SecureKeyValueStore m_store;

    ZarnOnboardingStep m_step = ZarnOnboardingStep::credentials;
    QString m_email;
    QString m_password;
    bool m_emailVerified = false;
    QString m_phoneCountryCode = QStringLiteral("+90");
    QString m_phoneNumber;
    bool m_phoneVerified = false;
    int m_failedEmailAttempts = 0;
    QString m_username;
    std::optional<QDateTime> m_codeSentAt;
    qint64 m_codeSentMonotonicMs = 0;
    std::optional<QStringList> m_words;
    QList<int> m_confirmPositions;
    std::optional<QString> m_secret;
    std::optional<QString> m_uri;
    std::set<qint64> m_usedSteps;
    std::optional<QString> m_accountId;
    std::optional<QString> m_relayRegisteredId;
};

} // namespace zarn
