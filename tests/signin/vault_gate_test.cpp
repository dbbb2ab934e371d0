/*
 * Walks a gate with its controller through its screens and plays the part of the home itself.
 * makeGate sets the gate as the first page of a navigator, and the probe keeps the callbacks which
 * the gate hands to its home; signInThroughForm types into the form, and the tests then ask for
 * approvals, lock or let time pass. Accounts, biometrics and a pending registration are set up
 * before makeGate, and the probe is filled only after a sign-in. Idle lock, throttle and session
 * move with clock->advance, while password checks, coroutines and dialogs need the event loop to
 * turn.
 */
#include "accounts/ui/password_entry.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/testnet_pill.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/seams/server_reachability.h"
#include "frame/ui/navigator.h"
#include "gate_test_support.h"
#include "frame/kit/transient_notice.h"
#include "signin/ui/gate_dialogs.h"
#include "signin/ui/locked_scaffold.h"
#include "signin/ui/vault_gate.h"
#include "signin/ui/vault_session_scope.h"
#include "support/shown_codes.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QLabel>
#include <QVBoxLayout>

#include <functional>
#include <vector>

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

namespace {

// What the gate handed the home it built.
struct HomeProbe {
    // Asks the user to approve an action and gives a task with the answer: true only if it was
    // approved.
    ZarnConfirm confirm;
    // Locks the gate on behalf of the home. Called without arguments it is the lock button; a
    // reason and a note about unfinished work can go with it, and both then show on the sign-in
    // form.
    ZarnOnLock onLock;
    // Points to the gate's own flag and is no copy, so it turns false with a lock. It is null
    // until the queued read in the home builder has run.
    ZarnObservableValue<bool> *unlocked = nullptr;
};

// The window is the root of everything a test looks at: the navigator is its child, and the gate,
// the home and the pushed pages sit below that. Deleting the window therefore ends them all, and
// nav and gate must not be used afterwards.
class GateScreens : public GateFixture {
protected:
    void TearDown() override
    {
        // The gate uses the fixture's services, so the window goes before the fixture is torn
        // down. The static navigation key would otherwise keep pointing at the deleted navigator.
        delete window;
        VaultGate::navigationKey().attach(nullptr);
        GateFixture::TearDown();
    }

