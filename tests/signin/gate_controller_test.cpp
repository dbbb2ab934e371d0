/*
 * The tests drive the wallet's sign-in gate from outside and check what it shows: lock state,
 * screen, error text, dialogs and notices. The usual path puts accounts in the in-memory store and
 * at the fake relay, builds the controller so that it loads them, then signs in, moves the clock
 * or the app lifecycle and reads the result. On the fixture's clock, advance lets timers fire,
 * while suspend moves time and leaves them still. Some work, such as saving the throttle or
 * writing history events, ends after the call that began it, so those tests pump the event loop
 * until a condition holds.
 */
#include "accounts/session/login_throttle.h"
#include "frame/seams/server_reachability.h"
#include "frame/kit/glass_row.h"
#include "gate_test_support.h"
#include "signin/account_security_controller.h"
#include "signin/account_security_service.h"
#include "signin/ui/account_security_page.h"
#include "signin/vault_gate_controller.h"

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

namespace {

// Despite its name this is the test fixture; the class under test is VaultGateController, reached
// through the inherited controller member. It adds a signed-in starting point and a view of the
// throttle record as it was persisted, not as the controller holds it in memory.
class GateController : public GateFixture {
protected:
    // A local account the relay knows, signed in.
    void signedInLocal()
    {
        // The account comes first and the controller second, so that its first load finds the
        // account. The relay gets the same account id as the local vault. A failed ASSERT_TRUE
        // leaves only this helper, and the calling test carries on with a locked controller.
        const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
        registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
        makeController();
        signIn(QStringLiteral("ayse"), kGatePasswordA);
        ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    }
    // Reads the failure count from the stored JSON, so a test can tell whether the throttle was
    // really saved. A missing record and a record without the "failures" key both give 0, which
    // makes it usable as a polling condition before the first save. Malformed JSON would throw
    // from parse.
    int storedFailures()
    {
        const auto it = mem.store->values.constFind(QString::fromLatin1(LoginThrottle::kStoreKey));
        if (it == mem.store->values.constEnd())
            return 0;
        return nlohmann::json::parse(it->toStdString()).value("failures", 0);
    }
};

} // namespace

TEST_F(GateController, LoadChoosesTheFirstScreenAndReadsTheThrottle)
{
    {
        // With an empty store the controller finishes loading on the welcome screen and selects
        // the id "default". The inner block only groups this first half; the controller is
        // replaced by the second makeController below, which reads the store again.
        makeController();
        EXPECT_FALSE(controller->loading());
        EXPECT_FALSE(controller->hasVault());
        EXPECT_EQ(authScreenName(controller->screen()), "_ZarnAuthScreen.welcome");
        EXPECT_EQ(controller->selectedAccountId(), "default");
        EXPECT_FALSE(controller->unlocked());
    }
    // The store, the pending flag and the account must all be in place before the controller is
    // built, because the test checks what loading makes of them. A pending registration is
    // reported but does not take the user away from the login screen once a vault exists.
    mem.store->values[QString::fromLatin1(LoginThrottle::kStoreKey)] = QStringLiteral("{not json");
    pendingRegistration = true;
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    makeController();
    EXPECT_TRUE(controller->hasVault());
    EXPECT_TRUE(controller->hasPendingRegistration());
    EXPECT_EQ(controller->screen(), ZarnAuthScreen::login);
    EXPECT_EQ(controller->selectedAccountId(), meta.accountId);
    EXPECT_EQ(controller->throttle().failures, 0) << "a corrupt record starts fresh";
    EXPECT_FALSE(controller->throttleBlocks());
}

TEST_F(GateController, LockTimersFollowBackgroundIdleAndSuspend)
{
    signedInLocal();
    VaultGateController &c = *controller;
    QSignalSpy locks(&c, &VaultGateController::locked);

    // 179 s in the background stays unlocked and restarts the idle timer.
    lifecycle->setState(AppLifecycleState::Inactive);
    // The two timers take turns: leaving the foreground stops the idle timer and starts the
    // background one, and resuming within the limit swaps them back. 179 s is one second short of
    // the 180 s background limit.
    EXPECT_TRUE(c.backgroundTimerActive()) << "the background timer starts on Inactive too";
    EXPECT_FALSE(c.idleTimerActive());
    clock->advance(179s);
    lifecycle->setState(AppLifecycleState::Resumed);
    EXPECT_TRUE(c.unlocked());
    EXPECT_TRUE(c.idleTimerActive());

    // 180 s locks at resume, even when the timer did not fire (the machine slept).
    lifecycle->setState(AppLifecycleState::Hidden);
    // suspend passes the limit without firing the background timer, so the gate is still unlocked
    // on the next line. The lock then has to come from the elapsed time compared at resume;
    // relying on the timer alone would leave the wallet open after the machine slept.
    clock->suspend(180s);
    EXPECT_TRUE(c.unlocked());
    lifecycle->setState(AppLifecycleState::Resumed);
    EXPECT_FALSE(c.unlocked());
    // Exactly one locked signal is expected, since the earlier 179 s round must not have locked
    // and the resume must not lock twice. The notifier has to agree with unlocked(), as both
    // describe the same state.
    EXPECT_EQ(locks.count(), 1);
    EXPECT_EQ(c.screen(), ZarnAuthScreen::login);
    EXPECT_FALSE(c.unlockedNotifier().value());
}

