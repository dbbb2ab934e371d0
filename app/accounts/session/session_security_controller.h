#pragma once

#include "platform/app_lifecycle.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>
#include <stdexcept>

namespace zarn {

enum class ZarnSessionState { unlocked, lockedAutoTimeout, lockedBackgrounded, lockedColdStartOrReboot, loggedOut };

const char *sessionStateName(ZarnSessionState state);
// What the sign-in screen says about a lock in this state (a Turkish source text); empty
// for the states the user chose or that end the application.
QString sessionLockReason(ZarnSessionState state);

class ZarnSessionStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The local lock state of the signed-in wallet, apart from the relay session. No timer
// of its own: the limits are checked when a lifecycle change arrives or on
// checkAutoLock(). Elapsed times run on the suspend-aware clock: setting the wall
// clock back keeps nothing unlocked, and a night asleep counts as time away.
class ZarnSessionSecurityController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kAutoLockMs = 180'000;
    static constexpr qint64 kBackgroundGraceMs = 15'000;

    explicit ZarnSessionSecurityController(QObject *parent = nullptr);

    bool isUnlocked() const;
    ZarnSessionState state() const { return m_state; }
    std::optional<QString> currentToken() const { return m_token; }
    std::optional<QDateTime> unlockTimeUtc() const { return m_unlockUtc; }
    std::optional<QDateTime> backgroundTimeUtc() const { return m_backgroundUtc; }

    // Throws ZarnSessionStateError "REVOKED_SESSION_TOKEN_CANNOT_BE_REUSED".
    void startAuthenticatedSession(const QString &sessionToken);
    void handleAppLifecycleChange(AppLifecycleState state);
    bool checkAutoLock();
    void secureLogout();
    void _lockInternal(ZarnSessionState state);

    // Follows a lifecycle source; after each change that leaves the wallet locked,
    // lockRequired is emitted (the home screen locks the vault gate on it).
    void bindLifecycle(AppLifecycle *lifecycle);

Q_SIGNALS:
    void lockRequired(zarn::ZarnSessionState state);

private:
    ZarnSessionState m_state = ZarnSessionState::lockedColdStartOrReboot;
    std::optional<QString> m_token;
    std::optional<qint64> m_unlockAtMs;
    std::optional<qint64> m_backgroundAtMs;
    std::optional<QDateTime> m_unlockUtc;
    std::optional<QDateTime> m_backgroundUtc;
    QSet<QString> m_revoked;
    QPointer<AppLifecycle> m_lifecycle;
    QMetaObject::Connection m_connection;
};

} // namespace zarn

Q_DECLARE_METATYPE(zarn::ZarnSessionState)
