/*
 * Tests the transient notice and the modal bottom sheet on a real window, with notice times driven
 * by a fake clock instead of waiting. The sheet tests share one path: a small coroutine awaits
 * showModal and stores the answer in an optional, the event loop runs until the sheet is the
 * active modal widget, and the test acts on it and waits for the optional to fill. An empty
 * optional therefore means that the sheet has not answered yet. Widgets that close may linger
 * until their deferred deletion is delivered, so tests flush before they count what is left.
 */
#include "fakes/fake_clock.h"
#include "frame/kit/app_bar.h"
#include "frame/kit/bottom_sheet.h"
#include "frame/kit/page_frame.h"
#include "frame/kit/page_window.h"
#include "frame/kit/transient_notice.h"
#include "platform/platform.h"
#include "support/async.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

class KitNoticeSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock must be in place before a test shows its first notice, or the display time
        // would not follow advance().
        clock = std::make_shared<FakeClock>();
        Platform::setClock(clock);
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override { Platform::reset(); }
    // processEvents alone does not deliver DeferredDelete events outside a running event loop, so
    // they are sent explicitly in a second step.
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::shared_ptr<FakeClock> clock;
    // As a fixture member it outlives TearDown, so its remaining children are destroyed after the
    // Platform was reset.
    QWidget window;
};

TEST_F(KitNoticeSheetTest, ANewNoticeReplacesTheShownOneAndOnlyTheTransientOneTimesOut)
{
    // The first notice is asked for through a child and the second through the window itself: both
    // must count as the same window for the replacement to happen.
    auto *child = new QWidget(&window);
    ZarnTransientNotice::show(child, QStringLiteral("bir"));
    ZarnTransientNotice::show(&window, QStringLiteral("iki"));
    // Lets a replaced notice that awaits deletion go, so that findChildren below counts only the
    // live one.
    flush();
    ASSERT_NE(ZarnTransientNotice::current(&window), nullptr);
    EXPECT_EQ(ZarnTransientNotice::current(&window)->text(), QStringLiteral("iki")) << "one notice per window";
    EXPECT_EQ(window.findChildren<ZarnTransientNotice *>().size(), 1);
    // Stops one millisecond short of the display time, then takes the last step, which pins the
    // exact moment of expiry.
    clock->advance(std::chrono::milliseconds(ZarnTransientNotice::kDefaultDisplayMs - 1));
    EXPECT_NE(ZarnTransientNotice::current(&window), nullptr);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ZarnTransientNotice::current(&window), nullptr) << "gone after its display time";

    int acted = 0;
    ZarnTransientNotice::Options persistent;
    persistent.persistent = true;
    persistent.actionLabel = QStringLiteral("İncele");
    // Captures a local by reference, so the notice must be gone before the test returns; the click
    // below sees to that.
    persistent.action = [&] { ++acted; };
    auto *notice = ZarnTransientNotice::show(&window, QStringLiteral("kalıcı"), persistent);
    clock->advance(std::chrono::seconds(60));
    ASSERT_EQ(ZarnTransientNotice::current(&window), notice) << "a persistent notice stays";
    auto *action = notice->findChild<QWidget *>(QStringLiteral("zarn-transient-notice-action"));
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(action, Qt::LeftButton, {}, action->rect().center());
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(ZarnTransientNotice::current(&window), nullptr) << "acting on it dismisses it";
    flush();
}

