// The locked screens as a new user meets them (welcome, the first three registration
// steps, sign-in, the forgotten password and the wallet recovery), drawn as the program
// draws them on a small and a large window in English and German read from the merged
// bundles: no text cut without a tooltip, no widget past its window, no two widgets on
// top of each other. ZARN_RENDER_DIR set: each screen lands there as
// screen_<language>_<width>_<name>.png.
#include "frame/l10n/locale.h"
#include "frame/ui/navigator.h"
#include "gate_test_support.h"
#include "signin/registration_flow_controller.h"
#include "signin/ui/registration_flow_view.h"
#include "signin/ui/vault_gate.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>
#include <optional>

using namespace zarn;
using namespace zarn::test;

namespace {

// Opens one gate at a time, walks it to a screen and has check judge the picture. The helpers use
// window without testing it for null, so openGate comes before them. openGate overwrites the
// pointer without deleting the old window, so closeGate has to come between two calls.
class ScreenCheck : public GateFixture {
protected:
    void SetUp() override
    {
        GateFixture::SetUp();
        // Made only after the base SetUp and reset before the base TearDown; the optional lets
        // both ends be placed by hand.
        m_look.emplace();
    }
    void TearDown() override
    {
        // A test stopped by an ASSERT leaves its window open, and it is closed here. After a full
        // run window is already null and the delete does nothing.
        closeGate();
        // The tests switch the language on a shared instance, so it is set back for whatever runs
        // next in the same process.
        runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
        m_look.reset();
        GateFixture::TearDown();
    }

    // The gate as the root view builds it, in a window of its own.
    void openGate(QSize size)
    {
        const GateWindow g = showGateInWindow(services(), size);
        window = g.window;
        window->setObjectName(QStringLiteral("screen-check-window"));
        nav = g.nav;
        gate = g.gate;
    }
    void closeGate()
    {
        delete window;
        // Cleared because TearDown calls closeGate again, which would otherwise delete the same
        // window twice.
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VaultGate::navigationKey().attach(nullptr);
    }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // Without this, a replaced screen still waiting for its deferred delete could answer for
        // the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<T *>(name);
    }
    // click() on the button sends no mouse event, so a button scrolled out of a small window can
    // be pressed too. Qt ignores click() on a disabled button, hence the check for enabled first.
    void press(const QString &name)
    {
        auto *b = find<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        ASSERT_TRUE(b->isEnabled()) << name.toStdString();
        b->click();
        QCoreApplication::processEvents();
    }
    void type(const QString &name, const QString &text)
    {
        auto *field = find<QLineEdit>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        field->setText(text);
        // setText replaces the text and emits textChanged but not textEdited, which Qt keeps for
        // edits by the user. It is emitted by hand so that slots connected to it run as they would
        // for typing.
        Q_EMIT field->textEdited(text);
        QCoreApplication::processEvents();
    }

    // The layout settles before anything is measured, and the picture is saved before the findings
    // are judged, so a failing screen can be looked at too. The welcome screen in English at 800
    // wide gets the label en_800_welcome. EXPECT lets the walk go on to the next screens after a
    // finding.
    void check(const QString &name)
    {
        settleScreen(window);
        const QString label = QStringLiteral("%1_%2_%3").arg(ZarnLocale::instance().active()).arg(window->width()).arg(name);
        saveScreenWhenAsked(window, QStringLiteral("screen_") + label);
        const QStringList findings = screenFindings(window);
        EXPECT_TRUE(findings.isEmpty()) << label.toStdString() << ":\n  " << findings.join(QStringLiteral("\n  ")).toStdString();
    }
    ZarnRegistrationFlowView *wizard() const { return window->findChild<ZarnRegistrationFlowView *>(); }
    bool atStep(ZarnOnboardingStep step) const { return wizard() && wizard()->cardStep() == step; }

    QWidget *window = nullptr;
    ZarnNavigator *nav = nullptr;
    VaultGate *gate = nullptr;

private:
    std::optional<ProgramLook> m_look;
};

// Each test opens a fresh window for each size in each language: 2 x 2 = 4 rounds.
const QSize kSizes[] = {QSize(800, 600), QSize(1280, 800)};
const QString kLanguages[] = {QStringLiteral("en"), QStringLiteral("de")};