    // The gate as the root view builds it: first route of the navigation stack.
    VaultGate &makeGate()
    {
        window = new QWidget;
        window->resize(480, 900);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ZarnNavigator(window);
        VaultGate::navigationKey().attach(nav);
        gate = new VaultGate(
            [this](ZarnConfirm confirm, ZarnOnLock onLock) -> QWidget * {
                // Each new home sets unlocked back to null, so a pointer left from an earlier
                // sign-in cannot pass for the one the new home reads.
                probe = {std::move(confirm), std::move(onLock), nullptr};
                // The builder returns before the gate has placed the widget, and a read without a
                // scope above throws, so the read is queued. With home as its context object the
                // call is dropped if the home is destroyed first.
                auto *home = new QWidget;
                // Like the home: reads the scope once it sits in the tree.
                QMetaObject::invokeMethod(home, [this, home] { probe.unlocked = &VaultSessionScope::read(home); }, Qt::QueuedConnection);
                return home;
            },
            services());
        nav->push(gate);
        layout->addWidget(nav);
        window->show();
        // Qt reports a focus widget only for the active window, and shortcuts need it too, so the
        // keyboard tests depend on this.
        QApplication::setActiveWindow(window);
        // An ASSERT can be used only in a function that returns void, and this one returns the
        // gate, so a gate that keeps loading is recorded without stopping here.
        EXPECT_TRUE(processEventsUntil([&] { return !gate->controller()->loading(); }));
        return *gate;
    }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // Deferred deletions are carried out first. Otherwise a widget of the previous screen
        // could still be found, and a check that a screen is gone would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<T *>(name);
    }
    void click(const QString &name)
    {
        auto *w = find<QAbstractButton>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        // A mouse click on a disabled button does nothing, and the test would fail later at a
        // place that does not tell why; this names the button at once.
        ASSERT_TRUE(w->isEnabled()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void grab(const QString &file) { window->grab().save(QStringLiteral(ZARN_RUNTIME_DIR "/../") + file); }
    // Signs in through the form and waits for the home.
    void signInThroughForm(const QString &name, const QString &password)
    {
        // Counted before the attempt, because a count taken after unlocking could already include
        // the request that belongs to this sign-in.
        const int before = requestsTo("/api/v1/account/reconcile-legacy");
        auto *user = find<QLineEdit>(QStringLiteral("login-username-field"));
        auto *pass = find<PasswordEntry>(QStringLiteral("login-password-field"));
        ASSERT_TRUE(user && pass);
        // After a lock the form still holds the last user name, and typed keys would be added to
        // it.
        user->clear();
        QTest::keyClicks(user, name);
        pass->lineEdit()->clear();
        QTest::keyClicks(pass->lineEdit(), password);
        QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
        // The wait ends on either outcome, an unlocked gate or an idle one with an error. A
        // refused sign-in is thus reported at once and with its text, not as a time-out after ten
        // seconds.
        ASSERT_TRUE(processEventsUntil([&] { return gate->controller()->unlocked() || (!gate->controller()->busy() && !gate->controller()->error().isEmpty()); }, 10000));
        ASSERT_TRUE(gate->controller()->unlocked()) << gate->controller()->error().toStdString();
        settleReconciliation(before);
    }

    QWidget *window = nullptr;
    ZarnNavigator *nav = nullptr;
    VaultGate *gate = nullptr;
    HomeProbe probe;
};

// isVisibleTo asks whether a button would be shown if root were. findChildren also returns hidden
// buttons, which must not count.
int visibleButtons(QWidget *root)
{
    int n = 0;
    for (auto *b : root->findChildren<QAbstractButton *>())
        n += b->isVisibleTo(root) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(GateScreens, WelcomeShowsThreeControlsAndTheResumeNoticeWhenPending)
{
    struct Case {
        bool pending;
        int buttons;
    };
    for (const Case &k : {Case{false, 3}, Case{true, 4}}) {
        SCOPED_TRACE(k.pending);
        // Set before the gate is built, and each case builds its own. A pending registration adds
        // one button, the one that resumes it, so three become four.
        pendingRegistration = k.pending;
        makeGate();
        auto *welcome = find(QStringLiteral("zarn-welcome-view"));
        ASSERT_NE(welcome, nullptr);
        EXPECT_EQ(visibleButtons(welcome), k.buttons);
        for (const char *key : {"welcome-login-button", "welcome-register-button", "welcome-recover-button"})
            EXPECT_NE(find(QString::fromLatin1(key)), nullptr) << key;
        EXPECT_EQ(find(QStringLiteral("welcome-resume-registration-button")) != nullptr, k.pending);
        EXPECT_EQ(find(QStringLiteral("welcome-pending-notice")) != nullptr, k.pending);
        EXPECT_NE(find(QStringLiteral("zarn-vault-logo")), nullptr);
        EXPECT_NE(find(QStringLiteral("zarn-vault-brand-title")), nullptr);
        if (k.pending)
            grab(QStringLiteral("signin_welcome_pending.png"));
        else
            grab(QStringLiteral("signin_welcome.png"));
        delete window;
        // Cleared so that TearDown does not delete the window of the last case a second time.
        window = nullptr;
    }
}

TEST_F(GateScreens, WelcomeLeadsToTheScreensAndRegistrationGetsAFreshKey)
{
    makeGate();
    click(QStringLiteral("welcome-register-button"));
    EXPECT_NE(find(QStringLiteral("reg-flow-1")), nullptr);
    click(QStringLiteral("reg-back-button"));
    ASSERT_NE(find(QStringLiteral("zarn-welcome-view")), nullptr) << "back without a vault: welcome";
    click(QStringLiteral("welcome-register-button"));
    // The number in the name rises with each visit, from reg-flow-1 to reg-flow-2, so the second
    // visit shows a new flow and not the one that was left.
    EXPECT_NE(find(QStringLiteral("reg-flow-2")), nullptr);
    click(QStringLiteral("reg-back-button"));
    click(QStringLiteral("welcome-login-button"));
    EXPECT_NE(find(QStringLiteral("login-submit-button")), nullptr);
    // The fixture's local authentication is left as it is here; the throttle test switches
    // biometrics on and does find this button.
    EXPECT_EQ(find(QStringLiteral("login-fingerprint-icon-button")), nullptr) << "no biometric capability: no fingerprint button";
    grab(QStringLiteral("signin_login.png"));
    click(QStringLiteral("login-forgot-button"));
    EXPECT_NE(find(QStringLiteral("forgot-to-recover-button")), nullptr);
    click(QStringLiteral("forgot-to-recover-button"));
    EXPECT_NE(find(QStringLiteral("recover-mnemonic-field")), nullptr);
    grab(QStringLiteral("signin_recover.png"));
}

TEST_F(GateScreens, EscapeFirstLeavesTheFieldThenReturns)
{
    makeGate();
    click(QStringLiteral("welcome-recover-button"));
    auto *phrase = find<QPlainTextEdit>(QStringLiteral("recover-mnemonic-field"));
    ASSERT_NE(phrase, nullptr);
    phrase->setFocus();
    ASSERT_TRUE(phrase->hasFocus());
    // The key goes to whichever widget has the focus at that moment, as a real key press would.
    // The second Escape is therefore sent after a fresh look at the focus, since the field has
    // given it up.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(phrase->hasFocus());
    // The first Escape is used up by the field. If it also reached the gate, a user who only wants
    // to leave the field would lose the recovery screen.
    EXPECT_EQ(gate->controller()->screen(), ZarnAuthScreen::recoverWallet);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(gate->controller()->screen(), ZarnAuthScreen::welcome);
    EXPECT_NE(find(QStringLiteral("zarn-welcome-view")), nullptr);
}

TEST_F(GateScreens, HomeFollowsAccountAndGenerationAndALockClosesEverything)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeGate();
    // A vault on the device alone does not change the process-wide values: until someone signs in
    // they keep their defaults.
    EXPECT_EQ(VaultGate::activeAccountIdNotifier().value(), "default");
    EXPECT_EQ(VaultGate::activeAccountNameNotifier().value(), "Ana Hesap");
    EXPECT_EQ(gate->builds(), 0);

    signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);
    // The home's object name is made of the account id and a generation. The generation is 0 for
    // the first sign-in and 1 after a lock and a second sign-in, so the same account gets a new
    // home and never the old one again.
    const QString first = QStringLiteral("vault-home-%1-0").arg(meta.accountId);
    ASSERT_NE(find(first), nullptr);
    EXPECT_EQ(find(first)->parentWidget()->objectName(), "vault-unlocked-shell");
    EXPECT_EQ(VaultGate::activeAccountNameNotifier().value(), "ayse");
    // The read was queued by the builder, so the pointer arrives only when the loop has turned.
    ASSERT_TRUE(processEventsUntil([&] { return probe.unlocked != nullptr; }));
    EXPECT_TRUE(probe.unlocked->value()) << "the home reads the gate's flag from the scope";

    // Pages and a dialog the home opened go with the lock.
    nav->push(new QWidget);
    nav->push(new QWidget);
    QDialog dialog(window);
    dialog.open();
    // The lock may delete the notice or only hide it. The QPointer becomes null in the first case,
    // and the check below accepts both.
    QPointer<ZarnTransientNotice> notice = ZarnTransientNotice::show(find(first), QStringLiteral("10 ZARN gönderildi"));
    ASSERT_TRUE(notice && notice->isVisible());
    // The checks after this call do not turn the event loop, apart from the deferred deletions in
    // find. Pages, dialog, notice and flag must therefore be dealt with before onLock returns, so
    // that nothing of the account stays on the screen meanwhile.
    probe.onLock();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(!notice || !notice->isVisible()) << "the locked account's notice goes with it";
    EXPECT_FALSE(probe.unlocked->value());
    EXPECT_EQ(find(first), nullptr);
    EXPECT_NE(find(QStringLiteral("login-submit-button")), nullptr);

    signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);
    EXPECT_NE(find(QStringLiteral("vault-home-%1-1").arg(meta.accountId)), nullptr);
    // No home is built before the first sign-in, and then one for each unlocking: 0, 1, 2.
    EXPECT_EQ(gate->builds(), 2);
}

