#include "frame/ui/navigator.h"

#include "support/async.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

QCoro::Task<void> waitFor(ZarnNavigator *navigator, QWidget *page, bool *done)
{
    auto wait = navigator->pushAndWait(page);
    co_await std::move(wait);
    *done = true;
}

// A page that opens pages of its own keeps its opener waiting until it leaves
// itself; the depth changes on the way must not end or break the wait.
TEST(NavigatorTest, PushAndWaitOutlivesThePagesOpenedAboveIt)
{
    ZarnNavigator navigator;
    navigator.push(new QWidget);
    bool done = false;
    auto *page = new QWidget;
    auto task = waitFor(&navigator, page, &done);
    for (int i = 0; i < 3; ++i) {
        navigator.push(new QWidget);
        QCoreApplication::processEvents();
        EXPECT_TRUE(navigator.pop());
        QCoreApplication::processEvents();
        EXPECT_FALSE(done) << "still open after the page above it closed";
    }
    EXPECT_EQ(navigator.top(), page);
    EXPECT_TRUE(navigator.pop());
    EXPECT_TRUE(processEventsUntil([&] { return done; }));
}

TEST(NavigatorTest, PushAndWaitEndsWhenThePageIsDestroyedWithoutAPop)
{
    ZarnNavigator navigator;
    navigator.push(new QWidget);
    bool done = false;
    QPointer<QWidget> page = new QWidget;
    auto task = waitFor(&navigator, page, &done);
    delete page.data();
    EXPECT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(navigator.depth(), 1);
}

} // namespace
} // namespace zarn::test
