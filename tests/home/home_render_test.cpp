/*
 * Draws the started home with the application's own palette and style sheet and looks at the
 * result, as picture files or by comparing pixels. Each test builds a home, waits until its
 * records are loaded and no pull runs, lets it settle, and then measures or grabs widgets found by
 * object name. The palette and style sheet belong to the whole application, so a test that changes
 * them saves the old ones first and puts them back at its end.
 */
#include "home/home_test_support.h"

#include "frame/kit/keyboard.h"
#include "frame/kit/theme.h"
#include "frame/ui/navigator.h"
#include "security/runtime/live_security_runtime.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// ZARN_RENDER_DIR set: every home tab of a funded wallet drawn to PNG files there, as
// the application draws them (its palette and style sheet), in Turkish and English, on
// a wide and a narrow window.
class HomeRenderTest : public HomeFixture {
protected:
    void TearDown() override
    {
        // The runtime is reached through a shared accessor, so its balance state is reset here,
        // before the next test can meet it.
        ZarnV24LiveSecurityRuntime::shared().markBalanceFresh();
        // The window goes before the base teardown, because the home in it was built on the
        // fixture's services.
        navigator.reset();
        HomeFixture::TearDown();
    }
    // Held by the fixture, not the test body: a failing ASSERT returns early from the body, and
    // TearDown still destroys the window. It stays null in tests that use makeHome.
    std::unique_ptr<ZarnNavigator> navigator;
};

TEST_F(HomeRenderTest, RendersEveryTabWhenAskedTo)
{
    const QString dir = qEnvironmentVariable("ZARN_RENDER_DIR");
    // An unset variable and an empty one both read as empty. Skipping here comes before any
    // application-wide state is changed.
    if (dir.isEmpty())
        GTEST_SKIP() << "ZARN_RENDER_DIR not set";
    QDir().mkpath(dir);
    const QPalette palette = QApplication::palette();
    const QString sheet = qApp->styleSheet();
    QApplication::setPalette(theme::palette());
    qApp->setStyleSheet(theme::styleSheet());

    navigator = std::make_unique<ZarnNavigator>();
    auto *h = new ZarnHome(confirmer(), locker(), 0, services());
    track(*h);
    navigator->push(h);
    navigator->resize(1280, 800);
    navigator->show();
    ASSERT_TRUE(waitUntil([&] { return h->state().recordsLoaded() && !h->state().pullRunning(); }));
    ZarnHomeState &s = h->state();
    // The address starts as a placeholder. Funding before the real one is there would credit the
    // wrong account.
    ASSERT_TRUE(waitUntil([&] { return s.walletAddress() != ZarnHomeState::placeholderAddress(); }));
    chain.balances[s.walletAddress().toLower()][QStringLiteral("ZARN")] = 250000;
    // Changing the fake chain alone does not reach the home; this refresh makes it read the new
    // balance before the pictures are taken.
    runTask(s.refreshKw6BlockchainConnectionStatus());
    settle(s);

    // The position is the tab number that go() takes, so the order matters: index 3 is "swap", the
    // tab opened again below.
    const char *tabs[] = {"wallet", "exchange", "send", "swap", "participation", "settings"};
    for (const QString &lang : {QStringLiteral("tr"), QStringLiteral("en")}) {
        runTask(ZarnLocale::instance().choose(lang));
        settle(s);
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            navigator->resize(size);
            for (int tab = 0; tab < 6; ++tab) {
                s.go(tab);
                settle(s);
                // Turkish, tab 3 and a width of 800 give home_tr_swap_800.png, and the column
                // picture becomes home_tr_swap_800_full.png.
                const QString file = QStringLiteral("%1/home_%2_%3_%4.png").arg(dir, lang, QString::fromLatin1(tabs[tab])).arg(size.width());
                EXPECT_TRUE(navigator->grab().save(file)) << file.toStdString();
                // The whole scrolled column as well, below the fold included.
                if (auto *column = h->findChild<QWidget *>(QStringLiteral("home-content-column")))
                    column->grab().save(QString(file).replace(QStringLiteral(".png"), QStringLiteral("_full.png")));
            }
        }
    }
    // The swap tab in professional mode with its advanced card open.
    s.setEasyMode(false);
    s.go(3);
    settle(s);
    if (auto *toggle = h->findChild<QWidget *>(QStringLiteral("swap-advanced-toggle"))) {
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        settle(s);
    }
    for (const QString &lang : {QStringLiteral("en"), QStringLiteral("de")}) {
        runTask(ZarnLocale::instance().choose(lang));
        settle(s);
        // The column is looked up again after each language change, so no pointer is kept across a
        // rebuild. The window still has the loop's last size, 800 by 600, hence no width in the
        // name.
        if (auto *column = h->findChild<QWidget *>(QStringLiteral("home-content-column")))
            column->grab().save(QStringLiteral("%1/home_%2_swap_pro_full.png").arg(dir, lang));
    }
    s.setEasyMode(true);
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
    qApp->setStyleSheet(sheet);
    QApplication::setPalette(palette);
    flush();
}

// The participation hub is shown whole in the home's scroll, not in a short box of
// its own with empty space below it.
TEST_F(HomeRenderTest, ParticipationHubIsShownWholeInTheHomeScroll)
{
    ZarnHome &h = makeHome(4, QSize(1280, 800));
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded() && !h.state().pullRunning(); }));
    settle(h.state());
    auto *content = h.findChild<QWidget *>(QStringLiteral("participation-hub-content"));
    ASSERT_NE(content, nullptr);
    // Wrapped content needs more height the narrower it is, so the height is asked for at the
    // width it really got; the size hint serves only layouts without that dependency.
    const int needed = content->hasHeightForWidth() ? content->heightForWidth(content->width()) : content->sizeHint().height();
    EXPECT_GE(content->height(), needed);
    auto *hub = h.findChild<QWidget *>(QStringLiteral("participation-hub-view"));
    ASSERT_NE(hub, nullptr);
    EXPECT_TRUE(hub->findChildren<QScrollArea *>().isEmpty());
}