TEST_F(GateScreens, ApprovalDialogApprovesAndALockMakesItFalse)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeGate();
    signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);

    // Escape is "Vazgeç": a refusal. The dialog swallowed it before.
    enum class End { confirm, lock, escape };
    struct Case {
        const char *name;
        End end;
        bool expected;
    };
    for (const Case &k : {Case{"approved", End::confirm, true}, Case{"locked while open", End::lock, false},
                          Case{"Escape", End::escape, false}}) {
        SCOPED_TRACE(k.name);
        // The session stays open after an approval, so the second case goes on in it. The lock
        // case leaves the sign-in form behind, and the Escape case has to sign in first.
        if (!gate->controller()->unlocked())
            signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);
        // Empty means not answered yet, which a plain bool could not tell from a refusal.
        std::optional<bool> answer;
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine, so
        // ask has to stay alive until the answer is in.
        auto ask = [&]() -> QCoro::Task<void> {
            auto c = probe.confirm(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"));
            answer = co_await std::move(c);
        };
        // A QCoro task starts at once and runs up to its first suspension, so control comes back
        // here while the approval is still waiting for its answer.
        auto running = ask();
        ASSERT_TRUE(processEventsUntil([&] { return gate->approvalDialog() && gate->approvalDialog()->isVisible(); }));
        auto *dialog = gate->approvalDialog();
        EXPECT_EQ(dialog->passwordEntry(), nullptr) << "inside the session no password is asked";
        EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("vault-approval-biometric")), nullptr);
        if (k.name == std::string("approved"))
            dialog->grab().save(QStringLiteral(ZARN_RUNTIME_DIR "/../signin_approval.png"));
        if (k.end == End::lock)
            probe.onLock();
        else if (k.end == End::escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("vault-approval-confirm")), Qt::LeftButton);
        // Locking or clicking only ends the dialog; the answer is stored when the waiting
        // coroutine is resumed, which may take another turn of the loop.
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, k.expected);
    }
}

// Any input restarts the idle lock, wherever it lands: pointer presses in pages above
// the gate or in other windows, typing, and a key a shortcut takes (it never arrives
// as a press). Keys counted for nothing before: a user who only types was locked out.
TEST_F(GateScreens, PointerPressesAndKeysAnywhereCountAsActivity)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeGate();
    signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);
    auto *page = new QLineEdit;
    nav->push(page); // a page the home pushed sits above the gate
    int shortcutTaken = 0;
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), page);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutTaken; });
    QWidget other; // and a window of its own
    other.show();

    struct Input {
        const char *name;
        std::function<void()> send;
    };
    // The order matters: each input is proved by the round after it, and the last one by the
    // checks below the loop.
    const std::vector<Input> inputs = {
        {"a click in another window", [&] { QTest::mouseClick(&other, Qt::LeftButton); }},
        {"a click on the page", [&] { QTest::mouseClick(page, Qt::LeftButton); }},
        {"typing on the page", [&] { QTest::keyClicks(page, QStringLiteral("typing")); }},
        {"a key a shortcut takes",
         [&] {
             // The window shown separately may have become the active one, and the shortcut on the
             // page fires only when the page's own window is active.
             QApplication::setActiveWindow(window);
             page->setFocus();
             QTest::keyClick(page, Qt::Key_F5);
         }},
    };
    for (const Input &input : inputs) {
        SCOPED_TRACE(input.name);
        // If one input did not count, the next round would stand at 598 s since the last counted
        // one, past the limit of 300 s, and the check below would find the gate locked. The whole
        // test takes 1496 s, less than the thirty minutes of the session.
        clock->advance(299s); // a second short of the limit since the last input
        ASSERT_TRUE(gate->controller()->unlocked());
        input.send();
    }
    EXPECT_EQ(shortcutTaken, 1) << "the shortcut had the key";
    clock->advance(299s);
    EXPECT_TRUE(gate->controller()->unlocked());
    // 299 s after the last key the gate is still open and at exactly 300 s it is locked, so the
    // limit itself already locks.
    clock->advance(1s);
    EXPECT_FALSE(gate->controller()->unlocked()) << "300 s without any input lock";
}

