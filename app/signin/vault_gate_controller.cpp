/*
 * Keeps the sign-in state behind the gate: which locked screen shows, whether the wallet is
 * unlocked and when it locks again. start() runs load() once, which gathers stored state step by
 * step and commits it before a rebuild(). From then on timers, user input and lifecycle changes
 * can each end in lock(), which drops the session and raises m_homeGeneration. approve() compares
 * that number after its waits, so an answer given for a home that has since locked is refused.
 * Both load() and approve() hold a QPointer to the controller and test it after waiting, because
 * it may be gone by then.
 */
#include "signin/vault_gate_controller.h"

#include "accounts/session/session_security_controller.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "signin/account_security_service.h"
#include "signin/biometric_preference_store.h"
#include "signin/bounded_step.h"
#include "signin/onboarding_controller.h"
#include "signin/p5_rpc_email_verification_provider.h"
#include "signin/vault_gate_notifiers.h"

#include <nlohmann/json.hpp>

namespace zarn {
namespace {

// The idle deadline, the session start and the moment of going to the background are all read from
// this one clock, so they can be compared with each other.
qint64 nowMs() { return Platform::clock().suspendAwareMs(); }

const QString kIdleLockReason =
    QStringLiteral("Bir süredir işlem yapılmadığı için cüzdan güvenlik nedeniyle kilitlendi. Devam etmek için yeniden giriş yapın.");
const QString kApprovalRefusedNote = QStringLiteral("Açık olan işlem onayı kilitle birlikte reddedildi; hiçbir şey gönderilmedi.");
const QString kFailedTitle = QStringLiteral("Şifre doğrulama başarısız");
const QString kFailedSummary = QStringLiteral("Başarısız deneme sayısı: %1 (şifre açık metin saklanmaz).");
const QString kBlockedTitle = QStringLiteral("Çok fazla hatalı deneme; giriş geçici olarak engellendi");
const QString kLockedTitle = QStringLiteral("Cüzdan kilitlendi");
const QString kSignedInTitle = QStringLiteral("Hesap oturumu açıldı");
const QString kSessionSummary = QStringLiteral("Yerel güvenli oturum başlatıldı.");

// The service is a local of this coroutine and so lives until the write has finished; a plain
// function returning the service's task would destroy the service first.
QCoro::Task<void> recordWithService(SecureKeyValueStore store, QString accountId, ZarnSecurityEventType type, QString title,
                                    QString summary)
{
    ZarnAccountSecurityService service(store);
    auto recording = service.recordGateEvent(accountId, type, title, summary);
    co_await std::move(recording);
}

QCoro::Task<bool> pendingOf(ZarnOnboardingController *onboarding)
{
    auto load = onboarding->loadPendingRegistration();
    const auto pending = co_await std::move(load);
    co_return pending.has_value();
}

// With nothing stored, the other two fields keep their defaults, so a caller can tell "no choice
// made yet" from "everything switched off".
QCoro::Task<ZarnBiometricChoice> storedChoice(SecureKeyValueStore store, QString accountId)
{
    const ZarnBiometricPreferenceStore prefs(store);
    ZarnBiometricChoice choice;
    auto has = prefs.hasStoredPreference(accountId);
    choice.stored = co_await std::move(has);
    if (choice.stored) {
        auto load = prefs.load(accountId);
        const ZarnAccountBiometricPrefs p = co_await std::move(load);
        choice.requiresPassword = p.enrollmentInvalidatedRequiresPassword;
        choice.anyEnabled = p.anyEnabled();
    }
    co_return choice;
}

// Writes a new record instead of changing a loaded one: fields not set here are saved with their
// defaults.
QCoro::Task<void> saveFingerprint(SecureKeyValueStore store, QString accountId)
{
    const ZarnBiometricPreferenceStore prefs(store);
    ZarnAccountBiometricPrefs p;
    p.accountId = accountId;
    p.deviceId = QString::fromLatin1(ZarnBiometricPreferenceStore::kLocalDeviceNamespace);
    p.fingerprintEnabled = true;
    auto save = prefs.save(p);
    co_await std::move(save);
}

} // namespace

QString authScreenName(ZarnAuthScreen screen)
{
    // There is no default case, so a compiler that checks enum switches can point out a screen
    // added without a name. The return at the end answers values outside the enum.
    switch (screen) {
    case ZarnAuthScreen::welcome:
        return QStringLiteral("_ZarnAuthScreen.welcome");
    case ZarnAuthScreen::login:
        return QStringLiteral("_ZarnAuthScreen.login");
    case ZarnAuthScreen::register_:
        return QStringLiteral("_ZarnAuthScreen.register");
    case ZarnAuthScreen::recoverWallet:
        return QStringLiteral("_ZarnAuthScreen.recoverWallet");
    case ZarnAuthScreen::forgotPassword:
        return QStringLiteral("_ZarnAuthScreen.forgotPassword");
    }
    return {};
}

// Services left empty get their defaults here, and the order counts: the TOTP engine must exist
// before the onboarding controller receives it, and that controller must exist before the
// fallbacks that capture its pointer.
VaultGateController::VaultGateController(VaultGateServices services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    if (!m_services.biometricGate)
        m_services.biometricGate = std::make_shared<VaultBiometricGate>();
    if (!m_services.totpEngine)
        m_services.totpEngine = std::make_shared<ZarnTotpAuthenticatorEngine>();
    m_onboarding = std::make_unique<ZarnOnboardingController>(std::make_shared<ZarnP5RpcEmailVerificationProvider>(), &syncClient(),
                                                              m_services.totpEngine, m_services.vault, m_services.store);
    if (!m_services.loadPendingRegistration)
        m_services.loadPendingRegistration = [o = m_onboarding.get()] { return pendingOf(o); };
    if (!m_services.resetForFreshRegistration)
        m_services.resetForFreshRegistration = [o = m_onboarding.get()] { o->resetForFreshRegistration(); };
    // This fallback and the two below are plain lambdas that call a named coroutine. The captured
    // store is copied into that coroutine's own parameters, so the running task doesn't depend on
    // the lambda object.
    if (!m_services.biometricChoice)
        m_services.biometricChoice = [store = m_services.store](QString id) { return storedChoice(store, std::move(id)); };
    if (!m_services.saveFingerprintChoice)
        m_services.saveFingerprintChoice = [store = m_services.store](QString id) { return saveFingerprint(store, std::move(id)); };
    if (!m_services.recordSecurityEvent)
        m_services.recordSecurityEvent = [store = m_services.store](QString id, ZarnSecurityEventType type, QString title,
                                                                    QString summary) {
            return recordWithService(store, std::move(id), type, std::move(title), std::move(summary));
        };

    connect(&m_idleTimer, &ZarnClockTimer::timeout, this, [this] {
        if (m_unlocked)
            lock(kIdleLockReason);
    });
    connect(&m_backgroundLockTimer, &ZarnClockTimer::timeout, this, [this] {
        if (m_unlocked)
            lock(sessionLockReason(ZarnSessionState::lockedBackgrounded));
    });
    // The end of a session doesn't lock the wallet. It only redraws; from then on sessionActive()
    // is false and approve() wants a password or a biometric check again.
    connect(&m_sessionTimer, &ZarnClockTimer::timeout, this, [this] { rebuild(); });
    connect(&m_cooldownTimer, &ZarnClockTimer::timeout, this, &VaultGateController::throttleTick);
    connect(&m_throttleTick, &ZarnClockTimer::timeout, this, &VaultGateController::throttleTick);
    connect(Platform::lifecyclePtr().get(), &AppLifecycle::stateChanged, this, &VaultGateController::lifecycleChanged);
}

VaultGateController::~VaultGateController() = default;

ZarnCrossDeviceAccountClient &VaultGateController::syncClient() const
{
    return m_services.syncClient ? *m_services.syncClient : ZarnCrossDeviceAccountClient::shared();
}

ZarnSingleDeviceSessionGuard &VaultGateController::sessionGuard() const
{
    return m_services.sessionGuard ? *m_services.sessionGuard : ZarnSingleDeviceSessionGuard::shared();
}

// The gate sets approvalDialog, totpPrompt and notice before it calls this. A second call returns
// at once, since another load() would commit its start-up screen over whatever the user has
// reached by then.
void VaultGateController::start()
{
    if (m_started)
        return;
    m_started = true;
    zarnStartDetached(load(), QStringLiteral("vault gate load"));
}

// ---------------------------------------------------------------- start-up load

QCoro::Task<void> VaultGateController::load()
{
    // Each step gets the limit for itself, and a step that throws or brings no value leaves its
    // default so the later ones still run. Seven steps run in turn when no accounts are listed,
    // six otherwise, because the default record is then not asked for.
    QPointer<VaultGateController> self(this);
    const auto limit = kStartupStepLimit;

    // 1. Capabilities: a failure keeps what we had.
    try {
        auto inspect = m_services.biometricGate->inspectCapabilities();
        auto caps = co_await boundedStep(std::move(inspect), limit);
        if (!self)
            co_return;
        if (caps)
            m_capabilities = *caps;
    } catch (...) {
        if (!self)
            co_return;
    }
    // Support by the device isn't enough: a fingerprint or a face must be reported as well, or
    // approvals won't offer biometrics.
    m_biometricAvailable = m_capabilities.deviceSupported && (m_capabilities.hasFingerprint || m_capabilities.hasFace);

    // 2. The session guard's saved state; the result is not needed.
    try {
        // The guard comes in as a parameter, not a capture: parameters live in the coroutine's
        // frame, while the lambda object is gone at the end of this statement. The returned true
        // only says that the step ran through.
        auto restore = [](ZarnSingleDeviceSessionGuard *guard) -> QCoro::Task<bool> {
            co_await guard->restorePersistedState();
            co_return true;
        }(&sessionGuard());
        auto restored = co_await boundedStep(std::move(restore), limit);
        (void)restored;
    } catch (...) {
    }
    if (!self)
        co_return;

    // 3. Throttle.
    {
        // The pointer is a parameter for the same reason as above, and it is a QPointer so that a
        // destroyed controller is noticed before loadThrottle() is called on it.
        auto throttleLoad = [](QPointer<VaultGateController> c) -> QCoro::Task<bool> {
            if (c)
                co_await c->loadThrottle();
            co_return true;
        }(self);
        auto loaded = co_await boundedStep(std::move(throttleLoad), limit);
        (void)loaded;
    }
    if (!self)
        co_return;

    try {
        // 4-5. Accounts, else the default record.
        QList<VaultAccountMeta> accounts;
        try {
            auto list = m_services.vault.listAccounts();
            auto listed = co_await boundedStep(std::move(list), limit);
            if (listed)
                accounts = *listed;
        } catch (...) {
        }
        if (!self)
            co_return;
        bool present = !accounts.isEmpty();
        // An empty list doesn't prove an empty device: the default record is looked up by its own
        // call. If that fails too, the device counts as having no wallet and the welcome screen
        // follows.
        if (!present) {
            try {
                auto exists = m_services.vault.exists();
                auto found = co_await boundedStep(std::move(exists), limit);
                present = found.value_or(false);
            } catch (...) {
                present = false;
            }
            if (!self)
                co_return;
        }
        // 6-7. Active and selected account.
        QString active = QStringLiteral("default");
        try {
            auto activeTask = m_services.vault.getActiveAccountId();
            auto got = co_await boundedStep(std::move(activeTask), limit);
            if (got)
                active = *got;
        } catch (...) {
        }
        if (!self)
            co_return;
        QString selected = QStringLiteral("default");
        // The stored active id is used only if it is in the list. With accounts A and B, an active
        // id of B selects B, an unknown C selects A, and an empty list leaves "default".
        bool activeListed = false;
        for (const auto &a : accounts)
            activeListed = activeListed || a.accountId == active;
        if (activeListed)
            selected = active;
        else if (!accounts.isEmpty())
            selected = accounts.first().accountId;
        // 8. Pending registration.
        bool pending = false;
        // A failed lookup counts as no pending registration; the welcome screen then simply shows
        // no notice.
        try {
            auto pendingTask = m_services.loadPendingRegistration();
            auto got = co_await boundedStep(std::move(pendingTask), limit);
            pending = got.value_or(false);
        } catch (...) {
        }
        if (!self)
            co_return;
        // 9. One commit.
        m_accounts = accounts;
        // No wait falls between these assignments, so a rebuild() can't show the accounts of one
        // state with the screen of another.
        m_selectedAccountId = selected;
        m_hasVault = present;
        m_hasPendingRegistration = pending;
        m_screen = present ? ZarnAuthScreen::login : ZarnAuthScreen::welcome;
        m_loading = false;
    } catch (...) {
        if (!self)
            co_return;
        // Loading must end here as well, or the gate would stay on its loading page and the
        // message would not be seen.
        m_error = QStringLiteral("Güvenli depolama açılamadı. Bu cihazda destek kontrolü gerekli.");
        m_loading = false;
    }
    rebuild();
}

// ---------------------------------------------------------------- throttle

QCoro::Task<void> VaultGateController::loadThrottle()
{
    QPointer<VaultGateController> self(this);
    try {
        auto loading = LoginThrottle::load(m_services.store);
        LoginThrottle loaded = co_await std::move(loading);
        if (!self)
            co_return;
        m_throttle = loaded;
    } catch (...) {
        // Unreadable: start fresh (a corrupt record already comes back fresh).
        if (!self)
            co_return;
    }
    // Also reached after a failed read. A block that was restored from storage gets its timers
    // here and goes on counting down after a restart.
    refreshAfterCooldown();
}

void VaultGateController::saveThrottle()
{
    // Throttle and store are passed by value, so the write holds the state of this moment and
    // doesn't need the controller to stay alive. If it fails, the throttle in memory still
    // applies.
    auto save = [](LoginThrottle throttle, SecureKeyValueStore store) -> QCoro::Task<void> {
        try {
            co_await throttle.save(store);
        } catch (...) {
        }
    }(m_throttle, m_services.store);
    zarnStartDetached(std::move(save), QStringLiteral("login throttle save"));
}

// failure() has to come first: both the saved record and the timers are taken from the state it
// leaves.
void VaultGateController::recordFailure()
{
    m_throttle.failure();
    saveThrottle();
    refreshAfterCooldown();
}

void VaultGateController::noteSecurityEvent(const QString &accountId, ZarnSecurityEventType type, const QString &title,
                                            const QString &summary)
{
    // An event without an account has no history to go into and is dropped. That covers the empty
    // id localAccountIdFor() gives for an unknown name.
    if (accountId.trimmed().isEmpty())
        return;
    // Events are queued and written one at a time, in the order they were noted. While a drain is
    // running it picks up new entries itself, so a second one isn't started.
    m_securityEvents.append({accountId, type, title, summary});
    if (!m_securityEventsDraining)
        zarnStartDetached(drainSecurityEvents(), QStringLiteral("security history"));
}

QCoro::Task<void> VaultGateController::drainSecurityEvents()
{
    QPointer<VaultGateController> self(this);
    // A QCoro task runs at once up to its first real wait, so the flag is already set when
    // noteSecurityEvent() returns and an event noted right after it only joins the queue.
    m_securityEventsDraining = true;
    // A copy, so the function object outlives the controller if that is destroyed during a write.
    // The loop tests self before it touches the queue again.
    const auto record = m_services.recordSecurityEvent;
    while (self && !m_securityEvents.isEmpty()) {
        const PendingSecurityEvent next = m_securityEvents.takeFirst();
        try {
            auto writing = record(next.accountId, next.type, next.title, next.summary);
            co_await std::move(writing);
        } catch (...) {
            // The history is a record, not a gate: a failed write blocks nothing.
        }
    }
    if (self)
        m_securityEventsDraining = false;
}

void VaultGateController::noteSignIn(const QString &accountId)
{
    noteSecurityEvent(accountId, ZarnSecurityEventType::loginSuccess, kSignedInTitle, kSessionSummary);
}

// Call it after recordFailure(), as approve() does: the summary quotes the failure count, and the
// second event depends on a block which that failure may have started.
void VaultGateController::noteFailedPassword(const QString &accountId)
{
    noteSecurityEvent(accountId, ZarnSecurityEventType::loginFailed, kFailedTitle, kFailedSummary.arg(m_throttle.failures));
    if (m_throttle.blocked())
        noteSecurityEvent(accountId, ZarnSecurityEventType::signInBlocked, kBlockedTitle);
}

// Names are compared trimmed and without regard to case, so " Demo " finds "demo". The first match
// wins; blank input or an unknown name gives an empty id.
QString VaultGateController::localAccountIdFor(const QString &username) const
{
    const QString typed = username.trimmed();
    if (typed.isEmpty())
        return {};
    for (const auto &a : m_accounts)
        if (a.username.trimmed().compare(typed, Qt::CaseInsensitive) == 0)
            return a.accountId;
    return {};
}

void VaultGateController::recordSuccess()
{
    m_throttle.success();
    saveThrottle();
}

void VaultGateController::refreshAfterCooldown()
{
    // Both timers are cancelled before the remaining time is read, so an earlier block's timers
    // can't fire into a new one, and without a block none is left running.
    m_cooldownTimer.cancel();
    m_throttleTick.cancel();
    const auto left = m_throttle.remaining();
    if (left.count() <= 0)
        return;
    m_cooldownTimer.start(left + kCooldownSlack);
    // The next moment the whole seconds shown change; the last one is the block's end,
    // which the cooldown rebuild answers.
    const std::chrono::milliseconds next(left.count() % 1000 + 1);
    // With 4300 ms left the tick comes after 301 ms, at 3999 ms. With 300 ms left it would also be
    // 301 ms, which is past the end, so no tick is started.
    if (next < left)
        m_throttleTick.start(next);
}

void VaultGateController::showThrottleError(bool wrongCredentials)
{
    m_throttleErrorWrongCredentials = wrongCredentials;
    m_error = wrongCredentials ? m_throttle.wrongCredentialsMessage() : m_throttle.message();
    // A copy is kept only while a block is running. Without one it stays empty, and throttleTick()
    // then leaves the message alone because it has no countdown to update.
    m_throttleError = m_throttle.blocked() ? m_error : QString();
}

void VaultGateController::throttleTick()
{
    // Only the text the block put there: a later error stays as it is.
    if (!m_throttleError.isEmpty() && m_error == m_throttleError) {
        // During the block the text is made again with the new remaining time, in the same variant
        // as before; once the block is over it is removed.
        if (m_throttle.blocked()) {
            showThrottleError(m_throttleErrorWrongCredentials);
        } else {
            m_error.clear();
            m_throttleError.clear();
        }
    }
    // The tick timer is armed one step at a time, so each tick sets up the next. If one is already
    // waiting it is left as it is.
    if (m_throttle.blocked() && !m_throttleTick.isActive()) {
        const auto left = m_throttle.remaining();
        const std::chrono::milliseconds next(left.count() % 1000 + 1);
        if (next < left)
            m_throttleTick.start(next);
    }
    rebuild();
}

// ---------------------------------------------------------------- timers and lock

bool VaultGateController::sessionActive() const
{
    // All four must hold: unlocked, in the foreground, a session started, and less than kSession
    // gone by. At exactly kSession the session is over.
    return m_unlocked && m_inForeground && m_sessionStartedAt && nowMs() - *m_sessionStartedAt < kSession.count();
}

void VaultGateController::startSession()
{
    m_sessionStartedAt = nowMs();
    m_sessionTimer.start(kSession);
}

void VaultGateController::restartIdle()
{
    m_idleDeadline = nowMs() + kIdleLock.count();
    m_idleTimer.start(kIdleLock);
}

bool VaultGateController::deadlinePassed() const
{
    // Timers stand still while the machine sleeps; the deadlines do not.
    const qint64 now = nowMs();
    // The idle deadline counts only in the foreground. In the background the time since
    // m_backgroundedAt decides instead, and lifecycleChanged() has cleared the idle deadline by
    // then.
    if (m_inForeground && m_idleDeadline && now >= *m_idleDeadline)
        return true;
    return m_backgroundedAt && now - *m_backgroundedAt >= kBackgroundLock.count();
}

bool VaultGateController::lockIfDeadlinePassed()
{
    if (!m_unlocked || !deadlinePassed())
        return false;
    // The reason has to be worked out before lock() runs, because lock() clears both deadlines.
    const bool idle = m_inForeground && m_idleDeadline && nowMs() >= *m_idleDeadline;
    lock(idle ? kIdleLockReason : sessionLockReason(ZarnSessionState::lockedBackgrounded));
    return true;
}

void VaultGateController::activity()
{
    if (!m_unlocked || !m_inForeground)
        return;
    // The deadline is tested before it is moved. After a sleep, the first key press would
    // otherwise extend an idle time that had already run out, and the wallet would stay open.
    if (lockIfDeadlinePassed())
        return;
    restartIdle();
}

void VaultGateController::lifecycleChanged(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Resumed: {
        m_inForeground = true;
        m_backgroundLockTimer.cancel();
        // The time away is measured here as well as by the timer, since the timer may not have run
        // while the machine slept. It must be read before m_backgroundedAt is reset.
        const bool longAway = m_backgroundedAt && nowMs() - *m_backgroundedAt >= kBackgroundLock.count();
        m_backgroundedAt.reset();
        if (m_unlocked && longAway) {
            lock(sessionLockReason(ZarnSessionState::lockedBackgrounded));
        } else if (m_unlocked) {
            // Back before the background limit: the idle clock starts again.
            m_idleDeadline.reset();
            restartIdle();
            // A return within the limit also asks whether the session was ended from another
            // device meanwhile; the wallet stays unlocked while that check is on its way.
            zarnStartDetached(heartbeatCheck(), QStringLiteral("vault gate heartbeat"));
        }
        break;
    }
    case AppLifecycleState::Inactive:
    case AppLifecycleState::Hidden:
    case AppLifecycleState::Paused:
        // Inactive, Hidden and Paused can follow one another. Only the first one counts, so the
        // time away starts at the first step out and isn't restarted by the next.
        if (!m_inForeground || !m_unlocked)
            break;
        m_inForeground = false;
        m_backgroundedAt = nowMs();
        // The idle limit gives way to the background limit here, so only one of the two can lock
        // the wallet at a time.
        m_idleTimer.cancel();
        m_idleDeadline.reset();
        m_backgroundLockTimer.start(kBackgroundLock);
        break;
    case AppLifecycleState::Detached:
        break;
    }
}

