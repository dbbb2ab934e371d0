// The gate and the registration read in a language: every screen a new user meets
// before the home, with its errors, checked for a translation of every text.
#include "accounts/ui/password_entry.h"
#include "fakes/fake_clipboard.h"
#include "frame/ui/navigator.h"
#include "gate_test_support.h"
#include "signin/onboarding_test_support.h"
#include "signin/ui/registration_flow_view.h"
#include "signin/ui/vault_gate.h"
#include "support/l10n_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

namespace zarn::test {
namespace {

// gtest wants a std::string as the name of an instance, so the instantiations convert this
// QString; the tests then end in the language code, such as /de.
QString param(const testing::TestParamInfo<const char *> &info) { return QString::fromLatin1(info.param); }

// Keeps one collector of untranslated texts for a whole walk through the gate. A test has to
// create missed and call makeGate before it uses look or click, because both helpers use the
// collector and the window without a check.
class GateLanguageWalk : public GateFixture, public testing::WithParamInterface<const char *> {
protected:
    void TearDown() override
    {
        missed.reset();
        // Deleting a null window is harmless, so this also holds when a test stopped before
        // makeGate. The navigation key is static and outlives the window, so it is cleared too,
        // and Turkish is put back for tests that read the source texts.
        delete window;
        VaultGate::navigationKey().attach(nullptr);
        GateFixture::TearDown();
        useTurkish();
    }
    void makeGate()
    {
        const GateWindow g = showGateInWindow(services(), QSize(800, 900));
        window = g.window;
        gate = g.gate;
    }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // Widgets of a screen that was left may still wait for their deferred deletion. Deleting
        // them first keeps findChild from returning one of the old screen under the same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<T *>(name);
    }
    void click(const QString &name)
    {
        auto *w = find<QAbstractButton>(name);
        // A failed ASSERT leaves only this helper, not the test that called it. The tests
        // therefore wrap their calls in ASSERT_NO_FATAL_FAILURE, which stops them as well.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        look();
    }
    void look()
    {
        // One event often queues the next, such as a layout after a change of screen, so the loop
        // turns a few times before the texts are read.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        missed->checkScreen(window);
    }

    std::unique_ptr<MissedTexts> missed;
    QWidget *window = nullptr;
    VaultGate *gate = nullptr;
};

TEST_P(GateLanguageWalk, WelcomeSignInAndRecoveryShowTheirTextsAndErrorsInTheLanguage)
{
    useMergedBundles(QString::fromLatin1(GetParam()));
    missed = std::make_unique<MissedTexts>();
    // The user name is data and has no translation, so it must not count as an untranslated text.
    missed->ignore(QStringLiteral("ayse"));
    // The welcome with a registration left half done, before any account exists.
    pendingRegistration = true;
    ASSERT_NO_FATAL_FAILURE(makeGate());
    look();
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("welcome-login-button")));
    VaultGate::navigationKey().attach(nullptr);
    delete window;
    // The second makeGate sets a new window. Until then the pointer is null, so that TearDown does
    // not delete the first one again if the test stops in between.
    window = nullptr;

    // With an account the gate opens on the sign-in form: a wrong password, then the
    // forgotten-password and recovery screens with a bad phrase.
    pendingRegistration = false;
    // The account has to exist before the gate is built, because its presence decides between the
    // welcome and the sign-in form.
    createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    ASSERT_NO_FATAL_FAILURE(makeGate());
    look();
    auto *user = find<QLineEdit>(QStringLiteral("login-username-field"));
    auto *pass = find<PasswordEntry>(QStringLiteral("login-password-field"));
    ASSERT_TRUE(user && pass);
    user->clear();
    QTest::keyClicks(user, QStringLiteral("ayse"));
    QTest::keyClicks(pass->lineEdit(), QStringLiteral("Yanlis-Sifre9!"));
    QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
    // Not being busy is also true before an attempt starts, so the wait asks for an error text as
    // well.
    ASSERT_TRUE(processEventsUntil([&] { return !gate->controller()->busy() && !gate->controller()->error().isEmpty(); }, 10000));
    look();
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("login-forgot-button")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("forgot-to-recover-button")));
    auto *phrase = find<QPlainTextEdit>(QStringLiteral("recover-mnemonic-field"));
    ASSERT_NE(phrase, nullptr);
    phrase->setPlainText(QStringLiteral("not a phrase"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("recover-submit-button")));
    processEventsUntil([&] { return !gate->controller()->busy() && !gate->controller()->error().isEmpty(); }, 10000);
    look();
    // The findings are checked after the last screen, so one run reports what was collected on the
    // whole way instead of stopping at the first text.
    EXPECT_TRUE(missed->texts().isEmpty()) << "Texts without a translation:\n" << missed->report().toStdString();
    EXPECT_TRUE(missed->turkish().isEmpty()) << "Turkish on the screen:\n" << missed->turkish().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, GateLanguageWalk, testing::Values("en", "de", "ar"),
                         [](const auto &info) { return param(info).toStdString(); });