TEST_F(KitNoticeSheetTest, BottomSheetSitsAtTheFootAndEscapeClosesItWithoutAResult)
{
    auto *content = new QLabel(QStringLiteral("içerik"));
    content->setObjectName(QStringLiteral("sheet-content"));
    std::optional<int> result;
    // The captures live in the lambda object, not in the coroutine's frame, so run has to stay
    // alive, as a named local, until the task has finished.
    auto run = [&]() -> QCoro::Task<void> {
        auto sheet = ZarnBottomSheet::showModal(&window, content);
        result = co_await std::move(sheet);
    };
    auto task = run();
    ASSERT_TRUE(processEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    auto *sheet = qobject_cast<ZarnBottomSheet *>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->content(), content);
    // The sheet is a window of its own, so both rectangles are taken to global coordinates before
    // their edges are compared.
    const QRect shown(sheet->mapToGlobal(QPoint(0, 0)), sheet->size());
    const QRect host(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_EQ(shown.bottom(), host.bottom()) << "rises from the foot of its window";
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    // QDialog::Rejected is 0, so a closed sheet is recognised by has_value() and not by the number
    // itself.
    EXPECT_EQ(*result, int(QDialog::Rejected));
    flush();
}


// The sheet was cut at the window's edge when its content was taller, and nothing
// dimmed the window behind it. It now stays inside the window, scrolls inside itself
// and dims the window while it is open.
TEST_F(KitNoticeSheetTest, BottomSheetDimsItsWindowAndFitsInsideIt)
{
    struct Case {
        const char *name;
        int contentHeight;
        bool scrolls;
    };
    // Both cases use the same window, so the first sheet must be closed and flushed before the
    // second opens, or activeModalWidget could still return the old one.
    for (const Case &c : {Case{"short", 120, false}, Case{"taller than the window", 2400, true}}) {
        SCOPED_TRACE(c.name);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("sheet-content"));
        content->setMinimumHeight(c.contentHeight);
        std::optional<int> result;
        auto run = [&]() -> QCoro::Task<void> {
            auto sheet = ZarnBottomSheet::showModal(&window, content);
            result = co_await std::move(sheet);
        };
        auto task = run();
        ASSERT_TRUE(processEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        auto *sheet = qobject_cast<ZarnBottomSheet *>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        const QRect shown(sheet->mapToGlobal(QPoint(0, 0)), sheet->size());
        const QRect host(window.mapToGlobal(QPoint(0, 0)), window.size());
        EXPECT_TRUE(host.contains(shown)) << "inside the window";
        EXPECT_EQ(shown.bottom(), host.bottom());
        // At the requested window height of 600 the limit is 540, plus one pixel for rounding:
        // 541.
        EXPECT_LE(shown.height(), int(window.height() * 0.9) + 1);
        // A scroll bar's maximum stays 0 while the content fits its viewport, so a positive one
        // means there is something to scroll.
        EXPECT_EQ(sheet->scrollArea()->verticalScrollBar()->maximum() > 0, c.scrolls);
        // Tracked by a QPointer because the backdrop is deleted during the test and a plain
        // pointer would dangle.
        QPointer<QWidget> backdrop = sheet->backdrop();
        ASSERT_FALSE(backdrop.isNull());
        EXPECT_EQ(backdrop->parentWidget(), &window);
        EXPECT_TRUE(backdrop->isVisible());
        EXPECT_EQ(backdrop->geometry(), window.rect()) << "the whole window is dimmed";
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
        // At this point hidden is enough; that it is really deleted is required only after the
        // flush.
        EXPECT_TRUE(backdrop.isNull() || !backdrop->isVisible()) << "gone with the sheet";
        flush();
        EXPECT_TRUE(backdrop.isNull());
    }
}

// While a step the sheet started runs, Escape leaves it open: the step's answer
// closes it or shows in it. Closing it from the code (a lock) still works.
TEST_F(KitNoticeSheetTest, AHeldSheetKeepsEscapeForItsRunningStep)
{
    std::optional<int> result;
    auto run = [&]() -> QCoro::Task<void> {
        auto sheet = ZarnBottomSheet::showModal(&window, new QLabel(QStringLiteral("adım")));
        result = co_await std::move(sheet);
    };
    auto task = run();
    ASSERT_TRUE(processEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    auto *sheet = qobject_cast<ZarnBottomSheet *>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    sheet->hold();
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Gives a wrongly accepted Escape the chance to reach the coroutine; without this turn of the
    // loop the empty result would prove little.
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(sheet->isVisible());
    // hold() stops the key but not a direct reject(), and the coroutine gets the same Rejected
    // answer as after Escape.
    sheet->reject(); // as a lock closes it
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, int(QDialog::Rejected));
    flush();
}

// The navigator's pages sit below every modal window: a page opened from a sheet
// showed behind it. It now shows above the sheet, and leaving it returns to the sheet.
TEST_F(KitNoticeSheetTest, APageOpenedFromASheetShowsAboveItAndLeavesBackToIt)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *label = new QLabel(QStringLiteral("içerik"));
    layout->addWidget(label);
    std::optional<int> result;
    auto run = [&]() -> QCoro::Task<void> {
        auto sheet = ZarnBottomSheet::showModal(&window, content);
        result = co_await std::move(sheet);
    };
    auto task = run();
    ASSERT_TRUE(processEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    QPointer<ZarnBottomSheet> sheet = qobject_cast<ZarnBottomSheet *>(QApplication::activeModalWidget());
    ASSERT_FALSE(sheet.isNull());

    QPointer<QWidget> page = new QWidget;
    page->setObjectName(QStringLiteral("opened-page"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(new ZarnAppBar(page, QStringLiteral("Sayfa")));
    // The label inside the sheet is the starting point, which ties the new page to the sheet and
    // not to the main window.
    zarnOpenPage(label, page);
    // This also becomes true when no modal widget is left, hence the null check that follows.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeModalWidget() != sheet.data(); }));
    QPointer<QWidget> above = QApplication::activeModalWidget();
    ASSERT_FALSE(above.isNull());
    EXPECT_EQ(above->objectName(), QStringLiteral("zarn-page-window"));
    EXPECT_TRUE(above->isAncestorOf(page)) << "the page is in the window above the sheet";
    EXPECT_EQ(above->parentWidget(), sheet.data());

    QTest::keyClick(page, Qt::Key_Escape);
    // The predicate delivers deferred deletions itself, since above turns null only once the page
    // window is really destroyed, not when it closes.
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return above.isNull();
    }));
    EXPECT_TRUE(page.isNull());
    EXPECT_FALSE(result.has_value()) << "the sheet is still open";
    EXPECT_EQ(QApplication::activeModalWidget(), sheet.data());
    // Ends the coroutine before the locals it refers to go out of scope.
    sheet->reject();
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    flush();
}

} // namespace
} // namespace zarn::test