// The sign-in opens with the user name focused; Enter moves to the password and Enter
// there signs in: no pointer needed. Recovery opens on its first field too.
TEST_F(GateScreens, SignInWithTheKeyboardOnly)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeGate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Waits instead of reading the focus once, because a screen may set it a turn of the loop
    // after it appears.
    const auto focusedIs = [](const QString &name) {
        return processEventsUntil([&] {
            QWidget *f = QApplication::focusWidget();
            return f && f->objectName() == name;
        });
    };
    ASSERT_TRUE(focusedIs(QStringLiteral("login-username-field")));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ayse"));
    // Enter in the name field must only move the focus. The password field is still empty here,
    // and the wait below looks for the focus in it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    auto *password = find<PasswordEntry>(QStringLiteral("login-password-field"));
    ASSERT_NE(password, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == password->lineEdit(); }));
    QTest::keyClicks(QApplication::focusWidget(), kGatePasswordA);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return gate->controller()->unlocked() || !gate->controller()->error().isEmpty(); }, 10000));
    EXPECT_TRUE(gate->controller()->unlocked()) << gate->controller()->error().toStdString();

    probe.onLock();
    ASSERT_EQ(find<QLineEdit>(QStringLiteral("login-username-field"))->text(), "ayse");
    // Looks the field up on each poll. The form after a lock need not be the widget that was there
    // before, so a pointer kept from an earlier form could be dead.
    const auto passwordFocused = [&] {
        return processEventsUntil([&] {
            auto *entry = find<PasswordEntry>(QStringLiteral("login-password-field"));
            return entry && QApplication::focusWidget() == entry->lineEdit();
        });
    };
    ASSERT_TRUE(passwordFocused()) << "back on the sign-in with the name kept: the password is what is left to type";
    QTest::keyClicks(QApplication::focusWidget(), kGatePasswordA);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return gate->controller()->unlocked() || !gate->controller()->error().isEmpty(); }, 10000));
    ASSERT_TRUE(gate->controller()->unlocked()) << gate->controller()->error().toStdString();
    probe.onLock();
    ASSERT_TRUE(passwordFocused()) << "again after a second lock";
    click(QStringLiteral("login-recover-wallet-button"));
    EXPECT_TRUE(focusedIs(QStringLiteral("recover-email-field")));
}

TEST_F(GateScreens, SignInButtonsWaitUntilTheBlockEndsAndTheUiKeepsRunning)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    // A device that can check biometrics shows the fingerprint button.
    localAuth.supported = engine::MethodResult::success(true);
    // Both answers are set before makeGate, so that they are in place when the gate asks for them.
    localAuth.canCheck = engine::MethodResult::success(true);
    makeGate();
    // The event loop keeps turning while a sign-in runs: nothing waits on the UI thread.
    // Counted only while busy, so a run too quick for a wall-clock timer still shows it.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (gate->controller()->busy())
            ++ticks;
    });
    // With an interval of 0 the timer fires whenever the loop has nothing else to do, so it counts
    // turns of the loop and not time.
    ticker.start(0);
    bool waited = false;
    // The fifth wrong password in a row starts a block of 30 s.
    for (int i = 0; i < 5; ++i) {
        auto *pass = find<PasswordEntry>(QStringLiteral("login-password-field"));
        pass->lineEdit()->clear();
        QTest::keyClicks(pass->lineEdit(), QStringLiteral("Yanlis-Sifre9!"));
        QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
        waited = waited || gate->controller()->busy();
        ASSERT_TRUE(processEventsUntil([&] { return !gate->controller()->busy() && !gate->controller()->error().isEmpty(); }, 10000));
    }
    // A refusal may come back inside the key press itself; when one had to wait, the
    // loop turned meanwhile.
    if (waited) {
        EXPECT_GT(ticks, 0);
    }
    auto *submit = find<ZarnKitButton>(QStringLiteral("login-submit-button"));
    auto *throttle = find<QLabel>(QStringLiteral("login-throttle-message"));
    auto *fingerprint = find<QPushButton>(QStringLiteral("login-fingerprint-icon-button"));
    ASSERT_TRUE(submit && throttle && fingerprint);
    EXPECT_FALSE(submit->isEnabled());
    // The block holds for both ways in, so the fingerprint button waits together with the password
    // button.
    EXPECT_FALSE(fingerprint->isEnabled());
    EXPECT_TRUE(throttle->isVisibleTo(window));
    // The text shows the whole seconds left plus one: with the full 30000 ms left, that is 30 + 1
    // = 31.
    EXPECT_EQ(throttle->text(), "Çok fazla hatalı deneme. 31 saniye bekleyin.");
    clock->advance(30000ms);
    EXPECT_FALSE(submit->isEnabled()) << "re-enabled by the rebuild 150 ms after the block";
    clock->advance(150ms);
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_TRUE(fingerprint->isEnabled());
    EXPECT_FALSE(throttle->isVisibleTo(window));
}