// Runs the registration view alone, on the controller of the onboarding fixture and without a gate
// around it. As in the gate walk, missed and view have to be set before look, click or settle is
// called.
class RegistrationLanguageWalk : public OnboardingFixture, public testing::WithParamInterface<const char *> {
protected:
    void TearDown() override
    {
        missed.reset();
        // The view was built on the fixture's controller, so it goes before the fixture is torn
        // down.
        view.reset();
        OnboardingFixture::TearDown();
        useTurkish();
    }
    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return view->findChild<T *>(key);
    }
    // Typed keys are added to what the field already holds, so a caller clears the field before it
    // types a corrected value.
    void type(const QString &key, const QString &text)
    {
        auto *field = find<QLineEdit>(key);
        ASSERT_NE(field, nullptr) << key.toStdString();
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    void click(const QString &key)
    {
        auto *button = find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        // click() needs no mouse position, so a button scrolled out of view works too; a disabled
        // button ignores it.
        button->click();
        look();
    }
    void look()
    {
        // Waits until the current card carries no graphics effect, at most two seconds, and then
        // reads the texts whether or not the wait succeeded. Use settle where a step must have
        // been reached.
        processEventsUntil([&] { return view->currentCard() && !view->currentCard()->graphicsEffect(); }, 2000);
        missed->checkScreen(view.get());
    }
    void settle(const std::function<bool()> &condition)
    {
        // Unlike the wait in look, this one is required: a step that does not come ends the walk
        // here.
        ASSERT_TRUE(processEventsUntil(condition));
        look();
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::unique_ptr<ZarnRegistrationFlowView> view;
    std::unique_ptr<MissedTexts> missed;
};

TEST_P(RegistrationLanguageWalk, EveryCardWithItsMistakesShowsItsTextsInTheLanguage)
{
    // Set before the view exists, so that whatever the flow copies lands in the fake and not on
    // the desktop's clipboard.
    Platform::setClipboard(clipboard);
    useMergedBundles(QString::fromLatin1(GetParam()));
    missed = std::make_unique<MissedTexts>();
    missed->ignore(QStringLiteral("Deniz_Kaya"));
    view = std::make_unique<ZarnRegistrationFlowView>(*controller, true, [] {}, [](VaultAccountMeta, bool) {});
    view->resize(800, 900);
    view->show();
    look();

    // Mistakes first: a short name, a weak password, no terms.
    type(QStringLiteral("reg-username-field"), QStringLiteral("de"));
    type(QStringLiteral("reg-password-field"), QStringLiteral("abc"));
    type(QStringLiteral("reg-password-confirm-field"), QStringLiteral("abd"));
    clock->advance(std::chrono::milliseconds(400));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("reg-step1-continue-button")));
    for (const char *key : {"reg-username-field", "reg-password-field", "reg-password-confirm-field"})
        find<QLineEdit>(QString::fromLatin1(key))->clear();
    type(QStringLiteral("reg-username-field"), QStringLiteral("Deniz_Kaya"));
    type(QStringLiteral("reg-password-field"), password());
    type(QStringLiteral("reg-password-confirm-field"), password());
    // The fake clock stands still unless it is moved, so anything the form delays after typing
    // would otherwise not run.
    clock->advance(std::chrono::milliseconds(400));
    ASSERT_NO_FATAL_FAILURE(settle([&] { return find(QStringLiteral("reg-username-availability-text")) &&
                                                find(QStringLiteral("reg-username-availability-text"))->isVisibleTo(view.get()); }));
    // Clicked with valid fields but the terms unticked, to bring up that mistake alone; the same
    // click after the tick leads on to the phrase.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("reg-step1-continue-button")));
    find<QCheckBox>(QStringLiteral("reg-terms-checkbox"))->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("reg-step1-continue-button")));
    ASSERT_NO_FATAL_FAILURE(settle([&] { return view->cardStep() == ZarnOnboardingStep::mnemonicBackup; }));

    // The phrase, its confirmation with one wrong word, the authenticator, the end.
    const QStringList words = controller->generatedWords().value();
    // The words are data as well, and they are ignored in the form number, dot, word, counted from
    // one: the entry at index 0 becomes "1. " and the word.
    for (int i = 0; i < words.size(); ++i)
        missed->ignore(QStringLiteral("%1. %2").arg(i + 1).arg(words[i]));
    look();
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("reg-saved-mnemonic-button")));
    ASSERT_NO_FATAL_FAILURE(settle([&] { return view->cardStep() == ZarnOnboardingStep::mnemonicConfirm; }));
    const QList<int> positions = controller->confirmPositions();
    // A single wrong word is entered and the other fields stay empty. The loop below clears each
    // asked field, this one included, before it types the right word.
    type(QStringLiteral("reg-confirm-word-%1").arg(positions[0]), QStringLiteral("nope"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("reg-confirm-words-submit-button")));
    for (int p : positions) {
        find<QLineEdit>(QStringLiteral("reg-confirm-word-%1").arg(p))->clear();
        // Positions count from one and the list from zero: for position 3 the word is words[2].
        type(QStringLiteral("reg-confirm-word-%1").arg(p), words[p - 1]);
    }
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("reg-confirm-words-submit-button")));
    ASSERT_NO_FATAL_FAILURE(settle([&] { return view->cardStep() == ZarnOnboardingStep::authenticatorSetup; }));
    type(QStringLiteral("reg-totp-code-input"), QStringLiteral("000000"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("reg-totp-code-input")), Qt::Key_Return);
    // The condition is never true, so this simply turns the loop for 300 ms and gives the refusal
    // of the code time to appear.
    processEventsUntil([] { return false; }, 300);
    look();
    find<QLineEdit>(QStringLiteral("reg-totp-code-input"))->clear();
    type(QStringLiteral("reg-totp-code-input"), currentCode());
    QTest::keyClick(find<QLineEdit>(QStringLiteral("reg-totp-code-input")), Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(settle([&] { return view->cardStep() == ZarnOnboardingStep::completed; }));
    EXPECT_TRUE(missed->texts().isEmpty()) << "Texts without a translation:\n" << missed->report().toStdString();
    EXPECT_TRUE(missed->turkish().isEmpty()) << "Turkish on the screen:\n" << missed->turkish().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, RegistrationLanguageWalk, testing::Values("en", "de", "ar"),
                         [](const auto &info) { return param(info).toStdString(); });

} // namespace
} // namespace zarn::test