TEST_F(ScreenCheck, WelcomeAndTheFirstThreeRegistrationStepsFit)
{
    for (const QString &language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        useMergedBundles(language);
        // If the switch did not take effect, the fit would be measured on the words of another
        // language.
        ASSERT_EQ(ZarnLocale::instance().active(), language) << "no merged bundle for " << language.toStdString();
        for (const QSize size : kSizes) {
            SCOPED_TRACE(size.width());
            openGate(size);
            check(QStringLiteral("welcome"));
            press(QStringLiteral("welcome-register-button"));
            ASSERT_TRUE(processEventsUntil([&] { return atStep(ZarnOnboardingStep::credentials); }));
            check(QStringLiteral("registration_1"));

            // The four rounds share one fixture, so each registers a name of its own, such as
            // Ekran_en_800.
            const QString name = QStringLiteral("Ekran_%1_%2").arg(language).arg(size.width());
            type(QStringLiteral("reg-username-field"), name);
            type(QStringLiteral("reg-password-field"), QStringLiteral("Str0ng!Passw0rd"));
            type(QStringLiteral("reg-password-confirm-field"), QStringLiteral("Str0ng!Passw0rd"));
            find<QCheckBox>(QStringLiteral("reg-terms-checkbox"))->setChecked(true);
            press(QStringLiteral("reg-step1-continue-button"));
            ASSERT_TRUE(processEventsUntil([&] { return atStep(ZarnOnboardingStep::mnemonicBackup); }, 10000))
                << wizard()->controller()->message().toStdString();
            check(QStringLiteral("registration_2"));

            const QStringList words = wizard()->controller()->words();
            press(QStringLiteral("reg-saved-mnemonic-button"));
            ASSERT_TRUE(processEventsUntil([&] { return atStep(ZarnOnboardingStep::mnemonicConfirm); }));
            check(QStringLiteral("registration_2_confirm"));
            // Positions count from 1 and the list from 0, so position 7 takes words.value(6). For
            // a position past the end, value gives an empty string instead of stopping the
            // program.
            for (int p : wizard()->controller()->confirmPositions())
                type(QStringLiteral("reg-confirm-word-%1").arg(p), words.value(p - 1));
            press(QStringLiteral("reg-confirm-words-submit-button"));
            ASSERT_TRUE(processEventsUntil([&] { return atStep(ZarnOnboardingStep::authenticatorSetup); }, 10000))
                << wizard()->controller()->message().toStdString();
            check(QStringLiteral("registration_3"));
            // The round stops at the authenticator step without entering a code, and the next one
            // starts from the welcome screen again.
            closeGate();
        }
    }
}

TEST_F(ScreenCheck, SignInForgottenPasswordAndRecoveryFit)
{
    // The account has to exist before openGate, so that the gate opens on the sign-in form rather
    // than the welcome screen. One account serves the four rounds, since they open the forms
    // without submitting them.
    createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    for (const QString &language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        useMergedBundles(language);
        ASSERT_EQ(ZarnLocale::instance().active(), language) << "no merged bundle for " << language.toStdString();
        for (const QSize size : kSizes) {
            SCOPED_TRACE(size.width());
            openGate(size);
            ASSERT_NE(find(QStringLiteral("login-submit-button")), nullptr);
            check(QStringLiteral("sign_in"));
            // The form can be sent without scrolling, even in the smallest window.
            QWidget *submit = find(QStringLiteral("login-submit-button"));
            // The button's corner is mapped into window coordinates, and contains asks for the
            // whole button. In a window 600 high the rows run from 0 to 599, so a button 40 high
            // at y 570 would end at 609 and fail. The press helper would not notice this.
            const QRect onWindow(submit->mapTo(window, QPoint(0, 0)), submit->size());
            EXPECT_TRUE(window->rect().contains(onWindow)) << "sign-in button at y " << onWindow.y() << ".." << onWindow.bottom();
            press(QStringLiteral("login-forgot-button"));
            ASSERT_NE(find(QStringLiteral("forgot-to-recover-button")), nullptr);
            check(QStringLiteral("forgot_password"));
            press(QStringLiteral("forgot-to-recover-button"));
            ASSERT_NE(find(QStringLiteral("recover-submit-button")), nullptr);
            check(QStringLiteral("recover_wallet"));
            closeGate();
        }
    }
}

} // namespace
