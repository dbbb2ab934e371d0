#pragma once

#include "accounts/factors/totp_authenticator_engine.h"
#include "accounts/relay/cross_device_account_client.h"
#include "accounts/session/login_throttle.h"
#include "accounts/session/single_device_session_guard.h"
#include "platform/app_lifecycle.h"
#include "signin/account_profile.h"
#include "signin/clock_timer.h"
#include "signin/observable_value.h"
#include "wallet/store/secure_key_value_store.h"
#include "wallet/vault/biometric_gate.h"
#include "wallet/vault/vault_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnOnboardingController;

// The locked screens of the vault gate.
enum class ZarnAuthScreen { welcome, login, register_, recoverWallet, forgotPassword };
// "_ZarnAuthScreen." followed by the member name.
QString authScreenName(ZarnAuthScreen screen);

// What the approval dialog is asked to show.
struct ZarnApprovalDialogRequest {
    QString title;
    QString message;
    bool sessionActive = false;
    bool biometricOffered = false; // the biometric action is shown
    bool biometricEnabled = false; // ... and may be pressed (no throttle block when built)
    // The biometric action: true when verified and the dialog may close with true.
    std::function<QCoro::Task<bool>()> approveWithBiometrics;
};

struct ZarnApprovalDialogResult {
    bool accepted = false; // closed with true
    bool biometric = false;
    QString password;
};

// A stored biometric choice of one account on this device (none stored: the vault's
// envelope alone decides).
struct ZarnBiometricChoice {
    bool stored = false;
    bool requiresPassword = false;
    bool anyEnabled = false;
    bool switchedOff() const { return stored && (requiresPassword || !anyEnabled); }
};

// Whoever the gate needs: created with the gate, kept for its life. Tests pass their own.
struct VaultGateServices {
    VaultService vault = VaultService();
    std::shared_ptr<VaultBiometricGate> biometricGate;
    std::shared_ptr<ZarnTotpAuthenticatorEngine> totpEngine;
    ZarnCrossDeviceAccountClient *syncClient = nullptr;      // none: the shared client
    ZarnSingleDeviceSessionGuard *sessionGuard = nullptr;    // none: the shared guard
    SecureKeyValueStore store;                               // for the login throttle
    // Registration and biometric preferences; unset: the gate's onboarding controller
    // and the device's preference store ("zarn-local-device-v1").
    std::function<QCoro::Task<bool>()> loadPendingRegistration;
    std::function<void()> resetForFreshRegistration;
    std::function<QCoro::Task<ZarnBiometricChoice>(QString accountId)> biometricChoice;
    std::function<QCoro::Task<void>(QString accountId)> saveFingerprintChoice;
    // Where the gate's events reach the account's security history; unset: the account
    // security service over `store`.
    std::function<QCoro::Task<void>(QString accountId, ZarnSecurityEventType type, QString title, QString summary)>
        recordSecurityEvent;
};