QCoro::Task<void> VaultGateController::heartbeatCheck()
{
    QPointer<VaultGateController> self(this);
    auto check = sessionGuard().validateAction(ZarnSingleDeviceAction::heartbeat);
    const auto result = co_await std::move(check);
    // The wallet may have been locked while the check was running. A late answer must not replace
    // that lock's reason or raise the generation again.
    if (!self || !m_unlocked || !result.revoked())
        co_return;
    const QString message = result.message().trimmed().isEmpty()
                                ? QStringLiteral("Hesabınıza başka bir cihazdan giriş yapıldığı için bu cihazdaki oturumunuz sonlandırıldı.")
                                : result.message();
    lock(message);
}

// An empty reason means the user asked for the lock: no error is shown and no event is written.
// The account id and m_unlocked are used for the history before the state below is reset.
void VaultGateController::lock(QString reason, QString note)
{
    // An approval still open is answered as a refusal (its generation no longer
    // matches); the user hears that nothing was sent.
    const bool approvalOpen = m_approvalDialogOpen;
    // A lock the user did not ask for belongs in the account's history.
    if (m_unlocked && !reason.trimmed().isEmpty())
        noteSecurityEvent(m_selectedAccountId, ZarnSecurityEventType::walletLocked, kLockedTitle, reason);
    VaultGateNotifiers::activeProfileSessionNotifier().set(std::nullopt);
    VaultGateNotifiers::syncedAccountStateNotifier().set(std::nullopt);
    m_unlockedNotifier.set(false);
    // Raised before locked() is emitted, so an approval that wakes up when its dialog is rejected
    // already finds a different generation.
    ++m_homeGeneration;
    m_idleTimer.cancel();
    m_backgroundLockTimer.cancel();
    m_sessionTimer.cancel();
    m_idleDeadline.reset();
    m_backgroundedAt.reset();
    m_sessionStartedAt.reset();
    // The typed password, its confirmation and the recovery words are dropped with the session,
    // and fieldsChanged() below lets the views follow.
    m_fields.password.clear();
    m_fields.confirm.clear();
    m_fields.mnemonic.clear();
    m_pendingRecoveryPhrase.reset();
    m_unlocked = false;
    m_screen = ZarnAuthScreen::login;
    m_error = reason;
    // One sentence a line, each looked up on its own by the screen.
    QStringList notes;
    if (approvalOpen)
        notes << kApprovalRefusedNote;
    if (!note.trimmed().isEmpty())
        notes << note.trimmed();
    // With an approval open and a note of "X", this is two lines: first that the approval was
    // refused, then "X". With neither it is empty.
    m_lockNote = notes.join(QLatin1Char('\n'));
    // The screens close the approval dialog and every page above the home.
    Q_EMIT locked();
    Q_EMIT fieldsChanged();
    rebuild();
}