// The waiting message said "31 seconds" for the whole block and stayed, with the
// error above the button, after sign-in was possible again: it counts down with the
// clock, is shown once (the error says only that the password was wrong) and goes with
// the error when the block ends.
TEST_F(GateScreens, TheThrottleWaitCountsDownAndGoesWhenTheBlockEnds)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeGate();
    for (int i = 0; i < 5; ++i) {
        auto *pass = find<PasswordEntry>(QStringLiteral("login-password-field"));
        pass->lineEdit()->clear();
        QTest::keyClicks(pass->lineEdit(), QStringLiteral("Yanlis-Sifre9!"));
        QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil([&] { return !gate->controller()->busy() && !gate->controller()->error().isEmpty(); }, 10000));
    }
    // Line, error and submit are looked up once and used to the end, so the form must keep these
    // widgets through the countdown and update them in place.
    auto *line = find<QLabel>(QStringLiteral("login-throttle-message"));
    auto *error = find<QLabel>(QStringLiteral("login-error-box"));
    auto *submit = find<ZarnKitButton>(QStringLiteral("login-submit-button"));
    ASSERT_TRUE(line && error && submit);
    const auto wait = [](int seconds) { return QStringLiteral("Çok fazla hatalı deneme. %1 saniye bekleyin.").arg(seconds); };
    struct Step {
        std::chrono::milliseconds at; // since the fifth failure
        int shown;                    // whole seconds left + 1
    };
    std::chrono::milliseconds now{0};
    // Time left is 30000 ms minus at, cut to whole seconds, plus one. At 1500 ms, 28500 ms are
    // left: 28 + 1 = 29. At 29500 ms, 500 ms are left: 0 + 1 = 1, so the line never shows 0 while
    // the button is still off. Plain rounding up would give 30 instead of 31 at the start.
    for (const Step &step : {Step{0ms, 31}, Step{1000ms, 30}, Step{1500ms, 29}, Step{10000ms, 21}, Step{29000ms, 2}, Step{29500ms, 1}}) {
        SCOPED_TRACE(step.at.count());
        // The steps count from the fifth failure, but the clock takes only differences: from 1000
        // ms to 1500 ms it moves by 500 ms.
        clock->advance(step.at - now);
        now = step.at;
        EXPECT_EQ(line->text(), wait(step.shown));
        EXPECT_TRUE(line->isVisibleTo(window));
        // The wait is shown once, on its own line; the error above says what led to it.
        EXPECT_EQ(error->text(), QStringLiteral("Kullanıcı adı veya şifre yanlış."));
        int waits = 0;
        // Goes over the labels of the whole window, because a second copy of the message could
        // stand anywhere and not just in the error box.
        for (const QLabel *shown : window->findChildren<QLabel *>())
            if (shown->isVisibleTo(window) && shown->text().contains(QStringLiteral("Çok fazla hatalı deneme")))
                ++waits;
        EXPECT_EQ(waits, 1);
        EXPECT_FALSE(submit->isEnabled());
    }
    // The last step was at 29500 ms, so the clock moves by 650 ms to 30150 ms: the end of the
    // block and the 150 ms until the form is rebuilt.
    clock->advance(30150ms - now);
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_FALSE(line->isVisibleTo(window));
    EXPECT_FALSE(error->isVisibleTo(window)) << error->text().toStdString();
    // The controller's own error has to be empty too. If only the label were hidden, the next
    // rebuild would bring the old text back.
    EXPECT_TRUE(gate->controller()->error().isEmpty());

    // The next wrong password (no block this time) says so, and it stays.
    auto *pass = find<PasswordEntry>(QStringLiteral("login-password-field"));
    pass->lineEdit()->clear();
    QTest::keyClicks(pass->lineEdit(), QStringLiteral("Yanlis-Sifre9!"));
    QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !gate->controller()->busy() && !gate->controller()->error().isEmpty(); }, 10000));
    const QString again = gate->controller()->error();
    EXPECT_EQ(again, QStringLiteral("Kullanıcı adı veya şifre yanlış. Tekrar deneyebilirsiniz."));
    // No timer left over from the block may clear this newer error: only an error that belongs to
    // the block goes with it.
    clock->advance(5000ms);
    EXPECT_EQ(gate->controller()->error(), again);
    EXPECT_TRUE(error->isVisibleTo(window));
}

// The approval had no default button: Enter did nothing and the first Tab went to
// "Vazgeç". The keyboard starts where the user answers (the confirming button, or the
// password once the session ended), Enter confirms and Escape refuses.
TEST_F(GateScreens, EnterConfirmsEachApprovalAndEscapeRefusesIt)
{
    ZarnKeyboardRules::install();
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeGate();
    signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);
    struct Case {
        const char *name;
        // The session and the unlocked state are two things. The session ends after thirty minutes
        // even if the user stays active, while the gate stays unlocked and asks for the password
        // at the next approval.
        bool sessionEnded;
        Qt::Key key;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"in the session, Enter", false, Qt::Key_Return, true},
        {"in the session, keypad Enter", false, Qt::Key_Enter, true},
        {"in the session, Escape", false, Qt::Key_Escape, false},
        {"after the session, Enter in the password", true, Qt::Key_Return, true},
        {"after the session, Escape", true, Qt::Key_Escape, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        if (k.sessionEnded) {
            // Steps of 270 s stay below the idle limit of 300 s, and activity() restarts that
            // limit without prolonging the session. Six steps make 1620 s and seven 1890 s, which
            // passes the 1800 s of a session. The loop is also needed in the second case of this
            // kind, since the password entered in the case before started a new session.
            for (int i = 0; i < 7 && gate->controller()->sessionActive(); ++i) {
                clock->advance(270s);
                gate->controller()->activity();
            }
        }
        ASSERT_TRUE(gate->controller()->unlocked());
        // Guards the setup: with the session in the wrong state the dialog would take its other
        // form and the case would check something else.
        ASSERT_EQ(gate->controller()->sessionActive(), !k.sessionEnded);
        std::optional<bool> answer;
        auto ask = [&]() -> QCoro::Task<void> {
            auto c = probe.confirm(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"));
            answer = co_await std::move(c);
        };
        auto running = ask();
        ASSERT_TRUE(processEventsUntil([&] { return gate->approvalDialog() && gate->approvalDialog()->isVisible(); }));
        ZarnApprovalDialog *dialog = gate->approvalDialog();
        // Without an active dialog the focus widget would be one of another window, or none.
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        // The focus is read and not set, because where the dialog puts it by itself is part of
        // what is checked.
        QWidget *start = QApplication::focusWidget();
        ASSERT_NE(start, nullptr);
        if (k.sessionEnded) {
            ASSERT_NE(dialog->passwordEntry(), nullptr);
            EXPECT_EQ(start, dialog->passwordEntry()->lineEdit());
            // The right password is typed in the Escape case too, so the refusal there comes from
            // the key and not from an empty field.
            QTest::keyClicks(start, kGatePasswordA);
        } else {
            EXPECT_EQ(start->objectName(), QStringLiteral("vault-approval-confirm"));
        }
        // Qt knows two Enter keys: Key_Return on the main block and Key_Enter, which comes with
        // KeypadModifier, on the keypad. A dialog that handles only one of them would fail one of
        // the cases.
        QTest::keyClick(start, k.key, k.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }, 10000));
        EXPECT_EQ(*answer, k.expected);
    }
}

