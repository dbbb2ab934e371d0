/*
 * Holds the local lock state and moves it on lifecycle changes, explicit checks and logout. A
 * session starts with a token; locking changes only the state and keeps the token, while logout
 * drops the token and remembers it as revoked for the life of this object. Since no timer runs, an
 * expired session still counts as unlocked until checkAutoLock() or a lifecycle change looks at
 * the clock.
 */
#include "accounts/session/session_security_controller.h"

#include "platform/clock.h"
#include "platform/platform.h"

namespace zarn {

const char *sessionStateName(ZarnSessionState state)
{
    switch (state) {
    case ZarnSessionState::unlocked: return "unlocked";
    case ZarnSessionState::lockedAutoTimeout: return "lockedAutoTimeout";
    case ZarnSessionState::lockedBackgrounded: return "lockedBackgrounded";
    case ZarnSessionState::lockedColdStartOrReboot: return "lockedColdStartOrReboot";
    case ZarnSessionState::loggedOut: return "loggedOut";
    }
    return "unknown";
}

QString sessionLockReason(ZarnSessionState state)
{
    switch (state) {
    case ZarnSessionState::lockedBackgrounded:
        return QStringLiteral("Uygulama arka planda kaldığı için cüzdan güvenlik nedeniyle kilitlendi. Devam etmek için yeniden giriş yapın.");
    case ZarnSessionState::lockedAutoTimeout:
        return QStringLiteral("Oturum süresi dolduğu için cüzdan güvenlik nedeniyle kilitlendi. Devam etmek için yeniden giriş yapın.");
    case ZarnSessionState::unlocked:
    case ZarnSessionState::lockedColdStartOrReboot:
    case ZarnSessionState::loggedOut:
        break;
    }
    return {};
}

ZarnSessionSecurityController::ZarnSessionSecurityController(QObject *parent) : QObject(parent) {}

bool ZarnSessionSecurityController::isUnlocked() const
{
    return m_state == ZarnSessionState::unlocked && m_token && !m_revoked.contains(*m_token);
}

void ZarnSessionSecurityController::startAuthenticatedSession(const QString &sessionToken)
{
    // Checked before any member changes, so a refused token leaves the present state as it was.
    // After a mere lock the same token may start again.
    if (m_revoked.contains(sessionToken))
        throw ZarnSessionStateError("REVOKED_SESSION_TOKEN_CANNOT_BE_REUSED");
    m_token = sessionToken;
    m_state = ZarnSessionState::unlocked;
    m_unlockAtMs = Platform::clock().suspendAwareMs();
    m_unlockUtc = Platform::clock().nowUtc();
    m_backgroundAtMs.reset();
    m_backgroundUtc.reset();
}

void ZarnSessionSecurityController::_lockInternal(ZarnSessionState state) { m_state = state; }

void ZarnSessionSecurityController::handleAppLifecycleChange(AppLifecycleState state)
{
    const qint64 now = Platform::clock().suspendAwareMs();
    switch (state) {
    case AppLifecycleState::Detached:
        _lockInternal(ZarnSessionState::lockedColdStartOrReboot);
        break;
    case AppLifecycleState::Resumed:
        // An absence of exactly 15000 ms already locks. A shorter one still goes through
        // checkAutoLock(), because the 180 s since unlocking may have run out meanwhile.
        if (m_backgroundAtMs && now - *m_backgroundAtMs >= kBackgroundGraceMs)
            _lockInternal(ZarnSessionState::lockedBackgrounded);
        else
            checkAutoLock();
        // Cleared on each return, so that the next trip to the background is measured from its own
        // start.
        m_backgroundAtMs.reset();
        m_backgroundUtc.reset();
        break;
    case AppLifecycleState::Inactive:
    case AppLifecycleState::Hidden:
    case AppLifecycleState::Paused:
        // The first of several background notifications counts.
        if (!m_backgroundAtMs) {
            m_backgroundAtMs = now;
            m_backgroundUtc = Platform::clock().nowUtc();
        }
        break;
    }
}

// Returns true when the wallet is locked, whether by this call or earlier. The limit counts from
// the start of the session; activity does not extend it.
bool ZarnSessionSecurityController::checkAutoLock()
{
    if (!isUnlocked() || !m_unlockAtMs)
        return true;
    if (Platform::clock().suspendAwareMs() - *m_unlockAtMs < kAutoLockMs)
        return false;
    _lockInternal(ZarnSessionState::lockedAutoTimeout);
    return true;
}

void ZarnSessionSecurityController::secureLogout()
{
    if (m_token)
        m_revoked.insert(*m_token);
    m_token.reset();
    m_state = ZarnSessionState::loggedOut;
}

void ZarnSessionSecurityController::bindLifecycle(AppLifecycle *lifecycle)
{
    // Without this, the former source would go on driving the state beside the new one. Passing
    // null just detaches.
    if (m_connection)
        disconnect(m_connection);
    m_lifecycle = lifecycle;
    if (!lifecycle)
        return;
    m_connection = connect(lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
        handleAppLifecycleChange(state);
        if (!isUnlocked())
            Q_EMIT lockRequired(m_state);
    });
}

} // namespace zarn
