// The password sign-in, the authenticator prompt and the biometric unlock of the
// vault gate.
#include "signin/vault_gate_controller.h"

#include "frame/l10n/locale.h"
#include "frame/tasks/async_errors.h"
#include "signin/bounded_step.h"
#include "signin/vault_gate_notifiers.h"

#include <QRegularExpression>

namespace zarn {
namespace {

// Compared with the verifier's error as well as with the login check's message, and used in place
// of an error that is missing or empty.
const QString kOffline = QStringLiteral("SYNC_SERVER_OFFLINE");
// A relay request ran out of its time (the relay's own refusals carry other codes).
const QString kTimedOut = QStringLiteral("SYNC_SERVER_TIMEOUT");

QString storageErrorText()
{
    return ZarnLocale::instance().text(QStringLiteral("storage_error"),
                                       QStringLiteral("Güvenli depolama (Keystore) erişim hatası. Kurtarma kelimeleriniz güvendedir; "
                                                      "tekrar deneyin veya kurtarma ile giriş yapın."));
}

// Every error that reaches the sign-in steps comes from the store: the relay calls
// answer results (a time-out becomes an answer), they do not throw.
QString signInErrorText() { return storageErrorText(); }

// Turns the reconciliation into a task without a result, for the detached start. The task is taken
// by value so that this coroutine owns it until it ends.
QCoro::Task<void> awaitIgnoring(QCoro::Task<ZarnLegacyReconciliation> task)
{
    auto r = co_await std::move(task);
    (void)r;
}

} // namespace

QString VaultGateController::serverUnreachableText()
{
    return QStringLiteral("Yetkili hesap sunucusuna ulaşılamadı. Ağ bağlantınızı kontrol edip tekrar deneyin.");
}

QString VaultGateController::serverTimedOutText()
{
    return QStringLiteral("Yetkili hesap sunucusuna ulaşılamadı (zaman aşımı). Ağ bağlantınızı kontrol edip tekrar deneyin.");
}

// The order decides the text. A replayed code gets its fixed advice even if the relay sent a
// message; otherwise a message that is not blank wins; only then do the time-out and unreachable
// codes choose a text, with a general one last.
QString VaultGateController::formatSessionEstablishError(const ZarnSingleDeviceSessionCheckResult &result)
{
    if (result.code() == QLatin1String("TOTP_REPLAY_BLOCKED"))
        return QStringLiteral("Bu 6 haneli Authenticator kodu zaten kullanıldı. Uygulamanızdaki yeni 6 haneli kodu bekleyip tekrar deneyin.");
    if (!result.message().trimmed().isEmpty())
        return result.message().trimmed();
    if (result.code() == QLatin1String("SESSION_SERVER_TIMEOUT"))
        return serverTimedOutText();
    if (result.code() == QLatin1String("SESSION_SERVER_UNREACHABLE"))
        return serverUnreachableText();
    return QStringLiteral("Yetkili HTTPS sunucusuyla aktif oturum kurulamadı. Ağ bağlantınızı kontrol edip tekrar deneyin.");
}

// Returns either a code or an error text. Nothing but locals is used after the await, so unlike
// its neighbours it needs no guard on the controller's lifetime.
QCoro::Task<VaultGateController::TotpSubmit> VaultGateController::submitTotpCode(QString accountId, QString typed)
{
    TotpSubmit out;
    QString digits = typed;
    // Everything but ASCII digits is dropped before counting, so "123 456" is verified as
    // "123456", while "12345" is refused without asking the engine.
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    if (digits.size() != 6) {
        out.error = QStringLiteral("Geçerli 6 haneli sayısal kimlik doğrulama uygulaması (TOTP) kodu girin.");
        co_return out;
    }
    try {
        auto verify = m_services.totpEngine->verifyCode(accountId, digits);
        const ZarnTotpVerifyResult result = co_await std::move(verify);
        if (result.ok)
            out.code = digits;
        else
            out.error = result.message;
    } catch (...) {
        out.error = QStringLiteral("Authenticator doğrulama sırasında geçici depolama hatası oluştu. Lütfen tekrar deneyin.");
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> VaultGateController::promptAuthenticator(QString accountId, QString displayName)
{
    // With no prompt attached the answer is "no code", which requireAuthenticatorCode() turns into
    // its error; the sign-in stops rather than going on without the second factor.
    if (!totpPrompt)
        co_return std::nullopt;
    auto prompt = totpPrompt(accountId, displayName);
    auto code = co_await std::move(prompt);
    co_return code;
}

// A missing code leaves the given text in m_error, without a rebuild; unlock() or
// verifyBiometricUnlockStep() redraws when the steps return. A code can come back after the
// controller is gone, so callers test their own pointer as well as the code.
QCoro::Task<std::optional<QString>> VaultGateController::requireAuthenticatorCode(QString accountId, QString displayName,
                                                                                 QString missing)
{
    QPointer<VaultGateController> self(this);
    auto prompt = promptAuthenticator(accountId, displayName);
    auto code = co_await std::move(prompt);
    if (self && !code)
        m_error = missing;
    co_return code;
}

QCoro::Task<ZarnSingleDeviceSessionCheckResult> VaultGateController::establishSession(QString key, std::optional<QString> verifier,
                                                                                      std::optional<QString> code)
{
    auto establish = sessionGuard().establishAfterPasswordAndTotp(key, verifier, code);
    auto result = co_await boundedStep(std::move(establish), kSessionLimit);
    // No result within kSessionLimit becomes an ordinary refusal, so finishPasswordSignIn()
    // handles a time-out in the same branch as a relay's no.
    if (!result)
        co_return ZarnSingleDeviceSessionCheckResult::refused(QStringLiteral("SESSION_SERVER_TIMEOUT"));
    ZarnSingleDeviceSessionCheckResult out = *result;
    co_return out;
}

// Each relay request has its own limit; the key stretching between them has none, so
// a slow or busy machine gets the answer a fast one gets.
QCoro::Task<ZarnRemoteVerifier> VaultGateController::deriveVerifier(QString password, QString key)
{
    auto derive = syncClient().derivePasswordVerifierForRemoteAccount(password, key);
    ZarnRemoteVerifier out = co_await std::move(derive);
    // Splits a time-out from a plain connection failure, which share one code: SYNC_SERVER_OFFLINE
    // with timedOut set becomes SYNC_SERVER_TIMEOUT, and without it stays as it is. localSignIn()
    // picks its wording by this.
    if (!out.ok && out.timedOut && out.error.value_or(QString()) == kOffline)
        out.error = kTimedOut;
    co_return out;
}

// Runs beside the sign-in, which neither waits for it nor sees its result. The biometric path
// passes no password because it has none to vouch for.
void VaultGateController::startReconciliation(QString accountId, QString phrase, QString name, std::optional<QString> password)
{
    auto reconcile = syncClient().reconcileLegacyLocalAccount(accountId, phrase, name, password);
    zarnStartDetached(awaitIgnoring(std::move(reconcile)), QStringLiteral("legacy account reconciliation"));
}

// ---------------------------------------------------------------- password sign-in

QCoro::Task<void> VaultGateController::unlock()
{
    if (m_busy)
        co_return;
    // Tested before the vault or the relay sees the password, so a blocked user cannot go on
    // guessing through either of them.
    if (m_throttle.blocked()) {
        showThrottleError(false);
        rebuild();
        co_return;
    }
    QPointer<VaultGateController> self(this);
    // Held over the whole chain of steps below. localSignIn(), relayOnlySignIn() and
    // finishPasswordSignIn() return early with only an error set; clearing the flag and the last
    // rebuild are done here for all of them.
    m_busy = true;
    clearError();
    rebuild();
    const QString username = m_fields.username.trimmed();
    const QString password = m_fields.password;
    try {
        std::optional<VaultUnlockedAccount> local;
        bool localError = false;
        // A handler cannot contain co_await, so the failure is carried out of it as a flag. A
        // store that throws does not end the sign-in: the relay is still tried, and the flag only
        // changes the wording when that is unreachable too.
        try {
            auto attempt = m_services.vault.unlockByUsername(password, username);
            local = co_await std::move(attempt);
        } catch (...) {
            localError = true;
        }
        if (!self)
            co_return;
        // An empty result covers a wrong password, a username this device does not know and a
        // store error alike; the relay settles which it is.
        if (local) {
            auto step = localSignIn(*local, password);
            co_await std::move(step);
        } else {
            auto step = relayOnlySignIn(username, password, localError);
            co_await std::move(step);
        }
    } catch (...) {
        if (!self)
            co_return;
        // An exception from any step's await ends up here, which is why the steps let some store
        // calls throw.
        m_error = signInErrorText();
    }
    if (!self)
        co_return;
    m_busy = false;
    rebuild();
}

QCoro::Task<void> VaultGateController::relayOnlySignIn(QString username, QString password, bool localError)
{
    QPointer<VaultGateController> self(this);
    // Bounded by the limits of its requests, not as a whole: a whole bound would also
    // count the key stretching, and a slow machine would read a wrong password as a
    // relay that timed out.
    auto verify = syncClient().verifyCrossDeviceLogin(password, username);
    const ZarnCrossDeviceLoginVerificationResult check = co_await std::move(verify);
    if (!self)
        co_return;
    const QString message = check.message.value_or(QString());
    const QString unreachable = check.timedOut ? serverTimedOutText() : serverUnreachableText();
    // An ok answer without an account record is handled as a failure, since everything below is
    // built from the record.
    if (!check.ok || !check.account) {
        // No relay answered: nothing was checked, so nothing counts as a wrong password,
        // whatever accounts this device holds.
        if (localError && message == kOffline) {
            setCodedError(QStringLiteral("Cihaz güvenli depolama erişim hatası ve yetkili sunucuya ulaşılamadı. Bağlantınızı kontrol edip "
                                         "tekrar deneyin veya 24 kurtarma kelimenizle hesabınızı kurtarın."),
                          kOffline);
        } else if (message == kOffline) {
            setCodedError(unreachable, kOffline);
        } else {
            // Reached for any message other than kOffline: the attempt then counts towards the
            // throttle and is noted against the local account. A relay that could not be reached
            // adds nothing to the count.
            recordFailure();
            noteFailedPassword(localAccountIdFor(username));
            showThrottleError(true);
        }
        co_return;
    }
    const ZarnCrossDeviceAccountRecord record = *check.account;

    // Looks for a local account under the username the relay returned. A failed lookup is treated
    // as no match, and the sign-in goes on with the relay's own id.
    std::optional<VaultAccountMeta> match;
    try {
        auto find = m_services.vault.findAccountByUsername(record.username);
        match = co_await std::move(find);
    } catch (...) {
        match.reset();
    }
    if (!self)
        co_return;
    // The device's id wins over the relay's. With a local "L1" and a relay "R7" for the same
    // username, the authenticator secret, the selection and the notifiers all use "L1"; with no
    // match, or a blank local id, they use "R7".
    const QString accountId = match && !match->accountId.trimmed().isEmpty() ? match->accountId : record.accountId;

    std::optional<QString> code;
    const QString secret = check.totpSecretBase32.value_or(QString());
    // The secret has to be stored under accountId before the prompt opens, because
    // submitTotpCode() checks typed codes through the same engine and id. If storing fails, the
    // sign-in ends here. Without a secret, no code is asked for and the session is requested
    // without one.
    if (!secret.isEmpty()) {
        try {
            auto import = m_services.totpEngine->importConfirmedSecret(accountId, secret);
            co_await std::move(import);
        } catch (...) {
            if (self)
                m_error = QStringLiteral("Kimlik doğrulama uygulaması (TOTP) gizli anahtarı güvenli depolamaya kaydedilemedi. Lütfen tekrar deneyin.");
            co_return;
        }
        if (!self)
            co_return;
        auto prompt = requireAuthenticatorCode(accountId, record.username, QStringLiteral("Kimlik doğrulama uygulaması (TOTP) doğrulaması tamamlanmadı."));
        code = co_await std::move(prompt);
        if (!self || !code)
            co_return;
    }

    QList<VaultAccountMeta> reloaded = m_accounts;
    // A throw from making the account active is not caught here and ends in unlock() as a storage
    // error. The listing after it may fail quietly, leaving the accounts already loaded.
    if (match) {
        auto setActive = m_services.vault.setActiveAccountId(match->accountId);
        co_await std::move(setActive);
        if (!self)
            co_return;
    }
    try {
        auto list = m_services.vault.listAccounts();
        reloaded = co_await std::move(list);
    } catch (...) {
    }
    if (!self)
        co_return;

    // The relay session is keyed by username, or by account id when the username is blank.
    // localSignIn() forms its key by the same rule.
    const QString key = record.username.trimmed().isEmpty() ? record.accountId : record.username.trimmed();
    RelaySignInResult learnt;
    learnt.record = record;
    learnt.accounts = reloaded;
    auto finishing = finishPasswordSignIn(key, check.passwordVerifierB64, code, accountId, std::move(learnt));
    co_await std::move(finishing);
}

// The vault has already accepted the password here, but the relay still has to confirm it before
// anything opens. Both arguments are taken by value because they are used again after several
// awaits.
QCoro::Task<void> VaultGateController::localSignIn(VaultUnlockedAccount local, QString password)
{
    QPointer<VaultGateController> self(this);
    const VaultAccountMeta account = local.account;
    const QString key = account.username.trimmed().isEmpty() ? account.accountId : account.username.trimmed();
    // The relay first (a read): one that does not answer is said before any code is asked for.
    auto first = deriveVerifier(password, key);
    ZarnRemoteVerifier verifier = co_await std::move(first);
    if (!self)
        co_return;
    // The one refusal that does not stop the sign-in: the account exists only on this device and
    // is registered further down, after the authenticator check.
    const bool unknownToRelay = !verifier.ok && verifier.error.value_or(QString()) == QLatin1String("ACCOUNT_NOT_FOUND");
    // Returns true when the sign-in must stop, with the error already set. An ok answer with an
    // empty verifier is refused too. SYNC_SERVER_TIMEOUT gets the time-out text but is reported as
    // SYNC_SERVER_OFFLINE, so the code seen outside stays the same for both.
    const auto refuseUnverified = [this](const ZarnRemoteVerifier &v) {
        if (v.ok && !v.passwordVerifierB64.value_or(QString()).isEmpty())
            return false;
        const QString code = v.error.value_or(QString()).isEmpty() ? kOffline : *v.error;
        const QString text = code == kOffline     ? serverUnreachableText()
                             : code == kTimedOut ? serverTimedOutText()
                                                 : QStringLiteral("Yetkili HTTPS sunucusuyla oturum doğrulaması kurulamadı. Ağ bağlantınızı "
                                                                  "kontrol edip tekrar deneyin.");
        setCodedError(text, code == kTimedOut ? kOffline : code);
        return true;
    };
    if (!unknownToRelay && refuseUnverified(verifier))
        co_return;

    std::optional<QString> code;
    auto enrolled = m_services.totpEngine->isEnrolledAndConfirmed(account.accountId);
    const bool hasAuthenticator = co_await std::move(enrolled);
    if (!self)
        co_return;
    if (hasAuthenticator) {
        auto prompt = requireAuthenticatorCode(account.accountId, account.username,
                                               QStringLiteral("Kimlik doğrulama uygulaması (TOTP) doğrulaması tamamlanmadı."));
        code = co_await std::move(prompt);
        if (!self || !code)
            co_return;
    }

    // Both factors given: with biometric unlock chosen for the account, its envelope follows the phrase.
    try {
        auto choiceTask = m_services.biometricChoice(account.accountId);
        const ZarnBiometricChoice choice = co_await std::move(choiceTask);
        // All three must hold: a stored choice, no demand for the password each time, and some
        // biometric use switched on. Errors in this block are swallowed, since upkeep of the
        // envelope must not cost the user a valid password sign-in.
        if (self && choice.stored && !choice.requiresPassword && choice.anyEnabled) {
            auto refresh = m_services.vault.refreshBiometricEnvelopeAfterPasswordUnlock(account.accountId, local.phrase);
            co_await std::move(refresh);
        }
    } catch (...) {
    }
    if (!self)
        co_return;

    if (unknownToRelay) {
        // Unknown to the relay: register the local account and wait for it.
        // Its requests have their limits; the proof and the stretching between them must
        // finish before the verifier is asked for again.
        auto reconcile = syncClient().reconcileLegacyLocalAccount(account.accountId, local.phrase, key, password);
        const ZarnLegacyReconciliation reconciled = co_await std::move(reconcile);
        (void)reconciled;
        if (!self)
            co_return;
        // The registration's own result is ignored; this second request is the test.
        // ACCOUNT_NOT_FOUND gets no exception this time, so an account the relay still does not
        // know is refused.
        auto second = deriveVerifier(password, key);
        verifier = co_await std::move(second);
        if (!self)
            co_return;
        if (refuseUnverified(verifier))
            co_return;
    } else {
        // The relay already knows the account and its verifier is in hand, so the session need not
        // wait for this.
        startReconciliation(account.accountId, local.phrase, key, password);
    }

    // No relay result is passed, which leaves m_accounts and the synced record as they were.
    auto finishing = finishPasswordSignIn(key, verifier.passwordVerifierB64.value_or(QString()), code, account.accountId, std::nullopt);
    co_await std::move(finishing);
}

// Both password paths end here. Nothing is marked unlocked until the session is granted, so a
// correct password and code alone do not open the gate.
QCoro::Task<void> VaultGateController::finishPasswordSignIn(QString key, std::optional<QString> verifier, std::optional<QString> code,
                                                            QString accountId, std::optional<RelaySignInResult> relay)
{
    QPointer<VaultGateController> self(this);
    auto establish = establishSession(key, verifier, code);
    const auto session = co_await std::move(establish);
    if (!self)
        co_return;
    // A refused session returns before recordSuccess() and the clearing of the password field. It
    // does not count as a failed password either, because the password was already accepted.
    if (!session.mayProceed()) {
        setCodedError(formatSessionEstablishError(session), session.code());
        co_return;
    }
    recordSuccess();
    noteSignIn(accountId);
    m_fields.password.clear();
    Q_EMIT fieldsChanged();
    VaultGateNotifiers::activeProfileSessionNotifier().set(std::nullopt);
    // Only a relay-only sign-in brings a record and a reloaded account list; both are put in place
    // before the account is selected and announced.
    if (relay) {
        VaultGateNotifiers::syncedAccountStateNotifier().set(relay->record);
        m_accounts = relay->accounts;
    }
    m_selectedAccountId = accountId;
    syncActiveAccountNotifiers(accountId);
    if (relay)
        m_hasVault = true;
    // The unlocked state is set after the fields and notifiers, so the rebuild shows the new
    // account, and unlockTail() runs last on finished state.
    m_unlocked = true;
    m_screen = ZarnAuthScreen::login;
    rebuild();
    unlockTail();
}

// ---------------------------------------------------------------- biometric unlock

QCoro::Task<void> VaultGateController::verifyBiometricUnlockStep()
{
    if (m_busy || m_throttle.blocked())
        co_return;
    if (!m_hasVault) {
        setError(QStringLiteral("Bu cihazda parmak izi ile eşleştirilmiş yerel kasa henüz yok. Bir kez kullanıcı adı ve şifrenizle "
                                "giriş yaparak parmak izini etkinleştirin."));
        co_return;
    }
    QPointer<VaultGateController> self(this);
    m_busy = true;
    clearError();
    rebuild();
    // Becomes true when the fingerprint was accepted but the vault returned no phrase for the
    // account.
    bool runPassword = false;
    try {
        auto steps = biometricSteps();
        runPassword = co_await std::move(steps);
        if (!self)
            co_return;
        if (runPassword)
            m_error = QStringLiteral("Biyometri doğrulandı ancak bu kasa henüz biyometrik anahtarla eşleştirilmedi. Bir kez kasa şifrenizle "
                                     "giriş yapın.");
    } catch (...) {
        if (!self)
            co_return;
        m_error = QStringLiteral("Biyometrik kasa açma sırasında güvenli depolama hatası. Kasa şifresiyle devam edin.");
    }
    // Must be cleared before unlock() is called below, which returns at once while the flag is
    // set.
    m_busy = false;
    rebuild();
    // With a password already typed, the ordinary sign-in follows directly, with its throttle
    // check and relay session. With an empty field, the message asking for the password stays on
    // screen.
    if (runPassword && !m_fields.password.isEmpty()) {
        auto password = unlock();
        co_await std::move(password);
    }
}

// False means the attempt is over, either unlocked or refused with m_error set; true asks the
// caller to fall back to the typed password. The order is fingerprint, account, relay session, the
// account's own setting, second factor, and only then the vault. The caller owns m_busy and the
// handling of exceptions.
QCoro::Task<bool> VaultGateController::biometricSteps()
{
    QPointer<VaultGateController> self(this);
    auto prompt = m_services.biometricGate->authenticate(VaultBiometricPurpose::login);
    const VaultBiometricResult verified = co_await std::move(prompt);
    if (!self)
        co_return false;
    if (!verified.verified) {
        m_error = QStringLiteral("Biyometrik doğrulama tamamlanamadı (") + verified.code +
                  QStringLiteral("). Kasa kilitli kaldı; güvenli kasa şifresiyle devam edebilirsiniz.");
        co_return false;
    }

    // Account choice: a shared fingerprint must not pick among several accounts.
    const QString typed = m_fields.username.trimmed();
    QString accountId;
    // Asked only after the fingerprint has passed; one listed account, or a typed username, is
    // enough to go on.
    if (m_accounts.size() >= 2 && typed.isEmpty()) {
        m_error = QStringLiteral("Bu cihazda birden fazla hesap kayıtlı. Hesap izolasyonu için önce kullanıcı adınızı yazın veya şifrenizle "
                                 "giriş yapın.");
        co_return false;
    }
    auto listed = [this](const QString &id) {
        for (const auto &a : m_accounts)
            if (a.accountId == id)
                return true;
        return false;
    };
    if (!typed.isEmpty()) {
        auto find = m_services.vault.findAccountByUsername(typed);
        const auto found = co_await std::move(find);
        if (!self)
            co_return false;
        if (!found) {
            m_error = QStringLiteral("Girilen kullanıcı adına ait yerel biyometrik kasa bulunamadı. Şifrenizle giriş yapın.");
            co_return false;
        }
        accountId = found->accountId;
    } else {
        // The vault's active account is used if it is listed, otherwise the selection, otherwise
        // the first listed account. With only A listed, active "B" and selected "Z", the result is
        // A. With nothing listed, the selection stands.
        accountId = m_selectedAccountId;
        auto activeTask = m_services.vault.getActiveAccountId();
        const QString active = co_await std::move(activeTask);
        if (!self)
            co_return false;
        if (!active.trimmed().isEmpty() && listed(active))
            accountId = active;
        else if (!m_accounts.isEmpty() && !listed(accountId))
            accountId = m_accounts.first().accountId;
        auto enrolledTask = m_services.vault.isBiometricEnrolledForAccount(accountId);
        const bool enrolled = co_await std::move(enrolledTask);
        if (!self)
            co_return false;
        // The chosen account has no enrolment, so the vault is asked for the single one that has.
        // If it names none, the choice stays and the later steps decide.
        if (!enrolled) {
            auto singleTask = m_services.vault.findSingleBiometricEnrolledAccountId();
            const auto single = co_await std::move(singleTask);
            if (!self)
                co_return false;
            if (single)
                accountId = *single;
        }
    }

    QString listedName;
    for (const auto &a : m_accounts) {
        if (a.accountId == accountId && !a.username.trimmed().isEmpty()) {
            listedName = a.username.trimmed();
            break;
        }
    }
    // Prefers the listed username, then the typed one, then the account id, so the session is
    // looked up under the name the password sign-in used whenever the account is listed with one.
    const QString key = !listedName.isEmpty() ? listedName : (!typed.isEmpty() ? typed : accountId.trimmed());
    if (!key.isEmpty()) {
        auto validate = sessionGuard().validateBiometricUnlockForAccount(key);
        const auto session = co_await std::move(validate);
        if (!self)
            co_return false;
        // The session must be allowed, active and not revoked, and the guard must not block
        // biometrics for this key; failing one of these is enough to refuse. The text is the
        // session's own message, else the last revocation notice, else the fixed one.
        if (!(session.allowed() && session.active() && !session.revoked()) || sessionGuard().isBiometricBlockedForAccount(key)) {
            QString message = session.message();
            if (message.isEmpty())
                message = sessionGuard().lastRevocationNotice().value_or(QString());
            if (message.isEmpty())
                message = QStringLiteral("Sunucu oturumu doğrulanamadığı için biyometrik giriş engellendi. Lütfen şifre ve TOTP ile yeniden "
                                         "giriş yapın.");
            m_error = message;
            co_return false;
        }
    }

    auto choiceTask = m_services.biometricChoice(accountId);
    const ZarnBiometricChoice choice = co_await std::move(choiceTask);
    if (!self)
        co_return false;
    // The setting is read for the account finally chosen, so one account's fingerprint choice is
    // not applied to another.
    if (choice.switchedOff()) {
        m_error = QStringLiteral("Bu hesap için parmak iziyle giriş kapalı. Şifrenizle giriş yapın.");
        co_return false;
    }

    bool multi = m_accounts.size() >= 2;
    // Two listed accounts already settle it. A shorter list is checked against the vault, which
    // may still report a device with several accounts.
    if (!multi) {
        auto multiTask = m_services.vault.isMultiAccountDevice();
        multi = co_await std::move(multiTask);
        if (!self)
            co_return false;
    }
    const QString displayName = !listedName.isEmpty() ? listedName : typed;
    bool secondFactor = false;
    auto totpTask = m_services.totpEngine->isEnrolledAndConfirmed(accountId);
    const bool hasAuthenticator = co_await std::move(totpTask);
    if (!self)
        co_return false;
    // With several accounts the fingerprint alone is not enough: no authenticator means refusal,
    // and otherwise a code is required. With one account, a code is asked for only if that account
    // is enrolled for biometrics and has an authenticator.
    if (multi) {
        if (!hasAuthenticator) {
            m_error = QStringLiteral("Çoklu hesaplı cihazda ortak parmak izi tek başına kasa açamaz. Hesabınıza özgü şifre ile giriş yapın.");
            co_return false;
        }
        auto promptTask = requireAuthenticatorCode(accountId, displayName,
                                                   QStringLiteral("Çoklu hesap izolasyonu için kimlik doğrulama uygulaması (TOTP) doğrulaması zorunludur."));
        const auto code = co_await std::move(promptTask);
        if (!self || !code)
            co_return false;
        secondFactor = true;
    } else {
        auto enrolledTask = m_services.vault.isBiometricEnrolledForAccount(accountId);
        const bool enrolled = co_await std::move(enrolledTask);
        if (!self)
            co_return false;
        if (enrolled && hasAuthenticator) {
            const QString name = displayName.isEmpty() ? VaultGateNotifiers::activeAccountNameNotifier().value() : displayName;
            auto promptTask = requireAuthenticatorCode(accountId, name, QStringLiteral("Kimlik doğrulama uygulaması (TOTP) doğrulaması tamamlanmadı."));
            const auto code = co_await std::move(promptTask);
            if (!self || !code)
                co_return false;
            secondFactor = true;
        }
    }

    // secondFactor is true only after requireAuthenticatorCode() returned a code. On a device with
    // several accounts it is therefore always true here; with a single account lacking an
    // authenticator it is false.
    auto openTask = m_services.vault.unlockAccountWithVerifiedBiometric(accountId, secondFactor);
    const auto phrase = co_await std::move(openTask);
    if (!self)
        co_return false;
    if (!phrase) {
        // No envelope for this account: the caller tries the typed password.
        co_return true;
    }

    // The vault is already open at this point, so failing to remember the active account is
    // ignored rather than undoing the unlock.
    try {
        auto setActive = m_services.vault.setActiveAccountId(accountId);
        co_await std::move(setActive);
    } catch (...) {
    }
    if (!self)
        co_return false;
    m_selectedAccountId = accountId;
    syncActiveAccountNotifiers(accountId);
    // Read after the notifiers were synced to this account. A blank name, or the initial
    // placeholder, is no username to reconcile under, so that step is skipped.
    const QString name = VaultGateNotifiers::activeAccountNameNotifier().value().trimmed();
    if (!name.isEmpty() && name != QLatin1String(VaultGateNotifiers::kInitialAccountName))
        startReconciliation(accountId, *phrase, name, std::nullopt);
    // No new session is established on this path; the existing one was validated above. From here
    // the state changes mirror finishPasswordSignIn().
    recordSuccess();
    noteSignIn(accountId);
    m_fields.password.clear();
    Q_EMIT fieldsChanged();
    VaultGateNotifiers::activeProfileSessionNotifier().set(std::nullopt);
    m_unlocked = true;
    m_screen = ZarnAuthScreen::login;
    m_error.clear();
    rebuild();
    unlockTail();
    // False although the unlock succeeded: true would make the caller show the "not paired"
    // message and start a password sign-in.
    co_return false;
}

} // namespace zarn