// The authenticator dialog cut its text when the error line appeared under the code:
// it grows and every line stays whole.
TEST_F(GateScreens, TheAuthenticatorErrorLeavesTheDialogTextWhole)
{
    makeGate();
    // The account id is made up and no vault exists, which is enough for a test of the layout.
    ZarnPostLoginTotpDialog dialog(gate->controller(), QStringLiteral("acct"), QStringLiteral("ayse"), window);
    dialog.open();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible(); }));
    const int before = dialog.height();
    auto *input = dialog.findChild<QLineEdit *>(QStringLiteral("post-login-totp-input"));
    auto *error = dialog.findChild<QLabel *>(QStringLiteral("post-login-totp-error"));
    ASSERT_TRUE(input && error);
    // Two digits are too short for a six-digit code, so the error comes up without a stored secret
    // to compare with.
    QTest::keyClicks(input, QStringLiteral("12"));
    QTest::keyClick(input, Qt::Key_Return);
    // Waits for the growth as well as for the error, because the dialog may take its new height
    // only when the layout has run, after the label became visible.
    ASSERT_TRUE(processEventsUntil([&] { return error->isVisible() && dialog.height() > before; }));
    QCoreApplication::processEvents();
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        // Only a label that wraps has a height that depends on its width, so the others cannot be
        // measured with heightForWidth.
        if (!label->isVisible() || !label->wordWrap())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        // heightForWidth gives the height the whole text needs at the label's present width; a
        // lower label would cut off its last line.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_TRUE(dialog.rect().contains(label->geometry()));
    }
    dialog.reject();
}

