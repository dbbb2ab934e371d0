#pragma once

#include "wallet/store/secure_key_value_store.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnMtlsSecurityAdapter;
class ZarnCrossDeviceAccountClient;

enum class ZarnSingleDeviceAction { heartbeat, sendFunds, dexTrade, accountManagement, biometricUnlock };

QString singleDeviceActionWireName(ZarnSingleDeviceAction action);

// What every session check returns; an action goes ahead only when allowed and active.
class ZarnSingleDeviceSessionCheckResult {
public:
    ZarnSingleDeviceSessionCheckResult(bool allowed, bool active, bool revoked, QString code, QString message = {}, qint64 sessionEpoch = 0)
        : m_allowed(allowed), m_active(active), m_revoked(revoked), m_code(std::move(code)), m_message(std::move(message)),
          m_sessionEpoch(sessionEpoch)
    {
    }
    static ZarnSingleDeviceSessionCheckResult refused(QString code, QString message = {}) { return {false, false, false, std::move(code), std::move(message)}; }
    static ZarnSingleDeviceSessionCheckResult confirmed(QString code, qint64 epoch) { return {true, true, false, std::move(code), {}, epoch}; }
    static ZarnSingleDeviceSessionCheckResult revokedResult(QString code, QString message) { return {false, false, true, std::move(code), std::move(message)}; }

    bool allowed() const { return m_allowed; }
    bool active() const { return m_active; }
    bool revoked() const { return m_revoked; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    qint64 sessionEpoch() const { return m_sessionEpoch; }
    bool mayProceed() const { return m_allowed && m_active; }

private:
    bool m_allowed;
    bool m_active;
    bool m_revoked;
    QString m_code;
    QString m_message;
    qint64 m_sessionEpoch;
};

// One active device per account. After a sign-in with password and TOTP the device
// opens a relay session; every sensitive action asks the relay whether it is still
// the account's active one and fails closed otherwise. A revocation drops the local
// tokens and blocks biometric unlock of that account until the next full sign-in.
class ZarnSingleDeviceSessionGuard {
public:
    using Json = nlohmann::ordered_json;

    static constexpr char kDeviceIdKey[] = "zarn_single_device_persistent_id_v1";
    static constexpr char kSessionStateKey[] = "zarn_single_device_session_state_v1";

    static ZarnSingleDeviceSessionGuard &shared();
    explicit ZarnSingleDeviceSessionGuard(SecureKeyValueStore store = {}, ZarnMtlsSecurityAdapter *gate = nullptr,
                                          ZarnCrossDeviceAccountClient *client = nullptr);

    // Reads the persisted device id and session once it succeeds; a failed read is
    // retried by the next call, and nothing is persisted before one succeeded.
    QCoro::Task<void> restorePersistedState();

    QCoro::Task<ZarnSingleDeviceSessionCheckResult> establishAfterPasswordAndTotp(QString accountKey, std::optional<QString> passwordVerifierB64,
                                                                                  std::optional<QString> totpCode);
    // With an acting account, a stored session of another account does not count.
    QCoro::Task<ZarnSingleDeviceSessionCheckResult> validateAction(ZarnSingleDeviceAction action,
                                                                   std::optional<QString> actingAccountKey = std::nullopt);
    // The acting account must be the stored session's account.
    QCoro::Task<ZarnSingleDeviceSessionCheckResult> requireActiveSessionFailClosed(ZarnSingleDeviceAction action, QString actingAccountKey);
    QCoro::Task<ZarnSingleDeviceSessionCheckResult> refreshAccessToken();
    bool isBiometricBlockedForAccount(const QString &accountKey) const;
    QCoro::Task<ZarnSingleDeviceSessionCheckResult> validateBiometricUnlockForAccount(QString accountKey);

    QString deviceId() const { return m_deviceId; }
    QString deviceLabel() const;
    QString platformWord() const;
    std::optional<QString> accountId() const { return m_accountId; }
    std::optional<QString> sessionId() const { return m_sessionId; }
    std::optional<QString> accessToken() const { return m_accessToken; }
    std::optional<QString> refreshToken() const { return m_refreshToken; }
    qint64 sessionEpoch() const { return m_sessionEpoch; }
    std::optional<QString> lastRevocationNotice() const { return m_lastRevocationNotice; }
    QSet<QString> biometricBlocked() const { return m_biometricBlocked; }
    bool restoreSucceeded() const { return m_restore == Restore::Succeeded; }
    QString lastRefusalCode() const { return m_lastRefusalCode; }

    QStringList _candidateBaseUrls() const;

    struct RelayAnswer {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<std::optional<RelayAnswer>> _postToRelay(QString path, Json body, std::chrono::milliseconds limit);

private:
    enum class Restore { NotStarted, Running, Succeeded, Failed };

    ZarnMtlsSecurityAdapter &gate() const;
    ZarnCrossDeviceAccountClient &client() const;
    bool hasStoredSession() const;
    Json stateJson() const;
    QCoro::Task<void> _persistState();
    void _revokeLocalSessionOnly(const QString &accountKey, const QString &notice);
    QCoro::Task<ZarnSingleDeviceSessionCheckResult> validateOnce(ZarnSingleDeviceAction action);
    void noteBeforeRestore(bool session, bool epoch, bool notice, const QString &blockKey);

    SecureKeyValueStore m_store;
    ZarnMtlsSecurityAdapter *m_gate;
    ZarnCrossDeviceAccountClient *m_client;

    QString m_deviceId;
    std::optional<QString> m_accountId;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    qint64 m_sessionEpoch = 0;
    std::optional<QString> m_lastRevocationNotice;
    QSet<QString> m_biometricBlocked;
    QString m_lastAnsweredBase;
    QString m_lastRefusalCode;
    QString m_lastRefusalMessage;

    Restore m_restore = Restore::NotStarted;
    // What this process decided before a restore succeeded; the restore must not undo it.
    bool m_sessionSetBeforeRestore = false;
    bool m_epochSetBeforeRestore = false;
    bool m_noticeSetBeforeRestore = false;
    QSet<QString> m_blockTouchedBeforeRestore;
    bool m_persistPending = false;
};

} // namespace zarn
