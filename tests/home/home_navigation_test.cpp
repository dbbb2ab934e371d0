/*
 * Covers how the home moves between its tabs and how it is left: the tab history, the back and
 * Escape keys, the layout by window size, and the locking of a session. Some tests build a full
 * ZarnHome and send it key and mouse events; others use a bare state and call go() and
 * handleRootBackPress() directly. Time is moved by advancing the fixture's clock, so no test waits
 * out a limit. Quits and locks are only counted by the fixture, which lets a test go on after
 * them.
 */
#include "home/home_test_support.h"

#include "frame/kit/transient_notice.h"
#include "frame/ui/navigator.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace zarn::test {
namespace {

class HomeNavigationTest : public HomeFixture {};

// Gives an empty string when no notice is up, so a missing notice fails the comparison instead of
// reading through null.
QString noticeText(QWidget *host)
{
    auto *notice = ZarnTransientNotice::current(host);
    return notice ? notice->text() : QString();
}

TEST_F(HomeNavigationTest, InitialTabIsClampedToTheSixTabs)
{
    struct Case {
        int given;
        int tab;
        const char *key;
    };
    const Case cases[] = {{9, 5, "zarn-page-5-easy"}, {-1, 0, "zarn-page-0-easy"}, {3, 3, "zarn-page-3-easy"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        ZarnHome &h = makeHome(c.given);
        EXPECT_EQ(h.initialTabIndex(), c.given) << "start-up reads what it handed over";
        EXPECT_EQ(h.state().tab(), c.tab);
        ASSERT_NE(h.currentPage(), nullptr);
        EXPECT_EQ(h.currentPage()->objectName(), QString::fromLatin1(c.key));
        settle(h.state());
    }
}

TEST_F(HomeNavigationTest, HistoryKeepsTheTwentyLatestTabsAndBackWalksThemNewestFirst)
{
    ZarnHomeState &s = bareState();
    // Every go() must change the tab, since going to the current one adds no history. The last of
    // the 25 moves leads from tab 24 % 6 = 0 to tab 25 % 6 = 1, so the newest entry is 0 and a
    // single back already reaches the wallet.
    for (int i = 1; i <= 25; ++i)
        s.go(i % 6 == s.tab() ? (i + 1) % 6 : i % 6);
    ASSERT_EQ(s.tabHistory().size(), ZarnHomeState::kHistoryLimit);
    const QList<int> expected = s.tabHistory();
    QList<int> walked;
    while (s.tab() != 0) {
        s.handleRootBackPress();
        walked << s.tab();
    }
    QList<int> newestFirst(expected.rbegin(), expected.rend());
    ASSERT_LE(walked.size(), newestFirst.size());
    EXPECT_EQ(walked, newestFirst.mid(0, walked.size())) << "back stops at the first wallet entry";
    EXPECT_FALSE(s.exitWindowOpen());
    s.handleRootBackPress();
    EXPECT_TRUE(s.exitWindowOpen()) << "from the wallet tab back starts the exit sequence, never the older history";
    EXPECT_EQ(s.tab(), 0);

    ZarnHomeState &fresh = bareState();
    fresh.go(3);
    fresh.go(3);
    EXPECT_EQ(fresh.tabHistory(), QList<int>{0}) << "the current tab again adds nothing";
    fresh.handleRootBackPress();
    fresh.handleRootBackPress();
    EXPECT_EQ(fresh.tab(), 0) << "an empty history returns to the wallet";
}

TEST_F(HomeNavigationTest, SecondBackOnTheWalletQuitsOnlyWithinTwoSeconds)
{
    struct Case {
        const char *name;
        qint64 gapMs;
        bool switchBetween;
        int quits;
    };
    // The limit is inclusive: after 2000 ms the second back still quits, after 2100 ms it only
    // opens the window again. A tab switch closes the window, so even 500 ms is then too late.
    const Case cases[] = {
        {"1.9 s later", 1900, false, 1},
        {"exactly 2 s later", 2000, false, 1},
        {"2.1 s later", 2100, false, 0},
        {"a tab switch in between", 500, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        quits = 0;
        ZarnHome &h = makeHome(0);
        settle(h.state());
        ZarnHomeState &s = h.state();
        s.handleRootBackPress();
        EXPECT_EQ(noticeText(&h), QStringLiteral("Çıkmak için geri tuşuna tekrar basın."));
        // Clears the first notice, so the one checked after the second back can only come from
        // that press.
        ZarnTransientNotice::dismissCurrent(&h);
        clock->advance(std::chrono::milliseconds(c.gapMs));
        if (c.switchBetween) {
            // Returns to the wallet as well, because back on any other tab would walk the history
            // instead of reaching the exit check.
            s.go(1);
            s.go(0);
        }
        s.handleRootBackPress();
        EXPECT_EQ(quits, c.quits);
        if (c.quits == 0) {
            EXPECT_EQ(noticeText(&h), QStringLiteral("Çıkmak için geri tuşuna tekrar basın.")) << "the window starts again";
            EXPECT_TRUE(s.exitWindowOpen());
        }
        settle(s);
    }
}

TEST_F(HomeNavigationTest, RailFromEightHundredFiftyAndWideContentFromTwelveHundredEighty)
{
    struct Case {
        QSize size;
        bool rail;
        int contentWidth;
        int barHeight;
    };
    // The sizes sit on both sides of each width limit: 849 and 850 for the rail, 1279 and 1280 for
    // the wide column. The last case is low rather than wide and brings the 58 pixel bar.
    const Case cases[] = {
        {{849, 800}, false, 840, 72},
        {{850, 800}, true, 840, 72},
        {{1279, 800}, true, 840, 72},
        {{1280, 800}, true, 1040, 72},
        {{600, 479}, false, 840, 58},
    };
    ZarnHome &h = makeHome(2);
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded(); }));
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        h.resize(c.size);
        QCoreApplication::processEvents();
        auto *rail = h.findChild<QWidget *>(QStringLiteral("home-nav-rail"));
        auto *bar = h.findChild<QWidget *>(QStringLiteral("home-nav-bar"));
        auto *column = h.findChild<QWidget *>(QStringLiteral("home-content-column"));
        ASSERT_TRUE(rail && bar && column);
        EXPECT_EQ(rail->isVisible(), c.rail);
        EXPECT_EQ(bar->isVisible(), !c.rail);
        EXPECT_EQ(column->maximumWidth(), c.contentWidth);
        EXPECT_EQ(bar->height(), c.barHeight);
        if (c.barHeight == 58) {
            auto *selected = h.findChild<QToolButton *>(QStringLiteral("home-bar-dest-2"));
            auto *other = h.findChild<QToolButton *>(QStringLiteral("home-bar-dest-1"));
            EXPECT_EQ(selected->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            EXPECT_EQ(other->toolButtonStyle(), Qt::ToolButtonIconOnly) << "a low window labels only the selected tab";
        }
    }
    // A destination goes to its tab; the title names it in the language (no English
    // "Wallet" under Turkish).
    QTest::mouseClick(h.findChild<QToolButton *>(QStringLiteral("home-rail-dest-0")), Qt::LeftButton);
    EXPECT_EQ(h.state().tab(), 0);
    EXPECT_EQ(h.findChild<QLabel *>(QStringLiteral("home-app-tab-label"))->text(), QString::fromUtf8("Cüzdan"));
    settle(h.state());
}

