// The wallet and send tabs and the security centre drawn in the right-to-left and the
// long languages with their real bundles, on a wide and a small window: nothing
// clipped or on top of another, the screens mirrored for right-to-left, amounts and
// addresses kept in their own order. ZARN_RENDER_DIR set: each drawn to a PNG there.
#include "home/home_test_support.h"

#include "frame/ui/navigator.h"
#include "security/runtime/live_security_runtime.h"
#include "shell/ui/locale_root_binding.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>

namespace zarn::test {
namespace {

class HomeLanguageLayout : public HomeFixture, public testing::WithParamInterface<const char *> {
protected:
    void TearDown() override
    {
        ZarnV24LiveSecurityRuntime::shared().markBalanceFresh();
        navigator.reset();
        HomeFixture::TearDown();
        runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    void check(const QString &screen, QWidget *root, const QSize &size)
    {
        SCOPED_TRACE(screen.toStdString());
        const QStringList faults = layoutFaults(root);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        saveScreenWhenAsked(navigator.get(), QStringLiteral("lang_%1_%2_%3").arg(QString::fromLatin1(GetParam()), screen).arg(size.width()));
    }
    std::unique_ptr<ZarnNavigator> navigator;
    ProgramLook look;
};

TEST_P(HomeLanguageLayout, WalletSendAndSecurityCentreFitAndFollowTheDirection)
{
    const QString language = QString::fromLatin1(GetParam());
    useMergedBundles(language);
    ZarnLocaleRootBinding::applyDirection(ZarnLocale::instance());

    navigator = std::make_unique<ZarnNavigator>();
    ZarnHome *home = pushFundedHome(*navigator, confirmer(), 250000);
    ASSERT_NE(home, nullptr);
    ZarnHomeState &s = home->state();

    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        navigator->resize(size);
        s.go(0);
        settle(s);
        check(QStringLiteral("wallet"), home, size);
        s.go(2);
        settle(s);
        check(QStringLiteral("send"), home, size);
        s.go(5);
        settle(s);
        auto *row = home->findChild<QWidget *>(QStringLiteral("settings-security-center-row"));
        ASSERT_NE(row, nullptr);
        const int depth = navigator->depth();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() > depth; }));
        settle(s);
        check(QStringLiteral("security"), navigator->top(), size);
        while (navigator->depth() > depth)
            navigator->pop();
        settle(s);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, HomeLanguageLayout,
                         testing::Values("ar", "fa", "he", "ur", "ps", "ckb", "de", "fi", "ru", "ja", "hi", "tr", "am", "km", "my"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
} // namespace zarn::test