// The caller must have set m_unlocked already: activity() returns at once without it, and the idle
// timer would not start.
void VaultGateController::unlockTail()
{
    m_lockNote.clear();
    m_unlockedNotifier.set(true);
    startSession();
    activity();
}

void VaultGateController::syncActiveAccountNotifiers(const QString &accountId)
{
    VaultGateNotifiers::activeAccountIdNotifier().set(accountId);
    // The name falls back to the initial one when the id isn't among the accounts, so the previous
    // account's name doesn't stay on show.
    QString name = QString::fromUtf8(VaultGateNotifiers::kInitialAccountName);
    for (const auto &a : m_accounts) {
        if (a.accountId == accountId) {
            name = a.username;
            break;
        }
    }
    VaultGateNotifiers::activeAccountNameNotifier().set(name);
}

// Navigation calls this with an empty text as its way to clear the error and redraw, so m_screen
// has to be set before the call.
void VaultGateController::setError(const QString &message)
{
    m_error = message;
    m_lockNote.clear();
    rebuild();
}

// Unlike setError({}) this doesn't redraw; the caller does that when its own changes are complete.
void VaultGateController::clearError()
{
    m_error.clear();
    m_lockNote.clear();
}

// The message is stored a second time beside the code, which records the error the detail belongs
// to when m_error later changes. No redraw happens here.
void VaultGateController::setCodedError(const QString &message, const QString &code)
{
    m_error = message;
    m_errorDetailFor = message;
    m_errorDetail = code;
}

