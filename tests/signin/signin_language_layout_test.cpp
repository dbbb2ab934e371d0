// The welcome and the first registration step drawn in the right-to-left and the long
// languages with their real bundles, on a wide and a small window: nothing clipped
// or on top of another, mirrored for right-to-left. ZARN_RENDER_DIR set: each drawn
// to a PNG there.
#include "frame/ui/navigator.h"
#include "gate_test_support.h"
#include "shell/ui/locale_root_binding.h"
#include "signin/onboarding_test_support.h"
#include "signin/ui/registration_flow_view.h"
#include "signin/ui/vault_gate.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace zarn::test {
namespace {

// Right to left, the long ones, and the scripts whose lines break without spaces or
// whose glyphs reach far above and below (Devanagari, Ethiopic, Khmer, Myanmar).
const auto kLanguages = testing::Values("ar", "fa", "he", "ur", "ps", "ckb", "de", "fi", "ru", "ja", "hi", "tr", "am", "km", "my");
std::string param(const testing::TestParamInfo<const char *> &info) { return info.param; }
const QSize kSizes[] = {QSize(1280, 800), QSize(800, 600)};

void useLanguage(const char *code)
{
    useMergedBundles(QString::fromLatin1(code));
    ZarnLocaleRootBinding::applyDirection(ZarnLocale::instance());
}

void check(QWidget *shown, QWidget *root, const char *language, const QString &screen, const QSize &size)
{
    SCOPED_TRACE(screen.toStdString() + " " + std::to_string(size.width()));
    const QStringList faults = layoutFaults(root);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    saveScreenWhenAsked(shown, QStringLiteral("lang_%1_%2_%3").arg(QString::fromLatin1(language), screen).arg(size.width()));
}

class WelcomeLanguageLayout : public GateFixture, public testing::WithParamInterface<const char *> {
protected:
    void TearDown() override
    {
        delete window;
        VaultGate::navigationKey().attach(nullptr);
        GateFixture::TearDown();
        useTurkish();
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    QWidget *window = nullptr;
    ProgramLook look;
};

TEST_P(WelcomeLanguageLayout, TheWelcomeFitsAndFollowsTheDirection)
{
    useLanguage(GetParam());
    pendingRegistration = true;
    const GateWindow g = showGateInWindow(services(), QSize(1280, 800));
    window = g.window;
    for (const QSize size : kSizes) {
        window->resize(size);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        auto *welcome = window->findChild<QWidget *>(QStringLiteral("zarn-welcome-view"));
        ASSERT_NE(welcome, nullptr);
        check(window, window, GetParam(), QStringLiteral("welcome"), size);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WelcomeLanguageLayout, kLanguages, param);

class SigninLanguageLayout : public WelcomeLanguageLayout {};

TEST_P(SigninLanguageLayout, TheSignInFormFitsAndFollowsTheDirection)
{
    useLanguage(GetParam());
    createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    const GateWindow g = showGateInWindow(services(), QSize(1280, 800));
    window = g.window;
    // The question below the form, found by what it says.
    const QString asked = ZarnLocale::instance().text(QStringLiteral("no_account_question"), QStringLiteral("Hesabınız yok mu?"));
    const auto question = [&]() -> QLabel * {
        for (QLabel *l : window->findChildren<QLabel *>()) {
            QString shown = l->text();
            shown.remove(QChar(0x200B)).remove(QChar(0x2060));
            if (shown == asked)
                return l;
        }
        return nullptr;
    };
    for (const QSize size : kSizes) {
        window->resize(size);
        settleScreen(window);
        ASSERT_NE(window->findChild<QWidget *>(QStringLiteral("login-submit-button")), nullptr);
        check(window, window, GetParam(), QStringLiteral("signin"), size);
        // With room to spare the question stays on one line and the link beside it.
        QLabel *q = question();
        ASSERT_NE(q, nullptr);
        auto *link = window->findChild<QWidget *>(QStringLiteral("login-go-register-button"));
        ASSERT_NE(link, nullptr);
        EXPECT_LT(q->height(), 2 * q->fontMetrics().lineSpacing()) << "the question wraps: " << q->width() << " wide";
        const QPoint linkMiddle = link->mapTo(window, link->rect().center());
        const QRect questionBox(q->mapTo(window, QPoint(0, 0)), q->size());
        EXPECT_TRUE(linkMiddle.y() >= questionBox.top() && linkMiddle.y() <= questionBox.bottom())
            << "the link drops below the question";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, SigninLanguageLayout, kLanguages, param);

// The first screens in German take every text from the German bundle: a text already
// translated and looked up again as a source misses and reads the English one.
TEST_F(WelcomeLanguageLayout, TheFirstScreensInGermanNeverReadTheEnglishBundle)
{
    useLanguage("de");
    auto &locale = ZarnLocale::instance();
    QStringList reads;
    const auto merged = ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data"));
    locale.setAssetReader([&](const QString &path) {
        reads << path;
        return merged(path);
    });
    test::runTask(locale.choose(QStringLiteral("de")));
    const auto englishReads = [&] { return reads.filter(QStringLiteral("zarn_l10n_en")).size(); };
    const auto subtitle = [&] {
        auto *l = window->findChild<QLabel *>(QStringLiteral("zarn-auth-subtitle"));
        return l ? l->text() : QString();
    };

    window = showGateInWindow(services(), QSize(1280, 800)).window;
    settleScreen(window);
    ASSERT_NE(window->findChild<QWidget *>(QStringLiteral("zarn-welcome-view")), nullptr);
    EXPECT_EQ(subtitle(), locale.text(QStringLiteral("welcome_subtitle"), {}));
    EXPECT_EQ(englishReads(), 0) << reads.join(QLatin1Char(' ')).toStdString();
    delete window;

    createLocal(QStringLiteral("ayse"), kGatePasswordA, kGatePhraseA);
    window = showGateInWindow(services(), QSize(1280, 800)).window;
    settleScreen(window);
    ASSERT_NE(window->findChild<QWidget *>(QStringLiteral("login-submit-button")), nullptr);
    EXPECT_EQ(subtitle(), locale.text(QStringLiteral("testnet_warning"), {}));
    EXPECT_NE(subtitle(), QStringLiteral("Testnet · Gerçek fon kullanmayın"));
    EXPECT_EQ(englishReads(), 0) << reads.join(QLatin1Char(' ')).toStdString();

    // A language change (the root view hands it on) still reaches the subtitle.
    test::runTask(locale.choose(QStringLiteral("fr")));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window, &change);
    settleScreen(window);
    EXPECT_EQ(subtitle(), locale.text(QStringLiteral("testnet_warning"), {}));
    locale.setAssetReader(merged);
}

class RegistrationLanguageLayout : public OnboardingFixture, public testing::WithParamInterface<const char *> {
protected:
    void TearDown() override
    {
        view.reset();
        OnboardingFixture::TearDown();
        useTurkish();
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    std::unique_ptr<ZarnRegistrationFlowView> view;
    ProgramLook look;
};

TEST_P(RegistrationLanguageLayout, TheFirstStepFitsAndFollowsTheDirection)
{
    useLanguage(GetParam());
    view = std::make_unique<ZarnRegistrationFlowView>(*controller, true, [] {}, [](VaultAccountMeta, bool) {});
    view->show();
    for (const QSize size : kSizes) {
        view->resize(size);
        processEventsUntil([&] { return view->currentCard() && !view->currentCard()->graphicsEffect(); }, 2000);
        check(view.get(), view.get(), GetParam(), QStringLiteral("registration1"), size);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, RegistrationLanguageLayout, kLanguages, param);

} // namespace
} // namespace zarn::test
