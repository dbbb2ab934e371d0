#pragma once

#include "signin/account_profile.h"
#include "wallet/store/secure_key_value_store.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// A refusal the page shows as it stands: message() is a Turkish source text.
class ZarnAccountSecurityError : public std::runtime_error {
public:
    enum class Kind { InvalidArgument, InvalidCode, RemoteRevokeFailed };
    ZarnAccountSecurityError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

// Where the device's name and operating system come from; a reader may throw.
struct ZarnDeviceIdentitySource {
    std::function<QString()> hostName;
    std::function<QString()> osName;    // e.g. "linux"
    std::function<QString()> osVersion; // its first line is used
    static ZarnDeviceIdentitySource system();
};

// One profile record per account in the secure store; the store is the state.
// Every changing operation saves the copy it returns; the caller keeps that copy.
class ZarnAccountSecurityService {
public:
    using OJson = nlohmann::ordered_json;

    static constexpr const char kKeyPrefix[] = "zarn_account_profile_v1_";
    static constexpr const char kRevokeMethod[] = "zarn_revokeDeviceSession";
    static constexpr const char kGateEventsPrefix[] = "zarn_account_gate_events_v1_";
    static constexpr int kMaxGateEvents = 50;

    explicit ZarnAccountSecurityService(SecureKeyValueStore store = {},
                                        ZarnDeviceIdentitySource device = ZarnDeviceIdentitySource::system());

    static QString storageKeyForAccount(const QString &accountId);
    static QString gateEventsKeyForAccount(const QString &accountId);

    // What the sign-in gate sees for an account (a wrong password, a block, a lock, a
    // restore, a sign-in): kept under a key of its own that no profile write touches,
    // so a profile saved from an older copy cannot drop it, and taken into the history
    // at every load. Callers write one at a time.
    QCoro::Task<void> recordGateEvent(QString accountId, ZarnSecurityEventType type, QString title, QString summary);
    // Failed password checks since the sign-in before the newest one: the attempts
    // that led up to this session and those made in it.
    static int failedAttempts(const ZarnAccountProfile &profile);

    // A read failure reaches the caller; a record that is missing, undecodable, of
    // a wrong type or another account's is replaced; a write failure reaches the
    // caller and leaves the stored text as it was.
    QCoro::Task<ZarnAccountProfile> loadProfile(QString accountId, bool biometricEnabled);
    QCoro::Task<void> saveProfile(ZarnAccountProfile profile);

    QCoro::Task<ZarnAccountProfile> updateBasicProfile(ZarnAccountProfile profile, QString username,
                                                       std::optional<QString> avatarTag = std::nullopt,
                                                       bool clearAvatar = false);
    QCoro::Task<ZarnAccountProfile> updateOptionalPersonalInfo(ZarnAccountProfile profile,
                                                               std::optional<QString> birthDateIso, QString firstName,
                                                               QString lastName);
    QCoro::Task<ZarnAccountProfile> updateNotificationPreference(ZarnAccountProfile profile, bool enabled);
    QCoro::Task<ZarnAccountProfile> recordRecoveryViewed(ZarnAccountProfile profile);
    // The registration had the user type the recovery words back: the backup is confirmed,
    // and a profile still under the default name takes the account's user name.
    QCoro::Task<ZarnAccountProfile> recordRecoveryVerifiedAtRegistration(QString accountId, QString username);
    QCoro::Task<ZarnAccountProfile> recordPasswordChangeResult(ZarnAccountProfile profile, bool success);
    QCoro::Task<ZarnAccountProfile> recordBiometricChange(ZarnAccountProfile profile, bool enabled);

    QString generateTotpSecretBase32() const;
    QCoro::Task<ZarnAccountProfile> enableTotp(ZarnAccountProfile profile, QString secret, QString code);
    QCoro::Task<ZarnAccountProfile> disableTotp(ZarnAccountProfile profile);
    // No replay block: the same code passes again within its window.
    static bool verifyTotpCode(const QString &secret, const QString &code, const QDateTime &instant);
    static QString computeTotpCode(const QString &secret, const QDateTime &instant);

    // Closes a remote session only when the node answers {"ok": true}; any other
    // outcome raises RemoteRevokeFailed and saves nothing.
    QCoro::Task<ZarnAccountProfile> revokeRemoteSession(ZarnAccountProfile profile, QString sessionId);

    static QString sanitizeForLog(const QString &text);

    int failedPasswordChecks() const { return m_failedPasswordChecks; }

    QString currentDeviceName() const;
    QString currentOsLabel() const;

private:
    ZarnAccountProfile appendAudit(const ZarnAccountProfile &profile, const QString &summary, const QString &title,
                                   ZarnSecurityEventType type, bool emitNotification = false,
                                   const QString &notificationCategory = QStringLiteral("security")) const;
    QList<ZarnDeviceSession> ensureCurrentSession(const QList<ZarnDeviceSession> &sessions, DemoTime now) const;
    ZarnAccountProfile freshProfile(const QString &accountId, bool biometricEnabled, DemoTime now) const;
    static QCoro::Task<std::optional<OJson>> callAccountRpc(OJson params);

    SecureKeyValueStore m_store;
    ZarnDeviceIdentitySource m_device;
    int m_failedPasswordChecks = 0;
};

} // namespace zarn