// ---------------------------------------------------------------- navigation

void VaultGateController::goToLogin()
{
    m_screen = ZarnAuthScreen::login;
    setError({});
}

void VaultGateController::startFreshRegistration()
{
    // The old registration data is reset before the screen changes, and the epoch marks a new run.
    // resumeRegistration() does neither, so it goes on with what was there.
    if (m_services.resetForFreshRegistration)
        m_services.resetForFreshRegistration();
    ++m_registrationFlowEpoch;
    m_screen = ZarnAuthScreen::register_;
    setError({});
}

void VaultGateController::resumeRegistration()
{
    m_screen = ZarnAuthScreen::register_;
    setError({});
}

void VaultGateController::goToRecovery()
{
    m_screen = ZarnAuthScreen::recoverWallet;
    setError({});
}

void VaultGateController::goToForgotPassword()
{
    m_screen = ZarnAuthScreen::forgotPassword;
    setError({});
}

void VaultGateController::back()
{
    m_screen = m_hasVault ? ZarnAuthScreen::login : ZarnAuthScreen::welcome;
    setError({});
}

bool VaultGateController::escapeToStart()
{
    // False means there was nothing to leave, so the caller can treat the key in its own way; true
    // means back() has been called.
    if (m_unlocked || m_screen == ZarnAuthScreen::login || m_screen == ZarnAuthScreen::welcome)
        return false;
    back();
    return true;
}