// Tabbing onto a destination of the rail or the bar, or onto an app bar button, draws
// a visible focus mark (their flat styles drew none).
TEST_F(HomeRenderTest, KeyboardFocusIsVisibleOnNavigationAndAppBar)
{
    const QPalette palette = QApplication::palette();
    const QString sheet = qApp->styleSheet();
    QApplication::setPalette(theme::palette());
    qApp->setStyleSheet(theme::styleSheet());
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        ZarnHome &h = makeHome(5, size);
        ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded() && !h.state().pullRunning(); }));
        settle(h.state());
        // Qt reports a focus widget only in the active window, and the hasFocus check below
        // depends on it.
        h.activateWindow();
        const QString nav = size.width() >= ZarnHome::kRailMinWidth ? QStringLiteral("home-rail-dest-") : QStringLiteral("home-bar-dest-");
        for (const QString &name : {nav + QStringLiteral("2"), QStringLiteral("appbar-lock-btn"), QStringLiteral("appbar-zarn-trust-approvals-btn")}) {
            SCOPED_TRACE(name.toStdString());
            auto *w = h.findChild<QWidget *>(name);
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(w->isVisible());
            // Parks the focus on the home, so the first picture shows the control unfocused, also
            // when the previous pass left the focus on another control.
            h.setFocus(Qt::OtherFocusReason);
            flush();
            const QImage before = w->grab().toImage();
            w->setFocus(Qt::TabFocusReason);
            flush();
            // Without this check, a focus that never arrived would look like a missing mark.
            ASSERT_TRUE(w->hasFocus());
            EXPECT_NE(w->grab().toImage(), before);
            if (const QString dir = qEnvironmentVariable("ZARN_RENDER_DIR"); !dir.isEmpty())
                h.grab().save(QStringLiteral("%1/focus_%2_%3.png").arg(dir, name).arg(size.width()));
        }
        // Ends the home before the next size builds its own; h is dangling from here on.
        home.reset();
        flush();
    }
    qApp->setStyleSheet(sheet);
    QApplication::setPalette(palette);
    flush();
}


// Every Tab stop of the wallet tab shows the kit's focus mark: the pixels around it
// change when the keyboard brings the focus there (several stops showed nothing).
TEST_F(HomeRenderTest, EveryTabStopOfTheWalletTabShowsTheFocusMark)
{
    ZarnKeyboardRules::install();
    const QPalette palette = QApplication::palette();
    const QString sheet = qApp->styleSheet();
    QApplication::setPalette(theme::palette());
    qApp->setStyleSheet(theme::styleSheet());
    ZarnHome &h = makeHome(0, QSize(1000, 1400));
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded() && !h.state().pullRunning(); }));
    h.state().setEasyMode(false); // the expert panels and their buttons too
    settle(h.state());
    QApplication::setActiveWindow(&h);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    QWidget *wallet = h.findChild<QWidget *>(QStringLiteral("wallet-tab"));
    ASSERT_NE(wallet, nullptr);

    // Grabs from the home, not the widget, so a mark drawn outside the widget's edges is included:
    // a 100 by 30 control gives a 108 by 38 area.
    const auto around = [&h](QWidget *w) {
        const QRect r(w->mapTo(&h, QPoint(0, 0)), w->size());
        return h.grab(r.adjusted(-4, -4, 4, 4)).toImage();
    };
    h.setFocus(Qt::OtherFocusReason);
    QStringList reached;
    QList<QWidget *> seen;
    // The bound only stops a walk that never comes round; the normal way out is meeting a widget
    // already seen.
    for (int i = 0; i < 300; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &h, Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        if (seen.contains(w))
            break; // round the whole chain
        seen << w;
        // Stops outside the wallet tab still count as seen, which is how the end of the round is
        // noticed, but their marks are not judged.
        if (!wallet->isAncestorOf(w))
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        SCOPED_TRACE(name.toStdString());
        reached << name;
        flush();
        const QImage marked = around(w);
        h.setFocus(Qt::OtherFocusReason);
        // Moving the focus away is not relied on to remove the mark; it is hidden explicitly
        // before the unmarked picture.
        ZarnFocusMark::hideAll();
        flush();
        EXPECT_NE(around(w), marked) << "no focus mark";
        // Gives the focus back, so the next Tab continues from this control and not from the home.
        w->setFocus(Qt::TabFocusReason);
        flush();
    }
    // Guards against an empty pass: a walk that hardly entered the tab would have checked almost
    // nothing.
    EXPECT_GE(reached.size(), 8) << reached.join(QLatin1Char(' ')).toStdString();
    for (const char *name : {"wallet-quick-receive", "wallet-coin-search-field", "wallet-add-asset-button"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name << " is a Tab stop";
    if (const QString dir = qEnvironmentVariable("ZARN_RENDER_DIR"); !dir.isEmpty())
        h.grab().save(QStringLiteral("%1/wallet_focus.png").arg(dir));
    home.reset();
    flush();
    qApp->setStyleSheet(sheet);
    QApplication::setPalette(palette);
    flush();
}

} // namespace
} // namespace zarn::test