TEST_F(HomeNavigationTest, EscapeClosesDialogsFirstThenTakesFocusThenGoesBack)
{
    ZarnHome &h = makeHome(3);
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded(); }));
    h.activateWindow();
    // QApplication::focusWidget() names a widget only while a window of the application is active,
    // and the focus checks below depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));

    // A dialog answers Escape itself; the home leaves the tab alone.
    auto *dialog = new QDialog(&h);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == dialog; }));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // With WA_DeleteOnClose the deletion is left to the event loop, so the closed dialog can still
    // be read here as long as no events have run since.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(h.state().tab(), 3);

    // A focused text field gives its focus back to the home.
    auto *field = new QLineEdit(h.currentPage());
    // A child added to a page already on screen stays hidden until shown, and a hidden field
    // cannot take the focus.
    field->show();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), h.escapeFocus());
    EXPECT_EQ(h.state().tab(), 3);

    // Then Escape is back: to the wallet, where it does nothing more.
    QTest::keyClick(h.escapeFocus(), Qt::Key_Escape);
    EXPECT_EQ(h.state().tab(), 0);
    QTest::keyClick(h.escapeFocus(), Qt::Key_Escape);
    EXPECT_EQ(h.state().tab(), 0);
    EXPECT_FALSE(h.state().exitWindowOpen()) << "Escape never starts the exit sequence";
    EXPECT_EQ(locks, 0);
    settle(h.state());
}