// ---------------------------------------------------------------- approval

QCoro::Task<bool> VaultGateController::hasLocalRecord(QString accountId)
{
    auto list = m_services.vault.listAccounts();
    const auto accounts = co_await std::move(list);
    for (const auto &a : accounts) {
        if (a.accountId == accountId)
            co_return true;
    }
    // The default record can exist without being in the list, the same case load() allows for, so
    // it gets its own check.
    if (accountId == QLatin1String("default")) {
        auto exists = m_services.vault.exists();
        const bool found = co_await std::move(exists);
        co_return found;
    }
    co_return false;
}

QCoro::Task<bool> VaultGateController::approveByBiometrics(QString title, int generation)
{
    QPointer<VaultGateController> self(this);
    // Tested before the prompt and again after it, because a block, a lock or a move to the
    // background can happen while the prompt is open. The second test runs only once self is known
    // to be alive.
    auto holds = [this, generation] { return !m_throttle.blocked() && m_unlocked && m_inForeground && m_homeGeneration == generation; };
    if (!holds())
        co_return false;
    auto prompt = m_services.biometricGate->authenticate(VaultBiometricPurpose::securityAction,
                                                         QStringLiteral("ZARN X işlem onayı: ") + title);
    const auto result = co_await std::move(prompt);
    // If the approval dialog has closed in the meantime, a late fingerprint no longer counts, even
    // a verified one.
    if (!self || !m_approvalDialogOpen)
        co_return false;
    co_return result.verified && holds();
}