TEST_F(GateController, IdleLockCountsPointerEventsOnly)
{
    signedInLocal();
    VaultGateController &c = *controller;
    // The idle limit is 300 s. Two stretches of 299 s add up to 598 s, so staying unlocked after
    // the second one proves that activity() restarted the timer in between. The last 1 s then
    // completes 300 s since the click.
    clock->advance(299s);
    c.activity(); // a click restarts the idle timer
    clock->advance(299s);
    EXPECT_TRUE(c.unlocked());
    // Typing is no activity: nothing calls in, and 300 s later the gate locks.
    c.setPassword(QStringLiteral("typed"));
    clock->advance(1s);
    EXPECT_FALSE(c.unlocked());
    EXPECT_TRUE(c.fields().password.isEmpty()) << "the lock clears the password field";
}

TEST_F(GateController, AClickAfterASuspendPastTheIdleLimitLocks)
{
    signedInLocal();
    VaultGateController &c = *controller;
    clock->suspend(3600s); // timers stood still for an hour
    EXPECT_TRUE(c.unlocked());
    // activity() has to compare the time with the old deadline before it restarts the timer. Here
    // 3600 s have passed against a limit of 300 s, yet the gate still reads as unlocked because no
    // timer fired; the click itself brings the lock.
    c.activity();
    EXPECT_FALSE(c.unlocked()) << "the click must not restart the idle timer after the deadline";
}

