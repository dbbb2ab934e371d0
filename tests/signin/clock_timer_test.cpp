/*
 * Drives the restartable timer and the time limit for coroutines on a fake clock, so minutes pass
 * without real waiting. The fixture installs the clock before each test and resets the platform
 * afterwards. Time moves only when a test calls advance, which wakes the sleeps that are due.
 */
#include "fakes/fake_clock.h"
#include "platform/platform.h"
#include "signin/bounded_step.h"
#include "signin/clock_timer.h"
#include "support/async.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

namespace {

class ClockTimerTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::setClock(clock); }
    void TearDown() override { Platform::reset(); }
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

} // namespace

TEST_F(ClockTimerTest, RestartsMoveTheDeadlineWithOneSleeper)
{
    ZarnClockTimer timer;
    QSignalSpy fired(&timer, &ZarnClockTimer::timeout);
    timer.start(300s);
    for (int i = 0; i < 50; ++i) {
        // The loop passes 500 s in all, more than one 300 s period, without a timeout. The last
        // start is at 500 s, so the deadline is 800 s: silent at 799, fired at 800.
        clock->advance(10s);
        timer.start(300s); // a click
    }
    EXPECT_EQ(clock->sleeperCount(), 1u) << "restarts reuse the pending sleep";
    clock->advance(299s);
    EXPECT_EQ(fired.count(), 0);
    clock->advance(1s);
    EXPECT_EQ(fired.count(), 1);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(ClockTimerTest, AShorterRestartCancelAndDestructionAreHonoured)
{
    {
        ZarnClockTimer timer;
        QSignalSpy fired(&timer, &ZarnClockTimer::timeout);
        timer.start(30s);
        timer.start(5s);
        clock->advance(5s);
        EXPECT_EQ(fired.count(), 1) << "an earlier deadline does not wait for the old sleep";
        clock->advance(30s);
        EXPECT_EQ(fired.count(), 1);

        timer.start(10s);
        timer.cancel();
        clock->advance(20s);
        EXPECT_EQ(fired.count(), 1);
        timer.start(10s);
    }
    clock->advance(20s); // the timer is gone; its sleep wakes into nothing
    SUCCEED();
}

TEST_F(ClockTimerTest, BoundedStepGivesTheResultOrNothingAtTheLimit)
{
    auto slow = [](std::shared_ptr<FakeClock> c) -> QCoro::Task<int> {
        auto pause = c->sleep(10s);
        co_await std::move(pause);
        co_return 7;
    };
    // The outer optional tells whether the wait has ended, the inner one whether the step gave a
    // result in time.
    std::optional<std::optional<int>> late;
    auto waitLate = [&]() -> QCoro::Task<void> {
        auto bounded = boundedStep(slow(clock), 4s);
        late = co_await std::move(bounded);
    };
    auto running = waitLate();
    clock->advance(4s);
    ASSERT_TRUE(late.has_value());
    EXPECT_FALSE(late->has_value()) << "time-out at the limit";
    clock->advance(10s); // the late result is dropped

    auto fast = []() -> QCoro::Task<int> { co_return 3; };
    EXPECT_EQ(runTask(boundedStep(fast(), 4s)), std::optional<int>(3));
    auto failing = []() -> QCoro::Task<int> {
        throw std::runtime_error("store");
        // Never reached, but co_return makes this lambda a coroutine, so the exception is kept in
        // the task instead of leaving the call itself.
        co_return 0;
    };
    EXPECT_THROW(runTask(boundedStep(failing(), 4s)), std::runtime_error);
}