// One Enter is one attempt: the first wrong code says (1/5), not (2/5).
TEST_F(GateScreens, OneEnterInTheAuthenticatorDialogIsOneAttempt)
{
    const auto meta = createLocal(QStringLiteral("ece"), kGatePasswordB, kGatePhraseB);
    // Stored as already confirmed, so the dialog has a secret to check the code against and the
    // attempt is counted as a wrong code.
    runTask(services().totpEngine->importConfirmedSecret(meta.accountId, QStringLiteral("JBFHX9CSUMMI2IFV")));
    makeGate();
    ZarnPostLoginTotpDialog dialog(gate->controller(), meta.accountId, QStringLiteral("ece"), window);
    dialog.open();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible(); }));
    auto *input = dialog.findChild<QLineEdit *>(QStringLiteral("post-login-totp-input"));
    auto *error = dialog.findChild<QLabel *>(QStringLiteral("post-login-totp-error"));
    ASSERT_TRUE(input && error);
    // The fixed wrong code could by chance be the right one at this moment; in that case the other
    // one is taken.
    const QString wrong = FakeSyncRelay::currentTotpCode(QStringLiteral("JBFHX9CSUMMI2IFV")) == QLatin1String("000000")
                              ? QStringLiteral("111111")
                              : QStringLiteral("000000");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        input->clear();
        QTest::keyClicks(input, wrong);
        QTest::keyClick(input, Qt::Key_Return);
        // The slash belongs to the counter, as in (1/5). Together with the field being enabled
        // again it tells that the refusal is the counted one and that the dialog takes the next
        // code.
        ASSERT_TRUE(processEventsUntil([&] { return error->isVisible() && input->isEnabled() && error->text().contains(QLatin1Char('/')); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(error->text(), ZarnTotpAuthenticatorEngine::invalidCodeMessage(attempt));
    }
    dialog.reject();
}

TEST_F(GateScreens, AfterThirtyMinutesTheDialogAsksTheVaultPasswordAndEnterSubmits)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeGate();
    signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);
    // Seven steps of 270 s end ninety seconds after the thirty minutes of the session, and the
    // activity after each of them holds off the idle lock on the way.
    for (int i = 0; i < 7; ++i) {
        clock->advance(270s);
        gate->controller()->activity();
    }
    ASSERT_TRUE(gate->controller()->unlocked());
    // With the gate still unlocked and the session over, the next approval has to ask for the
    // password itself.
    ASSERT_FALSE(gate->controller()->sessionActive());

    std::optional<bool> answer;
    auto ask = [&]() -> QCoro::Task<void> {
        auto c = probe.confirm(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"));
        answer = co_await std::move(c);
    };
    auto running = ask();
    ASSERT_TRUE(processEventsUntil([&] { return gate->approvalDialog() && gate->approvalDialog()->isVisible(); }));
    auto *entry = gate->approvalDialog()->passwordEntry();
    ASSERT_NE(entry, nullptr);
    QTest::keyClicks(entry->lineEdit(), kGatePasswordA);
    QTest::keyClick(entry->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(gate->controller()->sessionActive()) << "a new 30-minute session";
}

// A lock the user did not ask for says why on the sign-in screen it lands on, in the
// active language, until the user acts; an approval open at that moment is answered
// as a refusal and the screen says so. The lock button says nothing.
TEST_F(GateScreens, ALockTheUserDidNotAskForSaysWhyUntilTheyAct)
{
    const auto meta = createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    registerAtRelay(meta.accountId, QStringLiteral("ayse"), kGatePasswordA);
    makeGate();
    const QString idle =
        QStringLiteral("Bir süredir işlem yapılmadığı için cüzdan güvenlik nedeniyle kilitlendi. Devam etmek için yeniden giriş yapın.");
    const QString background =
        QStringLiteral("Uygulama arka planda kaldığı için cüzdan güvenlik nedeniyle kilitlendi. Devam etmek için yeniden giriş yapın.");
    const QString failClosed = QStringLiteral("Sunucu oturumu doğrulanamadığı için güvenlik nedeniyle oturum kilitlendi (Fail-Closed).");
    const QString refused = QStringLiteral("Açık olan işlem onayı kilitle birlikte reddedildi; hiçbir şey gönderilmedi.");
    struct Case {
        const char *name;
        // Has to leave the gate locked, because the next round starts by signing in through the
        // form.
        std::function<void()> lock;
        // The Turkish source text of the reason, or empty where the user locked the gate and needs
        // no explanation.
        QString reason;
        bool approvalOpen = false;
        // What the home says about work that was cut short; onLock takes it as its second
        // argument.
        QString note;
    };
    const QString unknown = QStringLiteral("Sonuç bilinmiyor, zincirden kontrol ediliyor");
    const std::vector<Case> cases = {
        {"300 s without input", [&] { clock->advance(300s); }, idle},
        {"180 s in the background",
         [&] {
             lifecycle->setState(AppLifecycleState::Hidden);
             // 180 s are well below the 300 s of the idle limit, so this lock can come only from
             // the time in the background.
             clock->advance(180s);
             // Back in the foreground, so that the sign-in of the next case does not run in a
             // hidden application.
             lifecycle->setState(AppLifecycleState::Resumed);
         },
         background},
        {"the home's heartbeat could not confirm the session", [&] { probe.onLock(failClosed); }, failClosed},
        {"an approval open at the idle lock", [&] { clock->advance(300s); }, idle, true},
        {"the lock button", [&] { probe.onLock(); }, QString()},
        {"the fail-closed lock cut a send short", [&] { probe.onLock(failClosed, unknown); }, failClosed, false, unknown},
        {"both cut short at the idle lock", [&] { probe.onLock(idle, unknown); }, idle, true, unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);
        std::optional<bool> answer;
        auto ask = [&]() -> QCoro::Task<void> {
            auto confirmed = probe.confirm(QStringLiteral("Gönder"), QStringLiteral("1 ZARN"));
            answer = co_await std::move(confirmed);
        };
        // Declared outside the block below, so that the task lives until its answer has been
        // checked.
        std::optional<QCoro::Task<void>> asking;
        if (c.approvalOpen) {
            asking.emplace(ask());
            ASSERT_TRUE(processEventsUntil([&] { return gate->approvalDialog() && gate->approvalDialog()->isVisible(); }));
        }
        c.lock();
        ASSERT_TRUE(processEventsUntil([&] { return !gate->controller()->unlocked() && find(QStringLiteral("login-submit-button")); }));
        auto *shown = find<QLabel>(QStringLiteral("login-error-box"));
        ASSERT_NE(shown, nullptr);
        // The expected text is built line by line in a fixed order: the reason, then the refused
        // approval, then the home's note. The last case has all three, the lock button none. Each
        // part is translated on its own, since the joined text is no source text in a bundle.
        QString expected = c.reason.isEmpty() ? QString() : zarnTr(c.reason);
        if (c.approvalOpen) {
            ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
            EXPECT_FALSE(*answer) << "the open approval is a refusal, never an approval";
            expected += QLatin1Char('\n') + zarnTr(refused);
        }
        if (!c.note.isEmpty())
            expected += QLatin1Char('\n') + zarnTr(c.note);
        EXPECT_EQ(shown->text(), expected);
        // Without anything to say the box has to be hidden and not just empty.
        EXPECT_EQ(shown->isVisibleTo(window), !expected.isEmpty());
    }

    // It stays while the user only looks, in the language they pick; it goes once they
    // act (here: the sign-in that follows).
    signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);
    probe.onLock(failClosed);
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("login-submit-button")) != nullptr; }));
    // As the root view hands a language change on.
    const auto retranslate = [&] {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &change);
    };
    useMergedBundles(QStringLiteral("en"));
    // Loading other bundles does not touch the labels already drawn; the event makes the form
    // translate the reason again. That works only while the source text is kept and not its
    // translation.
    retranslate();
    EXPECT_EQ(find<QLabel>(QStringLiteral("login-error-box"))->text(),
              QStringLiteral("The session was locked for security because the server session could not be verified (Fail-Closed)."))
        << "the reason follows the language";
    useTurkish();
    retranslate();
    // Ten minutes are more than the idle limit and the background limit together, so no timer of
    // either may take the reason away.
    clock->advance(10min);
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QLabel>(QStringLiteral("login-error-box"))->text(), zarnTr(failClosed));
    signInThroughForm(QStringLiteral("ayse"), kGatePasswordA);
    EXPECT_TRUE(gate->controller()->error().isEmpty());
    // Reason and note are held apart in the controller. If one outlived the sign-in, it would show
    // up again beside an unrelated later lock.
    EXPECT_TRUE(gate->controller()->lockNote().isEmpty());
}