QCoro::Task<bool> VaultGateController::biometricApproval(QPointer<VaultGateController> self, QString title, int generation)
{
    // Takes the controller as a QPointer because the dialog may call this when the controller is
    // already gone; that answers as a refusal.
    if (!self)
        co_return false;
    auto step = self->approveByBiometrics(title, generation);
    const bool ok = co_await std::move(step);
    co_return ok;
}

QCoro::Task<bool> VaultGateController::approve(QString title, QString message)
{
    QPointer<VaultGateController> self(this);
    // One approval at a time: a second request is refused rather than queued. Without a dialog
    // function nobody can be asked, which is a refusal too.
    if (!m_unlocked || m_approvalDialogOpen || !m_inForeground || !approvalDialog)
        co_return false;
    // A laptop that slept past a deadline is locked before anything is approved.
    if (lockIfDeadlinePassed())
        co_return false;

    m_approvalDialogOpen = true;
    const int generation = m_homeGeneration;
    // Asking for an approval restarts the idle time, so the user gets the full limit to read and
    // answer.
    activity();
    const bool sessionWasActive = sessionActive();
    // Clears the flag on each way out below, including an exception from the vault; a flag left
    // set would refuse later approvals.
    struct Reset {
        QPointer<VaultGateController> c;
        ~Reset()
        {
            if (c)
                c->m_approvalDialogOpen = false;
        }
    } reset{self};

    ZarnApprovalDialogRequest request;
    request.title = title;
    request.message = message;
    request.sessionActive = sessionWasActive;
    request.biometricOffered = m_biometricAvailable;
    // During a block biometrics stay offered but not enabled, so the two flags can differ.
    request.biometricEnabled = m_biometricAvailable && !m_throttle.blocked();
    // A plain lambda: the step is a coroutine of its own with its values copied in.
    request.approveWithBiometrics = [self, title, generation] { return biometricApproval(self, title, generation); };
    auto shown = approvalDialog(request);
    const ZarnApprovalDialogResult answer = co_await std::move(shown);
    if (!self)
        co_return false;
    // The unlocked flag alone isn't enough. If the dialog opened at generation 3 and the wallet
    // was locked and opened again, it is unlocked once more but at generation 4, and the old
    // answer is refused.
    auto stillValid = [&] { return m_unlocked && m_inForeground && m_homeGeneration == generation; };
    if (!answer.accepted || !stillValid())
        co_return false;

    if (answer.biometric) {
        if (m_throttle.blocked())
            co_return false;
        recordSuccess();
        startSession();
        activity();
        co_return stillValid();
    }
    // In an active session accepting is enough and no password is read. If the session ran out
    // while the dialog was open, the answer is a refusal, as the user wasn't asked for a password.
    if (sessionWasActive)
        co_return sessionActive();

    // An empty password is refused before the vault is asked and isn't counted as a failed
    // attempt.
    if (m_throttle.blocked() || answer.password.isEmpty())
        co_return false;
    // An account signed in through the relay alone has no local record to check the
    // password against: refuse without counting a failure.
    auto localCheck = hasLocalRecord(m_selectedAccountId);
    const bool local = co_await std::move(localCheck);
    if (!self)
        co_return false;
    if (!local) {
        if (notice)
            notice(QStringLiteral("Bu hesabın bu cihazda yerel kasası yok. Onay için yeniden giriş yapın."));
        co_return false;
    }
    std::optional<QString> phrase;
    // The default record is opened by password alone, the others by account id. The phrase that
    // comes back serves only as proof that the password was right.
    if (m_selectedAccountId == QLatin1String("default")) {
        auto check = m_services.vault.unlock(answer.password);
        phrase = co_await std::move(check);
    } else {
        auto check = m_services.vault.unlockAccount(m_selectedAccountId, answer.password);
        phrase = co_await std::move(check);
    }
    if (!self)
        co_return false;
    const bool correct = phrase.has_value();
    if (correct) {
        recordSuccess();
        // A correct password starts a new session, so approvals within the next kSession need only
        // be accepted.
        startSession();
        activity();
    } else {
        recordFailure();
        noteFailedPassword(m_selectedAccountId);
        if (notice)
            notice(QStringLiteral("Şifre yanlış. İşlem iptal edildi."));
    }
    // Checking the password takes a wait of its own. If the wallet was locked during it, even a
    // correct password doesn't approve the request.
    co_return correct && stillValid();
}

} // namespace zarn
