/*
 * Drives the registration wizard with mouse clicks and key strokes, from the welcome screen to a
 * sign-in with the account just made. The helpers work on the one window that makeGate opens, so
 * makeGate has to run first. The recovery words and the authenticator secret are read off the
 * screen and typed back in later steps. Codes are computed from the fixture's clock, which the
 * test moves by hand.
 */
#include "accounts/ui/password_entry.h"
#include "frame/ui/navigator.h"
#include "gate_test_support.h"
#include "signin/onboarding_controller.h"
#include "signin/ui/registration_flow_view.h"
#include "signin/ui/registration_gate_wiring.h"
#include "signin/ui/vault_gate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace zarn::test {
namespace {

// The wizard inside the vault gate, as the root view shows it.
class RegistrationThroughTheGate : public GateFixture {
protected:
    // The window goes first, while the fixture behind its services still stands. The navigation
    // key is reached through a static function and outlives the window, so it is cleared as well.
    // Without a makeGate call, window is null and the delete does nothing.
    void TearDown() override
    {
        delete window;
        VaultGate::navigationKey().attach(nullptr);
        GateFixture::TearDown();
    }

    void makeGate()
    {
        const GateWindow g = showGateInWindow(withZarnRegistration(services()), QSize(620, 1000));
        window = g.window;
        nav = g.nav;
        gate = g.gate;
    }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // Widgets dropped with deleteLater stay in the tree until this event is handled, and
        // findChild could return one from the previous screen.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<T *>(name);
    }
    void click(const QString &name)
    {
        auto *w = find<QAbstractButton>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        ASSERT_TRUE(w->isEnabled()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void type(const QString &name, const QString &text)
    {
        auto *field = find<QLineEdit>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        QTest::keyClicks(field, text);
    }
    ZarnRegistrationFlowView *wizard() const { return window->findChild<ZarnRegistrationFlowView *>(); }
    // False while there is no wizard, so it can be polled across screen changes.
    bool at(ZarnOnboardingStep step) const { return wizard() && wizard()->cardStep() == step; }
    QString codeNow(const QString &secret, int offset = 0) const
    {
        const QByteArray key = ZarnTotpAuthenticatorEngine::_base32Decode(secret);
        // The span only views the bytes of key, so key has to stay a named variable until _hotp
        // returns. An offset of 1 gives the code of the following time step.
        return ZarnTotpAuthenticatorEngine::_hotp(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(key.constData()), std::size_t(key.size())),
            ZarnTotpAuthenticatorEngine::timeStep(clock->nowUtc()) + offset);
    }

    QWidget *window = nullptr;
    ZarnNavigator *nav = nullptr;
    VaultGate *gate = nullptr;
};

TEST_F(RegistrationThroughTheGate, FromTheWelcomeScreenToTheHomeOfTheNewAccount)
{
    makeGate();
    click(QStringLiteral("welcome-register-button"));
    ASSERT_NE(find(QStringLiteral("reg-flow-1")), nullptr);
    ASSERT_NE(wizard(), nullptr);

    const QString name = QStringLiteral("Gate_Kaya");
    const QString password = QStringLiteral("Str0ng!Passw0rd");
    type(QStringLiteral("reg-username-field"), name);
    type(QStringLiteral("reg-password-field"), password);
    type(QStringLiteral("reg-password-confirm-field"), password);
    find<QCheckBox>(QStringLiteral("reg-terms-checkbox"))->setChecked(true);
    click(QStringLiteral("reg-step1-continue-button"));
    ASSERT_TRUE(processEventsUntil([&] { return at(ZarnOnboardingStep::mnemonicBackup); }, 10000));

    QStringList words;
    // Labels count from 1, words from 0. Taking the text after the first space turns a label like
    // "7. apple" into "apple", stored at words[6].
    for (int i = 1; i <= 24; ++i)
        words << find<QLabel>(QStringLiteral("reg-mnemonic-word-%1").arg(i))->property("fullText").toString().section(QLatin1Char(' '), 1);
    click(QStringLiteral("reg-saved-mnemonic-button"));
    ASSERT_TRUE(processEventsUntil([&] { return at(ZarnOnboardingStep::mnemonicConfirm); }));
    for (auto *field : window->findChildren<QLineEdit *>()) {
        const QString key = field->objectName();
        // For reg-confirm-word-7 the part after the third dash is 7, which picks words[6]. A name
        // with "label" in it would not give a number there: toInt returns 0 and the index would be
        // -1.
        if (key.startsWith(QStringLiteral("reg-confirm-word-")) && !key.contains(QStringLiteral("label")))
            QTest::keyClicks(field, words[key.section(QLatin1Char('-'), 3).toInt() - 1]);
    }
    click(QStringLiteral("reg-confirm-words-submit-button"));
    ASSERT_TRUE(processEventsUntil([&] { return at(ZarnOnboardingStep::authenticatorSetup); }));

    const QString secret = find<QLabel>(QStringLiteral("reg-totp-secret-text"))->text();
    type(QStringLiteral("reg-totp-code-input"), codeNow(secret));
    click(QStringLiteral("reg-totp-verify-submit-button"));
    ASSERT_TRUE(processEventsUntil([&] { return at(ZarnOnboardingStep::completed); }, 10000));
    click(QStringLiteral("reg-enter-zarn-button"));

    // The sign-in screen with the new name filled in; the relay holds the account.
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("login-submit-button")) != nullptr; }));
    auto *user = find<QLineEdit>(QStringLiteral("login-username-field"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->text(), name);
    const auto *remote = relay.account(name);
    ASSERT_NE(remote, nullptr);
    const QString accountId = remote->accountId;
    EXPECT_EQ(gate->controller()->selectedAccountId(), accountId);

    // One 30 s step later the sign-in with password and code reaches the home.
    clock->advance(std::chrono::seconds(30));
    auto *pass = find<PasswordEntry>(QStringLiteral("login-password-field"));
    ASSERT_NE(pass, nullptr);
    QTest::keyClicks(pass->lineEdit(), password);
    QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
    // The wait ends at the code field, at an unlocked gate, or at an idle gate with an error. The
    // error case passes here without waiting out the limit; the wait for the home below then fails
    // and prints it.
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("post-login-totp-input")) != nullptr || gate->controller()->unlocked()
                                                || (!gate->controller()->busy() && !gate->controller()->error().isEmpty()); },
                                   10000))
        << gate->controller()->error().toStdString();
    if (auto *code = find<QLineEdit>(QStringLiteral("post-login-totp-input"))) {
        // The clock has moved 30 s since the wizard's code, so this is a later step's code, not
        // the one already used.
        QTest::keyClicks(code, codeNow(secret));
        click(QStringLiteral("post-login-totp-confirm-btn"));
    }
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("vault-home-%1-0").arg(accountId)) != nullptr; }, 10000))
        << gate->controller()->error().toStdString();
}

} // namespace
} // namespace zarn::test
