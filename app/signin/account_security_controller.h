#pragma once

#include "chain/node/rpc_service.h"
#include "signin/account_profile.h"
#include "signin/biometric_preference_store.h"
#include "wallet/vault/biometric_gate.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

class VaultService;
class ZarnAccountSecurityService;
class ZarnTotpAuthenticatorEngine;

struct ZarnChangePasswordInput {
    QString cur;
    QString next;
    QString cnf;
};

// What the controller needs from the screen: dialogs it awaits and the approval of
// the home screen. Each may answer "none" (cancelled).
struct ZarnAccountSecurityPrompts {
    std::function<QCoro::Task<bool>(QString title, QString message)> confirm;
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString message)> currentPassword;
    std::function<QCoro::Task<std::optional<ZarnChangePasswordInput>>()> changePassword;
    // Shows the phrase until the user closes it; the phrase lives only there.
    std::function<QCoro::Task<void>(QString phrase)> showRecoveryPhrase;
};

// State and actions of the account security centre. One changing action runs at a
// time (the busy rule); the page rebuilds on changed() and shows message().
class ZarnAccountSecurityController : public QObject {
    Q_OBJECT
public:
    static constexpr const char kSensitiveScreen[] = "recovery_phrase_reveal";
    static constexpr const char kAvatarDefault[] = "Varsayılan";

    ZarnAccountSecurityController(QString accountId, VaultService *vault, VaultBiometricGate *biometricGate,
                                  ZarnAccountSecurityService *securityService, ZarnAccountSecurityPrompts prompts,
                                  int initialTabIndex, QObject *parent = nullptr,
                                  std::shared_ptr<ZarnTotpAuthenticatorEngine> totp = {});
    ~ZarnAccountSecurityController() override;

    static QStringList avatarLabels();

    // --- state ---
    QString accountId() const { return m_accountId; }
    int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);
    bool loading() const { return m_loading; }
    std::optional<QString> loadError() const { return m_loadError; }
    bool busy() const { return m_busy; }
    const std::optional<ZarnAccountProfile> &profile() const { return m_profile; }
    VaultBiometricCapabilities capabilities() const { return m_capabilities; }
    bool biometricAvailable() const { return m_biometricAvailable; }
    bool biometricEnabled() const { return m_biometricEnabled; }
    const std::optional<ZarnAccountBiometricPrefs> &bioPrefs() const { return m_bioPrefs; }
    std::optional<QString> birthDateIso() const { return m_birthDateIso; }
    void setBirthDateIso(std::optional<QString> date);
    std::optional<QString> pendingTotpSecret() const { return m_pendingTotpSecret; }
    // The authenticator the registration and the authenticator page confirmed (or one
    // an earlier release recorded in the profile).
    bool totpActive() const;
    // A new secret waits for its first code while the confirmed one keeps working.
    bool totpReplacing() const { return m_pendingTotpSecret && m_totpActive; }
    int failedPasswordChecks() const;
    QString lastMessage() const { return m_lastMessage; }
    // The test node as it last answered; none until a check finished.
    const std::optional<ZarnRpcService::NodeStatus> &nodeStatus() const { return m_nodeStatus; }
    bool nodeChecking() const { return m_nodeChecking; }
    // The check the devices tab runs; tests replace it.
    using NodeProbe = std::function<QCoro::Task<ZarnRpcService::NodeStatus>()>;
    void setNodeProbe(NodeProbe probe) { m_nodeProbe = std::move(probe); }

    // --- actions ---
    // A failure shows its text and offers a retry instead of spinning forever.
    QCoro::Task<void> load();
    QCoro::Task<void> saveBasicProfile(QString username);
    QCoro::Task<void> selectAvatar(QString label);
    QCoro::Task<void> savePersonalInfo(QString firstName, QString lastName);
    QCoro::Task<void> setNotificationsEnabled(bool enabled);
    QCoro::Task<void> revokeRemote(QString sessionId);
    // On an active authenticator it asks first; the new secret replaces the working
    // one only once a code of it is confirmed.
    QCoro::Task<void> startTotpSetup();
    QCoro::Task<void> confirmTotpSetup(QString code);
    // An active authenticator is switched off only with one of its codes.
    QCoro::Task<void> disableTotp(QString code = {});
    QCoro::Task<void> changePassword();
    QCoro::Task<void> revealRecoveryPhrase();
    QCoro::Task<void> toggleBiometric(bool on);
    // Asks the test node how it stands; one check at a time, outside the busy rule.
    QCoro::Task<void> checkNode();

Q_SIGNALS:
    void changed();
    // Fired when the TOTP code field should be emptied.
    void totpCodeCleared();
    void message(QString text);

private:
    QCoro::Task<bool> commitBiometricChoice(QString accountId, ZarnAccountBiometricPrefs prefs, bool enabled, QString done);
    // The busy rule: false (and nothing happens) without a profile or while busy.
    bool beginBusy();
    void endBusy();
    void show(const QString &text);
    ZarnAccountBiometricPrefs prefsOrNew() const;

    QString m_accountId;
    VaultService *m_vault;
    VaultBiometricGate *m_biometricGate;
    ZarnAccountSecurityService *m_service;
    ZarnAccountSecurityPrompts m_prompts;
    ZarnBiometricPreferenceStore m_bioPrefStore;

    int m_tabIndex = 0;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    bool m_busy = false;
    bool m_sensitiveEntered = false;
    VaultBiometricCapabilities m_capabilities;
    bool m_biometricAvailable = false;
    bool m_biometricEnabled = false;
    std::optional<ZarnAccountBiometricPrefs> m_bioPrefs;
    std::optional<ZarnAccountProfile> m_profile;
    std::optional<QString> m_birthDateIso;
    std::optional<QString> m_pendingTotpSecret;
    std::shared_ptr<ZarnTotpAuthenticatorEngine> m_totp;
    bool m_totpActive = false;
    QString m_lastMessage;
    NodeProbe m_nodeProbe;
    std::optional<ZarnRpcService::NodeStatus> m_nodeStatus;
    bool m_nodeChecking = false;
};

} // namespace zarn