// The relay down on a fresh device: the sign-in says the server could not be reached,
// in the active language, with the code only in the tooltip; the badge says the same
// until the relay answers again.
TEST_F(GateScreens, ARelayThatIsDownIsNamedAndTurnsTheBadge)
{
    useMergedBundles(QStringLiteral("en"));
    // Registered at the relay only. Without a vault on this device the sign-in cannot be settled
    // locally and has to ask the server.
    registerAtRelay(QStringLiteral("acc_remote"), QStringLiteral("Deniz"), kGatePasswordB);
    makeGate();
    if (find(QStringLiteral("welcome-login-button")))
        click(QStringLiteral("welcome-login-button"));
    // Unlocking replaces the screen the badge sits on and may delete it; the QPointer then becomes
    // null, and the last check skips it.
    QPointer<ZarnTestnetPill> pill = window->findChild<ZarnTestnetPill *>();
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(pill->showsOffline());
    EXPECT_EQ(pill->displayedLabel(), "Testnet");

    transport->down = true;
    auto *user = find<QLineEdit>(QStringLiteral("login-username-field"));
    auto *pass = find<PasswordEntry>(QStringLiteral("login-password-field"));
    ASSERT_TRUE(user && pass);
    // Typed in lower case although the account is registered as Deniz: the sign-in at the end
    // succeeds, so case does not matter in the name.
    QTest::keyClicks(user, QStringLiteral("deniz"));
    QTest::keyClicks(pass->lineEdit(), kGatePasswordB);
    QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !gate->controller()->busy() && !gate->controller()->error().isEmpty(); }, 10000));
    auto *error = find<QLabel>(QStringLiteral("login-error-box"));
    ASSERT_NE(error, nullptr);
    // A refused connection is no time-out.
    EXPECT_EQ(error->text(), "The authorised account server could not be reached. Check your network connection and try again.");
    EXPECT_EQ(error->toolTip(), zarnWithCode(error->text(), QStringLiteral("SYNC_SERVER_OFFLINE")));
    EXPECT_EQ(bareCodeTooltips(window).join(QLatin1Char('\n')).toStdString(), std::string());
    // A relay that cannot be reached says nothing about the password. If it counted as a failure,
    // five tries during an outage would block the sign-in.
    EXPECT_EQ(gate->controller()->throttle().failures, 0);
    EXPECT_TRUE(pill->showsOffline());
    EXPECT_EQ(pill->displayedLabel(), "Testnet · no connection");
    EXPECT_FALSE(pill->toolTip().isEmpty());
    QCoreApplication::processEvents();
    grab(QStringLiteral("signin_relay_down_en.png"));
    useMergedBundles(QStringLiteral("de"));
    // New bundles alone change nothing on the screen, so the controller's signal makes the form
    // draw again. The error is kept as source text and translated when shown, which is why the
    // same error now reads in German.
    gate->controller()->changed();
    settleScreen(window);
    EXPECT_EQ(error->text(), zarnTr(VaultGateController::serverUnreachableText()));
    EXPECT_NE(error->text(), VaultGateController::serverUnreachableText()) << "shown in German";
    grab(QStringLiteral("signin_relay_down_de.png"));

    transport->down = false;
    // Name and password are still in the form after the failure, so Enter alone tries again.
    QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return gate->controller()->unlocked(); }, 10000)) << gate->controller()->error().toStdString();
    EXPECT_TRUE(ZarnServerReachability::instance().reachable());
    if (pill) {
        EXPECT_FALSE(pill->showsOffline());
        EXPECT_EQ(pill->displayedLabel(), "Testnet");
    }
}

// The badge turns back once the relay answers again, with no request of the user's:
// the relay is asked again on the clock while it does not answer.
TEST_F(GateScreens, TheNoConnectionBadgeTurnsBackWhenTheRelayAnswersAgain)
{
    useMergedBundles(QStringLiteral("en"));
    auto &reachability = ZarnServerReachability::instance();
    int probes = 0;
    // The probe asks the relay through the client, so transport->down decides its answer just as
    // it does for a sign-in.
    reachability.setProbe([this, &probes]() -> QCoro::Task<bool> {
        ++probes;
        auto finding = client.discoverActiveRelayBaseUrl();
        const auto found = co_await std::move(finding);
        co_return found.has_value();
    });
    makeGate();
    if (find(QStringLiteral("welcome-login-button")))
        click(QStringLiteral("welcome-login-button"));
    QPointer<ZarnTestnetPill> pill = window->findChild<ZarnTestnetPill *>();
    ASSERT_NE(pill, nullptr);

    transport->down = true;
    // Set on the controller and not typed: one failed request is all that is needed to turn the
    // badge and start the asking.
    gate->controller()->setUsername(QStringLiteral("deniz"));
    gate->controller()->setPassword(kGatePasswordB);
    runTask(gate->controller()->unlock());
    ASSERT_FALSE(gate->controller()->error().isEmpty());
    ASSERT_TRUE(pill->showsOffline());

    struct Step {
        bool relayUp;
        // The total since the start of the test, not the number within this step.
        int probesAfter;
        bool offlineAfter;
    };
    // Still down at the first look, up at the second; then nobody asks any more.
    for (const Step &step : {Step{false, 1, true}, Step{true, 2, false}, Step{true, 2, false}}) {
        SCOPED_TRACE(step.probesAfter);
        transport->down = !step.relayUp;
        clock->advance(ZarnServerReachability::kRetry);
        // In the third step the count is already 2 and the wait ends at once. The loop therefore
        // turns once more below, and the count is compared for equality, so that a further probe
        // would show.
        ASSERT_TRUE(processEventsUntil([&] { return probes >= step.probesAfter && transport->inFlight == 0; }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(probes, step.probesAfter);
        EXPECT_EQ(pill->showsOffline(), step.offlineAfter);
    }
    EXPECT_EQ(pill->displayedLabel(), "Testnet");
    EXPECT_FALSE(reachability.watching());
    EXPECT_FALSE(gate->controller()->unlocked()) << "no sign-in was needed for the badge";
    // The reachability object is shared by the whole process, while the probe refers to a local
    // counter and to this fixture. It has to be taken out before the test returns, or a later call
    // would reach objects that are gone.
    reachability.setProbe({});
}