TEST_F(HomeNavigationTest, EscapeIsTheHomesOnlyWhileItIsTheTopRoute)
{
    ZarnNavigator navigator;
    auto *h = new ZarnHome(confirmer(), locker(), 2, services());
    track(*h);
    navigator.push(h);
    navigator.resize(1000, 700);
    navigator.show();
    ASSERT_TRUE(waitUntil([&] { return h->state().recordsLoaded(); }));
    auto *page = new QWidget;
    navigator.push(page);
    // Two presses, because the first one might only move the focus to the home and the second
    // would then go back a tab.
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(h->state().tab(), 2) << "a page above the home keeps its Escape";
    navigator.pop();
    QCoreApplication::processEvents();
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(h->escapeFocus(), Qt::Key_Escape);
    EXPECT_EQ(h->state().tab(), 0);
    settle(h->state());
}

TEST_F(HomeNavigationTest, EscapeOrBackWhileTheRecordsLoadReturnsToSignIn)
{
    // Has to be set before the home is made, because making it starts the load.
    records->failLoads = true;
    ZarnHome &h = makeHome(0);
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoadFailed(); }));
    QTest::keyClick(&h, Qt::Key_Escape);
    // Without records neither key walks the tabs: each press calls the locker once, so locks goes
    // to 1 and then 2.
    EXPECT_EQ(locks, 1);
    QTest::keyClick(&h, Qt::Key_Back);
    EXPECT_EQ(locks, 2);
    settle(h.state());
}

TEST_F(HomeNavigationTest, ResumeAfterTheSessionLimitLocksAtOnce)
{
    struct Case {
        const char *name;
        qint64 backgroundMs;
        qint64 foregroundMs;
        bool locks;
        // What the sign-in screen is asked to say: the lock came from a rule, not the user.
        QString reason;
    };
    // Both limits take effect at the exact value. The background time counts from Hidden to
    // Resumed, the session time from start(), which is why the last case locks with no time in the
    // background at all.
    const Case cases[] = {
        {"a short switch away", 5000, 0, false, {}},
        {"15 s in the background", 15000, 0, true,
         QStringLiteral("Uygulama arka planda kaldığı için cüzdan güvenlik nedeniyle kilitlendi. Devam etmek için yeniden giriş yapın.")},
        {"180 s after the session started", 0, 180000, true,
         QStringLiteral("Oturum süresi dolduğu için cüzdan güvenlik nedeniyle kilitlendi. Devam etmek için yeniden giriş yapın.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        locks = 0;
        lockReasons.clear();
        lifecycle->setState(AppLifecycleState::Resumed);
        ZarnHomeState &s = bareState();
        s.start();
        clock->advance(std::chrono::milliseconds(c.foregroundMs));
        lifecycle->setState(AppLifecycleState::Hidden);
        clock->advance(std::chrono::milliseconds(c.backgroundMs));
        lifecycle->setState(AppLifecycleState::Resumed);
        EXPECT_EQ(locks > 0, c.locks);
        if (c.locks) {
            // value(0) gives an empty string when no reason was recorded, so the check fails
            // instead of reading past the list.
            EXPECT_EQ(lockReasons.value(0), c.reason);
        }
        settle(s);
    }
}

} // namespace
} // namespace zarn::test