TEST_F(GateController, ApprovalOutcomes)
{
    signedInLocal();
    VaultGateController &c = *controller;

    // Locked: no dialog.
    c.lock();
    // An approval needs an unlocked gate and an app in the foreground. Both refusals must come
    // before a dialog is made, which is why the list of dialogs is checked as well as the result.
    EXPECT_FALSE(runTask(c.approve(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"))));
    EXPECT_TRUE(dialogs.empty());
    signIn(QStringLiteral("ayse"), kGatePasswordA);
    ASSERT_TRUE(c.unlocked()) << c.error().toStdString();

    // Inactive: no dialog.
    lifecycle->setState(AppLifecycleState::Inactive);
    EXPECT_FALSE(runTask(c.approve(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"))));
    EXPECT_TRUE(dialogs.empty());
    lifecycle->setState(AppLifecycleState::Resumed);

    // Within the session an empty field approves.
    usePromptAnswers({{true, false, {}}});
    EXPECT_TRUE(runTask(c.approve(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"))));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].sessionActive);
    EXPECT_FALSE(dialogs[0].biometricOffered) << "no biometric capability here";

    // A second approval while one is open gets no dialog.
    bool nestedResult = true;
    whileDialogOpen = [&] {
        nestedResult = runTask(c.approve(QStringLiteral("İkinci"), QStringLiteral("?")));
    };
    usePromptAnswers({{true, false, {}}});
    EXPECT_TRUE(runTask(c.approve(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"))));
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(dialogs.size(), 2u);

    // After 30 minutes: empty refused, wrong counted, right approves and renews.
    for (int i = 0; i < 6; ++i) {
        // Each step stays below the 300 s idle limit, so the gate remains unlocked while the
        // approval session runs out: 6 × 299 s is 1794 s, and the extra 10 s make 1804 s, just
        // past 30 minutes (1800 s).
        clock->advance(299s);
        c.activity();
    }
    clock->advance(10s);
    c.activity();
    ASSERT_TRUE(c.unlocked());
    EXPECT_FALSE(c.sessionActive());
    struct Case {
        const char *name;
        QString password;
        bool expected;
        int failures;
        QStringList notices;
    };
    // The order matters. The empty and the wrong answer must leave the session expired for the
    // next case, and the right one comes last because it starts a new session and sets the count
    // of 1 back to 0. An empty field is no attempt, so it counts nothing and shows no notice.
    const std::vector<Case> cases = {
        {"empty", QString(), false, 0, {}},
        {"wrong", QStringLiteral("Yanlis-Sifre9!"), false, 1, {QStringLiteral("Şifre yanlış. İşlem iptal edildi.")}},
        {"right", kGatePasswordA, true, 0, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        notices.clear();
        usePromptAnswers({{true, false, k.password}});
        EXPECT_EQ(runTask(c.approve(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"))), k.expected);
        EXPECT_FALSE(dialogs.back().sessionActive);
        EXPECT_EQ(c.throttle().failures, k.failures);
        EXPECT_EQ(notices, k.notices);
    }
    EXPECT_TRUE(c.sessionActive()) << "the password started a new session";

    // Locked while the dialog is open: false, even when "Demo onayla" is pressed.
    whileDialogOpen = [&] { c.lock(); };
    usePromptAnswers({{true, false, {}}});
    EXPECT_FALSE(runTask(c.approve(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"))));
    EXPECT_FALSE(c.approvalDialogOpen());
}

TEST_F(GateController, FiveFailuresBlockAndPersist)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeController();
    // Four failures give the plain message and no waiting time. The fifth is the one that starts
    // the block, and its message joins both sentences.
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        signIn(QStringLiteral("ayse"), QStringLiteral("Yanlis-Sifre9!"));
        EXPECT_EQ(controller->error(), "Kullanıcı adı veya şifre yanlış. Tekrar deneyebilirsiniz.");
    }
    signIn(QStringLiteral("ayse"), QStringLiteral("Yanlis-Sifre9!"));
    EXPECT_EQ(controller->error(), "Kullanıcı adı veya şifre yanlış. Çok fazla hatalı deneme. 31 saniye bekleyin.");
    EXPECT_TRUE(controller->throttleBlocks());
    // The record is saved asynchronously after the sign-in has returned, so the test waits for the
    // count to reach 5 before it parses the stored text. The expiry is saved as a UTC time, not as
    // a remaining duration, so it keeps its meaning after a restart.
    processEventsUntil([&] { return storedFailures() == 5; }, 2000);
    const auto stored = nlohmann::json::parse(mem.store->values.value(QString::fromLatin1(LoginThrottle::kStoreKey)).toStdString());
    EXPECT_EQ(stored["failures"], 5);
    EXPECT_EQ(stored["blockedUntil"], "2026-03-01T12:00:37.000Z");

    // Blocked: the sign-in is refused at once. The waiting message is rebuilt each time
    // its seconds change (30 times); the rebuild that ends it comes 150 ms after the block.
    signIn(QStringLiteral("ayse"), kGatePasswordA);
    EXPECT_FALSE(controller->unlocked());
    // The spy is created after the refused sign-in, so it counts only rebuilds caused by passing
    // time. The text goes from 31 seconds down to 1, which is 30 changes in 30 s. At exactly 30 s
    // the block is already over while the message still says 1 second; the 31st rebuild, 150 ms
    // later, clears it.
    QSignalSpy rebuilds(controller.get(), &VaultGateController::changed);
    clock->advance(30000ms);
    EXPECT_FALSE(controller->throttleBlocks());
    EXPECT_EQ(rebuilds.count(), 30);
    EXPECT_EQ(controller->error(), "Çok fazla hatalı deneme. 1 saniye bekleyin.");
    clock->advance(150ms);
    EXPECT_EQ(rebuilds.count(), 31);
    EXPECT_TRUE(controller->error().isEmpty());
    signIn(QStringLiteral("ayse"), kGatePasswordA);
    EXPECT_TRUE(controller->unlocked()) << controller->error().toStdString();
    EXPECT_EQ(controller->throttle().failures, 0);
}

TEST_F(GateController, SignInAgainstTheRelay)
{
    // An unreachable relay checked nothing: it is never a wrong password, and its code
    // goes with the message as a detail.
    // A refused connection is not a time-out: no "(zaman aşımı)" for it.
    const QString unreachable = QStringLiteral("Yetkili hesap sunucusuna ulaşılamadı. Ağ bağlantınızı kontrol edip tekrar deneyin.");
    struct Case {
        const char *name;
        bool localAccount;
        QString username;
        QString error;
        QString detail;
    };
    // The first case has the right password for a local vault and still may not open: a sign-in
    // needs the relay even when the account is on the device. The third types a name that is not
    // on the device while another account is. All three must end the same way, with no failure
    // counted.
    const std::vector<Case> cases = {
        {"relay down, right local password", true, QStringLiteral("ayse"), unreachable, QStringLiteral("SYNC_SERVER_OFFLINE")},
        {"no local accounts, relay down", false, QStringLiteral("ayse"), unreachable, QStringLiteral("SYNC_SERVER_OFFLINE")},
        {"another account on this device, relay down", true, QStringLiteral("deniz"), unreachable, QStringLiteral("SYNC_SERVER_OFFLINE")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Clearing the store and building a new controller keeps the cases apart, so an account or
        // a throttle record from one cannot decide the next.
        mem.store->values.clear();
        if (k.localAccount)
            createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
        makeController();
        transport->down = true;
        runTask(signInTask(k.username, kGatePasswordA));
        EXPECT_FALSE(controller->unlocked());
        EXPECT_FALSE(controller->busy());
        EXPECT_EQ(controller->error(), k.error);
        EXPECT_EQ(controller->errorDetail(), k.detail);
        EXPECT_EQ(controller->throttle().failures, 0);
        EXPECT_FALSE(ZarnServerReachability::instance().reachable());
        transport->down = false;
        // Whatever replaces the message drops its code.
        controller->goToLogin();
        EXPECT_TRUE(controller->errorDetail().isEmpty());
    }
}

TEST_F(GateController, ARelayOnlyAccountSignsInAndItsRecordIsPublished)
{
    // The account exists only at the relay, under the name "Deniz", and is opened by typing
    // "deniz", so the case of the name does not matter. No local vault is created, which is what
    // the approval further down depends on.
    registerAtRelay(QStringLiteral("acc_remote"), QStringLiteral("Deniz"), kGatePasswordB);
    makeController();
    signIn(QStringLiteral("deniz"), kGatePasswordB);
    ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    EXPECT_EQ(controller->selectedAccountId(), "acc_remote");
    ASSERT_TRUE(VaultGateNotifiers::syncedAccountStateNotifier().value().has_value());
    EXPECT_EQ(VaultGateNotifiers::syncedAccountStateNotifier().value()->accountId, "acc_remote");
    EXPECT_EQ(VaultGateNotifiers::activeAccountIdNotifier().value(), "acc_remote");
    EXPECT_EQ(VaultGateNotifiers::activeAccountNameNotifier().value(), "Ana Hesap") << "an id missing from the list";

    // After 30 minutes an approval cannot be checked against a local record: refused,
    // nothing counted (a correct password must not lock the user out).
    for (int i = 0; i < 7; ++i) {
        // Seven steps of 280 s make 1960 s, past the 30 minute session, while each step stays
        // under the 300 s idle limit. The gate is thus unlocked but the session has expired, and
        // an approval needs the password again.
        clock->advance(280s);
        controller->activity();
    }
    ASSERT_TRUE(controller->unlocked());
    usePromptAnswers({{true, false, kGatePasswordB}});
    EXPECT_FALSE(runTask(controller->approve(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"))));
    EXPECT_EQ(controller->throttle().failures, 0);
    EXPECT_EQ(notices, QStringList{"Bu hesabın bu cihazda yerel kasası yok. Onay için yeniden giriş yapın."});

    // The lock clears the record; the next home finds none.
    controller->lock();
    EXPECT_FALSE(VaultGateNotifiers::syncedAccountStateNotifier().value().has_value());
    EXPECT_EQ(controller->homeGeneration(), 1);
}

TEST_F(GateController, AReusedAuthenticatorCodeIsReportedAsSuch)
{
    const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    registerAtRelay(QStringLiteral("acc_totp"), QStringLiteral("Ece"), kGatePasswordB, secret);
    totpSecret = secret;
    makeController();
    signIn(QStringLiteral("ece"), kGatePasswordB);
    ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    // The prompt is given the account id and the name as registered, "Ece", not the "ece" that was
    // typed.
    EXPECT_EQ(prompts, QStringList{"acc_totp|Ece"});

    // The relay refuses a code it has seen (its own replay list).
    controller->lock();
    // Replaces the relay's answer for session creation from here on. The text shown must come from
    // errorCode; the "message" field of the answer must not reach the user.
    relay.route("POST", QStringLiteral("/api/v1/session/establish"), [](const RecordedRequest &) {
        return FakeResponse::json(nlohmann::json{{"ok", false}, {"errorCode", "TOTP_REPLAY_BLOCKED"}, {"message", "replay"}}, 409);
    });
    // Authenticator codes usually change every 30 s, so this sign-in uses a new code and the
    // refusal comes from the scripted 409 answer.
    clock->advance(30s);
    signIn(QStringLiteral("ece"), kGatePasswordB);
    EXPECT_FALSE(controller->unlocked());
    EXPECT_EQ(controller->error(),
              "Bu 6 haneli Authenticator kodu zaten kullanıldı. Uygulamanızdaki yeni 6 haneli kodu bekleyip tekrar deneyin.");
    EXPECT_EQ(controller->errorDetail(), "TOTP_REPLAY_BLOCKED");
    // A refusal without a message of its own: the code goes in the details, not the text.
    EXPECT_EQ(VaultGateController::formatSessionEstablishError(ZarnSingleDeviceSessionCheckResult::refused(QStringLiteral("X_CODE"))),
              "Yetkili HTTPS sunucusuyla aktif oturum kurulamadı. Ağ bağlantınızı kontrol edip tekrar deneyin.");
    // These two codes have texts of their own. Unreachable shares the text used when a request
    // cannot be sent, and a time-out adds "(zaman aşımı)", so the user can tell a slow server from
    // a missing one.
    EXPECT_EQ(VaultGateController::formatSessionEstablishError(
                  ZarnSingleDeviceSessionCheckResult::refused(QStringLiteral("SESSION_SERVER_UNREACHABLE"))),
              VaultGateController::serverUnreachableText());
    EXPECT_EQ(VaultGateController::formatSessionEstablishError(
                  ZarnSingleDeviceSessionCheckResult::refused(QStringLiteral("SESSION_SERVER_TIMEOUT"))),
              "Yetkili hesap sunucusuna ulaşılamadı (zaman aşımı). Ağ bağlantınızı kontrol edip tekrar deneyin.");
}

TEST_F(GateController, AuthenticatorCodesAreCheckedBeforeTheEngine)
{
    makeController();
    // The inputs cover one digit too few, six characters with a letter among them, nothing at all,
    // and six letters. A length check alone would let "12a456" and "abcdef" through.
    for (const char *typed : {"12345", "12a456", "", "abcdef"}) {
        SCOPED_TRACE(typed);
        const auto r = runTask(controller->submitTotpCode(QStringLiteral("acc"), QString::fromLatin1(typed)));
        EXPECT_FALSE(r.code.has_value());
        EXPECT_EQ(r.error, "Geçerli 6 haneli sayısal kimlik doğrulama uygulaması (TOTP) kodu girin.");
    }
}

TEST_F(GateController, BiometricUnlockOnTwoAccountsNeedsAName)
{
    localAuth.supported = engine::MethodResult::success(true);
    localAuth.canCheck = engine::MethodResult::success(true);
    localAuth.kinds = ScriptedLocalAuth::kindList({QStringLiteral("fingerprint")});
    createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    createLocal(QStringLiteral("mert"), kGatePasswordB, kGatePhraseB);
    makeController();
    EXPECT_TRUE(controller->biometricAvailable());
    EXPECT_TRUE(controller->fingerprintOffered());
    // Building the controller reads the store and asks the device about biometrics. Both logs are
    // emptied here so that the checks below see only what the unlock step does.
    localAuth.calls.clear();
    mem.store->log.clear();
    // No user name has been typed and two accounts exist, so the fingerprint alone cannot say
    // which vault to open. The device prompt does run, but the refusal has to come before any
    // vault key is touched, and busy must be released on this path too.
    runTask(controller->verifyBiometricUnlockStep());
    EXPECT_EQ(controller->error(), "Bu cihazda birden fazla hesap kayıtlı. Hesap izolasyonu için önce kullanıcı adınızı yazın veya "
                                   "şifrenizle giriş yapın.");
    EXPECT_TRUE(localAuth.calls.contains(QStringLiteral("authenticate")));
    EXPECT_TRUE(mem.store->log.filter(QStringLiteral("zarn_x_demo_vault")).isEmpty()) << "refused before any account is looked up";
    EXPECT_FALSE(controller->unlocked());
    EXPECT_FALSE(controller->busy());
}

TEST_F(GateController, RecoveryRefusesBadPhrasesAndResetsAMatchingAccount)
{
    const auto ayse = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    makeController();
    const QStringList words = kGatePhraseA.split(QLatin1Char(' '));
    struct Case {
        const char *name;
        QString phrase;
    };
    // The first two cases miss the required 24 words by one on either side. The third has 24 known
    // words, but the last is replaced by the first; in BIP39 the last word carries the checksum,
    // so only that check can refuse it. The password fields are empty here, yet the error is about
    // the phrase, so the phrase is checked first.
    const std::vector<Case> bad = {
        {"23 words", words.mid(0, 23).join(QLatin1Char(' '))},
        {"25 words", kGatePhraseA + QStringLiteral(" abandon")},
        {"checksum", QStringList(words.mid(0, 23) + QStringList{words.at(0)}).join(QLatin1Char(' '))},
    };
    for (const Case &k : bad) {
        SCOPED_TRACE(k.name);
        mem.store->log.clear();
        controller->setMnemonic(k.phrase);
        runTask(controller->submitNewVault());
        EXPECT_EQ(controller->error(), "Geçerli 24 kelimelik BIP39 kurtarma ifadesi gir.");
        EXPECT_TRUE(mem.store->log.isEmpty()) << "no account was looked up";
    }

    // Extra blanks, line breaks and capitals are fine; the match resets that account.
    controller->goToRecovery();
    // QString::toUpper ignores the system locale, so "i" becomes a plain "I" and the words can be
    // matched again in lower case even on a Turkish system.
    controller->setMnemonic(QStringLiteral("  ") + kGatePhraseA.toUpper().replace(QLatin1Char(' '), QStringLiteral(" \n ")));
    controller->setPassword(QStringLiteral("Yepyeni-Sifre3#"));
    // The confirmation lacks the final "#", so the two fields differ. After the refusal only the
    // confirmation is set again before the retry, which works only if a refused submit keeps the
    // phrase and the password in their fields.
    controller->setConfirm(QStringLiteral("Yepyeni-Sifre3"));
    runTask(controller->submitNewVault());
    EXPECT_EQ(controller->error(), "En az 8 karakter, büyük/küçük harf, rakam, işaret ve eşleşen şifre gerekli.");
    controller->setConfirm(QStringLiteral("Yepyeni-Sifre3#"));
    runTask(controller->submitNewVault());
    ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    EXPECT_EQ(controller->selectedAccountId(), ayse.accountId);
    EXPECT_EQ(controller->accounts().size(), 1) << "no second account";
    // Asks the vault directly, without the controller, to show that the new password really opens
    // the same account and that the reset was written.
    EXPECT_TRUE(runTask(vault.unlockAccount(ayse.accountId, QStringLiteral("Yepyeni-Sifre3#"))).has_value());
    EXPECT_TRUE(controller->sessionActive()) << "recovery unlocks without a code or relay session";
    EXPECT_TRUE(controller->fields().mnemonic.isEmpty());
}

TEST_F(GateController, RecoveryOnAnEmptyDeviceNamesTheFirstAccount)
{
    makeController();
    controller->goToRecovery();
    // There is no account for the phrase to match, so the same submit that resets an account
    // elsewhere creates one here. Recovery has no user name field to take a name from, hence the
    // numbered default.
    controller->setMnemonic(kGatePhraseB);
    controller->setPassword(QStringLiteral("Yepyeni-Sifre3#"));
    controller->setConfirm(QStringLiteral("Yepyeni-Sifre3#"));
    runTask(controller->submitNewVault());
    ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    ASSERT_EQ(controller->accounts().size(), 1);
    EXPECT_EQ(controller->accounts().first().username, "ZARN Hesabı 1");
    EXPECT_EQ(VaultGateNotifiers::activeAccountNameNotifier().value(), "ZARN Hesabı 1");
    EXPECT_FALSE(runTask(vault.isBiometricEnrolledForAccount(controller->selectedAccountId())))
        << "recovery writes no biometric envelope";
}

TEST_F(GateController, RecoveryTakesAPhraseTypedWithOtherWhiteSpace)
{
    makeController();
    controller->goToRecovery();
    // U+3000 is the wide space of East Asian keyboards. Splitting on the ordinary space alone
    // would see a single word here. The vault must give back the phrase with ordinary spaces, so
    // the cleaned text is what gets stored, not the typed one.
    controller->setMnemonic(QString(kGatePhraseB).replace(QLatin1Char(' '), QChar(0x3000)));
    controller->setPassword(QStringLiteral("Yepyeni-Sifre3#"));
    controller->setConfirm(QStringLiteral("Yepyeni-Sifre3#"));
    runTask(controller->submitNewVault());
    ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    EXPECT_EQ(runTask(vault.unlockAccount(controller->selectedAccountId(), QStringLiteral("Yepyeni-Sifre3#"))), kGatePhraseB);
}

TEST_F(GateController, ACompletedRegistrationAndTheBiometricPreferenceMeetAtSignIn)
{
    // The wizard created the account; the fingerprint choice is saved for it.
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    makeController();
    // The second argument is the fingerprint choice. Completion only prepares the login screen
    // with the name filled in; it saves the choice under a key that ends in the account id, so
    // accounts on one device do not share it.
    runTask(controller->completeRegistration(meta, true));
    EXPECT_EQ(controller->screen(), ZarnAuthScreen::login);
    EXPECT_FALSE(controller->unlocked()) << "the user signs in with the new password";
    EXPECT_EQ(controller->fields().username, "ayse");
    EXPECT_EQ(VaultGateNotifiers::activeAccountIdNotifier().value(), meta.accountId);
    const QString key = QStringLiteral("zarn_bio_pref_v1_zarn-local-device-v1_") + meta.accountId;
    ASSERT_TRUE(mem.store->values.contains(key));
    EXPECT_EQ(nlohmann::json::parse(mem.store->values.value(key).toStdString())["fingerprintEnabled"], true);

    // Switched off for the account: the fingerprint is refused after the prompt.
    mem.store->values[key] = QStringLiteral(R"({"accountId":"%1","fingerprintEnabled":false})").arg(meta.accountId);
    localAuth.supported = engine::MethodResult::success(true);
    localAuth.canCheck = engine::MethodResult::success(true);
    localAuth.kinds = ScriptedLocalAuth::kindList({QStringLiteral("fingerprint")});
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    signIn(QStringLiteral("ayse"), kGatePasswordA); // a relay session for the biometric check
    ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    controller->lock();
    // With a single account an empty name is enough to find it, unlike the case with two accounts.
    // That lets the step get as far as the preference, which is what should refuse it.
    controller->setUsername(QString());
    runTask(controller->verifyBiometricUnlockStep());
    EXPECT_FALSE(controller->unlocked());
    EXPECT_EQ(controller->error(), "Bu hesap için parmak iziyle giriş kapalı. Şifrenizle giriş yapın.");
}

TEST_F(GateController, ASessionTakenByAnotherDeviceLocksAtResume)
{
    signedInLocal();
    // A relay failure of the heartbeat does not lock.
    transport->down = true;
    // Going to the background and back triggers the session heartbeat, which fails while the relay
    // is down. Locking on a mere network failure would throw users out whenever the connection
    // drops; only an answer that the session is gone may lock.
    lifecycle->setState(AppLifecycleState::Inactive);
    lifecycle->setState(AppLifecycleState::Resumed);
    EXPECT_TRUE(processEventsUntil([&] { return transport->inFlight == 0; }));
    EXPECT_TRUE(controller->unlocked());
    transport->down = false;

    // Another device signs in to the account; our session is revoked.
    ScopedInMemoryStore otherDevice;
    ZarnSingleDeviceSessionGuard other(SecureKeyValueStore{}, &mtls, &client);
    const auto verifier = runTask(client.derivePasswordVerifierForRemoteAccount(kGatePasswordA, QStringLiteral("ayse")));
    // The guard takes a verifier derived from the password, not the password itself. No
    // authenticator code is passed because the account was registered without a secret.
    ASSERT_TRUE(runTask(other.establishAfterPasswordAndTotp(QStringLiteral("ayse"), verifier.passwordVerifierB64, std::nullopt)).mayProceed());
    lifecycle->setState(AppLifecycleState::Hidden);
    lifecycle->setState(AppLifecycleState::Resumed);
    // The resume only starts the heartbeat, and the lock follows when the relay's answer arrives,
    // so the test has to wait for it.
    ASSERT_TRUE(processEventsUntil([&] { return !controller->unlocked(); }));
    EXPECT_FALSE(controller->error().isEmpty());
    EXPECT_EQ(controller->screen(), ZarnAuthScreen::login);
}

namespace {

// The account's centre as the user opens it: the security tab's failed-attempt line and
// the history's titles, newest first.
struct CentreReading {
    QString failedLine;
    QStringList titles;
    QStringList summaries;
};

// Builds a page for one reading and drops it, so each call sees what is stored at that moment. The
// service is declared before the page that points to it and so outlives it. EXPECT is used since
// ASSERT works only in functions that return void.
CentreReading readCentre(VaultService &vault, VaultBiometricGate &bio, const QString &accountId)
{
    ZarnAccountSecurityService service(SecureKeyValueStore{});
    ZarnAccountSecurityPage page(accountId, &vault, &bio, &service, [](QString, QString) -> QCoro::Task<bool> { co_return false; },
                                 [] {}, [] {}, 1);
    page.resize(820, 1400);
    page.show();
    EXPECT_TRUE(processEventsUntil([&] { return !page.controller()->loading(); }));
    CentreReading r;
    if (auto *row = page.findChild<ZarnGlassRow *>(QStringLiteral("security-change-password-row")))
        r.failedLine = row->displayedSubtitle();
    // Index 2 is the history tab. Its labels are looked up only after the tab is chosen and the
    // event loop has run once.
    page.controller()->setTabIndex(2);
    QCoreApplication::processEvents();
    // Rows are numbered from 0 without a gap, so the first missing label ends the list. The shield
    // prefix is removed so that tests can compare plain titles.
    for (int i = 0;; ++i) {
        auto *title = page.findChild<QLabel *>(QStringLiteral("history-title-%1").arg(i));
        auto *summary = page.findChild<QLabel *>(QStringLiteral("history-summary-%1").arg(i));
        if (!title || !summary)
            break;
        r.titles << title->text().remove(QStringLiteral("🛡 "));
        r.summaries << summary->text();
    }
    return r;
}

} // namespace

TEST_F(GateController, TheSecurityHistoryHoldsTheGatesEvents)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeController();
    // The page needs a biometric gate of its own; it is not the one inside the controller.
    VaultBiometricGate bio(&messenger, [] { return true; });
    const QString wrong = QStringLiteral("Yanlis-Sifre9!");
    // Typed in capitals, the name must still resolve to this account, or the failures would be
    // missing from its history.
    for (int i = 0; i < 6; ++i)
        signIn(QStringLiteral("AYSE"), wrong); // the sixth meets the block: nothing is checked
    ASSERT_TRUE(controller->throttleBlocks());
    clock->advance(30150ms);
    signIn(QStringLiteral("ayse"), kGatePasswordA);
    ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return !controller->securityEventsPending(); }));

    const QString failed = QStringLiteral("Şifre doğrulama başarısız");
    const QString blocked = QStringLiteral("Çok fazla hatalı deneme; giriş geçici olarak engellendi");
    const QString opened = QStringLiteral("Hesap oturumu açıldı");
    const QString locked = QStringLiteral("Cüzdan kilitlendi");
    {
        const CentreReading centre = readCentre(vault, bio, meta.accountId);
        EXPECT_EQ(centre.failedLine, "AES-256-GCM + PBKDF2 · Başarısız deneme: 5");
        // Seven entries come from seven sign-ins minus the sixth, plus the block: the opening at
        // index 0, the block at 1, then failures five to one at 2 to 6. That is why index 2 must
        // say 5 and index 6 must say 1. The security tab still shows 5 although the successful
        // sign-in has reset the throttle.
        EXPECT_EQ(centre.titles, (QStringList{opened, blocked, failed, failed, failed, failed, failed}));
        ASSERT_EQ(centre.summaries.size(), 7);
        EXPECT_TRUE(centre.summaries[2].startsWith(QStringLiteral("Başarısız deneme sayısı: 5 "))) << centre.summaries[2].toStdString();
        EXPECT_TRUE(centre.summaries[6].startsWith(QStringLiteral("Başarısız deneme sayısı: 1 "))) << centre.summaries[6].toStdString();
    }

    // A background lock, a fail-closed lock after the next sign-in, then a restore with
    // the recovery words; the user's own lock is not one of them.
    lifecycle->setState(AppLifecycleState::Hidden);
    // One second past the limit, so the background timer fires while the app is still hidden and
    // no resume is needed.
    clock->advance(VaultGateController::kBackgroundLock + 1000ms);
    ASSERT_FALSE(controller->unlocked());
    signIn(QStringLiteral("ayse"), kGatePasswordA);
    ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    const QString failClosed = QStringLiteral("Sunucu oturumu doğrulanamadığı için güvenlik nedeniyle oturum kilitlendi (Fail-Closed).");
    // A lock given a reason is recorded with that text at the start of its summary. The plain
    // lock() two lines further down stands for the user's own and leaves no entry.
    controller->lock(failClosed);
    signIn(QStringLiteral("ayse"), kGatePasswordA);
    controller->lock();
    controller->goToRecovery();
    controller->setMnemonic(kGatePhraseA);
    controller->setPassword(kGatePasswordB);
    controller->setConfirm(kGatePasswordB);
    runTask(controller->submitNewVault());
    ASSERT_TRUE(controller->unlocked()) << controller->error().toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return !controller->securityEventsPending(); }));

    const CentreReading centre = readCentre(vault, bio, meta.accountId);
    // Newest first: the restore, the sign-in before it, the fail-closed lock at index 2, the
    // sign-in before that, the background lock at 4, and the opening already seen above. An entry
    // for the user's own lock would sit between the first two. Older entries follow, so only the
    // first six are compared.
    const QStringList expected{QStringLiteral("Cüzdan kurtarma kelimeleriyle geri yüklendi"), opened, locked, opened, locked, opened};
    ASSERT_GE(centre.titles.size(), expected.size());
    EXPECT_EQ(centre.titles.mid(0, expected.size()), expected);
    EXPECT_TRUE(centre.summaries[2].startsWith(failClosed)) << centre.summaries[2].toStdString();
    EXPECT_TRUE(centre.summaries[4].startsWith(
        QStringLiteral("Uygulama arka planda kaldığı için cüzdan güvenlik nedeniyle kilitlendi.")))
        << centre.summaries[4].toStdString();
    EXPECT_EQ(centre.failedLine, "AES-256-GCM + PBKDF2 · Başarısız deneme: 0") << "none since the sign-in before the restore";
}

// Relay down with an authenticator set up: the sign-in says so and asks no code.
TEST_F(GateController, ARelayThatIsDownIsSaidBeforeTheAuthenticatorCode)
{
    const auto meta = createLocal(QStringLiteral("ece"), kGatePasswordB, kGatePhraseB);
    registerAtRelay(meta.accountId, QStringLiteral("ece"), kGatePasswordB);
    const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    // With the secret confirmed on this device, a sign-in would normally ask for a code. The empty
    // prompt list at the end shows that the relay is tried first, so nobody types a code that
    // cannot be used.
    runTask(services().totpEngine->importConfirmedSecret(meta.accountId, secret));
    totpSecret = secret;
    makeController();
    transport->down = true;
    controller->setUsername(QStringLiteral("ece"));
    controller->setPassword(kGatePasswordB);
    runTask(controller->unlock());
    EXPECT_FALSE(controller->unlocked());
    EXPECT_EQ(controller->error(), VaultGateController::serverUnreachableText());
    EXPECT_TRUE(prompts.isEmpty()) << prompts.join(QLatin1Char(',')).toStdString();
}