// The vault gate's state and sequences: start-up load, sign-in, biometric unlock,
// recovery, lock timers and the per-transfer approval. Screens show its state and
// call it; it shows nothing itself and asks the screens through the dialog hooks.
// Async steps stop silently when the controller is gone.
class VaultGateController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStartupStepLimit{4000};
    static constexpr std::chrono::milliseconds kIdleLock{300'000};
    static constexpr std::chrono::milliseconds kBackgroundLock{180'000};
    static constexpr std::chrono::milliseconds kSession{1'800'000};
    static constexpr std::chrono::milliseconds kCooldownSlack{150};
    // The relay checks of a sign-in (salt, verifier, legacy registration) have no limit
    // of their own: each of their requests has one (the relay client's).
    static constexpr std::chrono::milliseconds kSessionLimit{8000};

    explicit VaultGateController(VaultGateServices services = VaultGateServices(), QObject *parent = nullptr);
    ~VaultGateController() override;

    // Hooks the screens install.
    std::function<QCoro::Task<ZarnApprovalDialogResult>(ZarnApprovalDialogRequest)> approvalDialog;
    // The authenticator prompt: the verified code, or none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString accountId, QString displayName)> totpPrompt;
    std::function<void(QString message)> notice;

    // Starts the load (not awaited) and follows the platform lifecycle.
    void start();
    QCoro::Task<void> load();

    // --- state ---
    ZarnAuthScreen screen() const { return m_screen; }
    QString error() const { return m_error; }
    // Beside the error after a lock that refused an open transfer approval; cleared
    // with the error when the user acts.
    QString lockNote() const { return m_lockNote; }
    // The code behind the error (a relay or session code), for a details line; empty
    // when the error has none.
    QString errorDetail() const { return m_error.isEmpty() || m_error != m_errorDetailFor ? QString() : m_errorDetail; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool unlocked() const { return m_unlocked; }
    bool hasVault() const { return m_hasVault; }
    bool hasPendingRegistration() const { return m_hasPendingRegistration; }
    int registrationFlowEpoch() const { return m_registrationFlowEpoch; }
    const QList<VaultAccountMeta> &accounts() const { return m_accounts; }
    QString selectedAccountId() const { return m_selectedAccountId; }
    int homeGeneration() const { return m_homeGeneration; }
    bool inForeground() const { return m_inForeground; }
    bool approvalDialogOpen() const { return m_approvalDialogOpen; }
    bool biometricAvailable() const { return m_biometricAvailable; }
    VaultBiometricCapabilities biometricCapabilities() const { return m_capabilities; }
    const LoginThrottle &throttle() const { return m_throttle; }
    bool throttleBlocks() const { return m_throttle.blocked(); }
    // The error is the block's own text (the sign-in form shows its wait on a line of its
    // own); with a wrong password as its cause when that led to it.
    bool errorIsThrottle() const { return !m_throttleError.isEmpty() && m_error == m_throttleError; }
    bool throttleAfterWrongCredentials() const { return m_throttleErrorWrongCredentials; }
    // The fingerprint button of the sign-in form is shown.
    bool fingerprintOffered() const { return m_biometricAvailable || (m_capabilities.deviceSupported && m_capabilities.canCheckBiometrics); }
    bool sessionActive() const;
    ZarnObservableValue<bool> &unlockedNotifier() { return m_unlockedNotifier; }
    // One per gate; the registration wizard works on it.
    ZarnOnboardingController &onboarding() const { return *m_onboarding; }
    bool idleTimerActive() const { return m_idleTimer.isActive(); }
    bool backgroundTimerActive() const { return m_backgroundLockTimer.isActive(); }
    // Security events not yet handed to the account's history.
    bool securityEventsPending() const { return !m_securityEvents.isEmpty() || m_securityEventsDraining; }

    // The five text fields of the locked screens.
    struct Fields {
        QString email, username, password, confirm, mnemonic;
    };
    const Fields &fields() const { return m_fields; }
    void setEmail(const QString &v) { m_fields.email = v; }
    void setUsername(const QString &v) { m_fields.username = v; }
    void setPassword(const QString &v) { m_fields.password = v; }
    void setConfirm(const QString &v) { m_fields.confirm = v; }
    void setMnemonic(const QString &v) { m_fields.mnemonic = v; }

    // --- navigation of the locked screens (each clears the error) ---
    void goToLogin();
    void startFreshRegistration();
    void resumeRegistration();
    void goToRecovery();
    void goToForgotPassword();
    void back();
    // Escape on a screen other than sign-in and welcome: back to the start. False
    // when nothing happened.
    bool escapeToStart();

    // --- sequences ---
    QCoro::Task<void> unlock();
    QCoro::Task<void> verifyBiometricUnlockStep();
    QCoro::Task<void> submitNewVault();
    // The wizard created `account`; `fingerprint` when the user chose it.
    QCoro::Task<void> completeRegistration(VaultAccountMeta account, bool fingerprint);
    // The authenticator dialog's submit: the code when verified, else the message.
    struct TotpSubmit {
        std::optional<QString> code;
        QString error;
    };
    QCoro::Task<TotpSubmit> submitTotpCode(QString accountId, QString typed);
    // The message for a session the relay did not open; its code goes in the details.
    static QString formatSessionEstablishError(const ZarnSingleDeviceSessionCheckResult &result);
    // The message for a relay that did not answer at all, and for one whose answer did
    // not come in time.
    static QString serverUnreachableText();
    static QString serverTimedOutText();

    // --- unlocked ---
    QCoro::Task<bool> approve(QString title, QString message);
    // Back to sign-in; `reason` (a Turkish source text) is what the sign-in screen then
    // says, for a lock the user did not ask for.
    // `note`: what the lock cut short, said on the sign-in screen below the reason.
    void lock(QString reason = {}, QString note = {});
    // A pointer press or wheel event anywhere in the application.
    void activity();
    void lifecycleChanged(AppLifecycleState state);

Q_SIGNALS:
    // Rebuild the view.
    void changed();
    // The controller changed the text fields itself.
    void fieldsChanged();
    // A lock happened: close the approval dialog and every protected route.
    void locked();

private:
    struct Unlock {
        QString accountId;
    };

    // Throttle.
    QCoro::Task<void> loadThrottle();
    void saveThrottle();
    void recordFailure();
    void recordSuccess();
    void refreshAfterCooldown();
    // The waiting message counts down each second; the error it stands in goes once
    // the block ends.
    void throttleTick();
    void showThrottleError(bool wrongCredentials);

    // The account's security history: written one event at a time, in order.
    struct PendingSecurityEvent {
        QString accountId;
        ZarnSecurityEventType type;
        QString title, summary;
    };
    void noteSecurityEvent(const QString &accountId, ZarnSecurityEventType type, const QString &title,
                           const QString &summary = {});
    void noteSignIn(const QString &accountId);
    // A refused password for the account the typed user name names on this device.
    void noteFailedPassword(const QString &accountId);
    QString localAccountIdFor(const QString &username) const;
    QCoro::Task<void> drainSecurityEvents();

    // Lock timers and deadlines (measured on the suspend-aware clock).
    void startSession();
    void restartIdle();
    bool deadlinePassed() const;
    bool lockIfDeadlinePassed();
    void unlockTail();
    void syncActiveAccountNotifiers(const QString &accountId);
    void setError(const QString &message);
    void clearError();
    // The error with its code; the code goes with this message only, so whatever
    // replaces or clears the message drops it too.
    void setCodedError(const QString &message, const QString &code);
    void rebuild() { Q_EMIT changed(); }
    QCoro::Task<void> heartbeatCheck();

    // Sign-in steps.
    QCoro::Task<void> relayOnlySignIn(QString username, QString password, bool localError);
    QCoro::Task<void> localSignIn(VaultUnlockedAccount local, QString password);
    // What a relay-only sign-in learnt: the relay's record and the reloaded accounts.
    struct RelaySignInResult {
        ZarnCrossDeviceAccountRecord record;
        QList<VaultAccountMeta> accounts;
    };
    // The end both password sign-ins share: this device's session, then the unlocked
    // state. With a relay result its record and accounts are published and the vault
    // counts as present.
    QCoro::Task<void> finishPasswordSignIn(QString key, std::optional<QString> verifier, std::optional<QString> code,
                                           QString accountId, std::optional<RelaySignInResult> relay);
    QCoro::Task<std::optional<QString>> promptAuthenticator(QString accountId, QString displayName);
    // The prompt, where a code is required: no code sets `missing` as the error.
    QCoro::Task<std::optional<QString>> requireAuthenticatorCode(QString accountId, QString displayName, QString missing);
    QCoro::Task<ZarnSingleDeviceSessionCheckResult> establishSession(QString key, std::optional<QString> verifier,
                                                                     std::optional<QString> code);
    QCoro::Task<ZarnRemoteVerifier> deriveVerifier(QString password, QString key);
    // True when the prompt passed but no envelope opened (the password is tried next).
    QCoro::Task<bool> biometricSteps();
    QCoro::Task<void> create();
    QCoro::Task<bool> hasLocalRecord(QString accountId);
    QCoro::Task<bool> approveByBiometrics(QString title, int generation);
    static QCoro::Task<bool> biometricApproval(QPointer<VaultGateController> self, QString title, int generation);
    void startReconciliation(QString accountId, QString phrase, QString name, std::optional<QString> password);

    ZarnCrossDeviceAccountClient &syncClient() const;
    ZarnSingleDeviceSessionGuard &sessionGuard() const;

    VaultGateServices m_services;
    std::unique_ptr<ZarnOnboardingController> m_onboarding;
    ZarnObservableValue<bool> m_unlockedNotifier{false};
    std::optional<qint64> m_sessionStartedAt;  // suspend-aware ms
    std::optional<qint64> m_backgroundedAt;    // suspend-aware ms
    std::optional<qint64> m_idleDeadline;      // suspend-aware ms
    ZarnClockTimer m_backgroundLockTimer, m_sessionTimer, m_idleTimer, m_cooldownTimer, m_throttleTick;
    bool m_inForeground = true;
    LoginThrottle m_throttle;
    // The error shown for the block, while it stands as shown, and which of its two texts.
    QString m_throttleError;
    bool m_throttleErrorWrongCredentials = false;
    bool m_approvalDialogOpen = false;
    int m_homeGeneration = 0;
    bool m_biometricAvailable = false;
    VaultBiometricCapabilities m_capabilities;
    Fields m_fields;
    ZarnAuthScreen m_screen = ZarnAuthScreen::welcome;
    bool m_hasPendingRegistration = false;
    int m_registrationFlowEpoch = 0;
    QList<VaultAccountMeta> m_accounts;
    QString m_selectedAccountId = QStringLiteral("default");
    std::optional<QString> m_pendingRecoveryPhrase;
    bool m_hasVault = false;
    bool m_unlocked = false;
    bool m_loading = true;
    bool m_busy = false;
    QString m_error;
    QString m_lockNote;
    QString m_errorDetailFor, m_errorDetail;
    bool m_started = false;
    QList<PendingSecurityEvent> m_securityEvents;
    bool m_securityEventsDraining = false;
};

} // namespace zarn
