/*
 * Exercises a hand-driven clock, a seeded random source and an in-memory store next to the system
 * random source, the key-value front end and runTask, which drives a coroutine to its end and
 * passes on its value or exception. Coroutines that sleep on the fake clock go on only when a test
 * advances it or has switched on auto-advance.
 */
#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/in_memory_secure_store.h"
#include "platform/random_source.h"
#include "wallet/store/secure_key_value_store.h"
#include "support/async.h"

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

namespace {

// Appends v only after the sleep ends, so the vector records the order of waking. Clock and vector
// are held by reference across the suspension and must outlive the task.
QCoro::Task<int> sleepThenReturn(Clock &clock, std::chrono::milliseconds d, int v, std::vector<int> &order)
{
    co_await clock.sleep(d);
    order.push_back(v);
    co_return v;
}

} // namespace

TEST(FakeClock, SleepersWakeInDeadlineOrderOnlyWhenTimeMoves)
{
    FakeClock clock;
    std::vector<int> order;
    // QCoro tasks start running when called, so both sleeps are already pending, counted from the
    // same instant, before the clock first moves.
    auto a = sleepThenReturn(clock, 300ms, 1, order);
    auto b = sleepThenReturn(clock, 100ms, 2, order);
    EXPECT_TRUE(order.empty());
    const qint64 start = clock.monotonicMs();
    clock.advance(150ms);
    EXPECT_EQ(order, (std::vector<int>{2}));
    // The first 150 ms passed the 100 ms deadline only. This step brings the total to exactly 300
    // ms, and reaching a deadline is enough to wake its sleeper.
    clock.advance(150ms);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_EQ(clock.monotonicMs() - start, 300);
    EXPECT_EQ(runTask(std::move(a)), 1);
}

TEST(FakeClock, WallClockCanGoBackWhileMonotonicDoesNot)
{
    FakeClock clock;
    const qint64 mono = clock.monotonicMs();
    clock.setWallClock(clock.nowUtc().addDays(-3));
    EXPECT_EQ(clock.monotonicMs(), mono);
    clock.setAutoAdvance(true);
    std::vector<int> order;
    EXPECT_EQ(runTask(sleepThenReturn(clock, 50ms, 7, order)), 7);
    EXPECT_EQ(clock.monotonicMs(), mono + 50);
}

TEST(RandomSource, FakeIsDeterministicAndFailureIsReported)
{
    FakeRandomSource a(42), b(42);
    EXPECT_EQ(a.bytes(70), b.bytes(70));
    a.setFailing(true);
    EXPECT_THROW(a.bytes(1), RandomSourceException);
    FakeRandomSource zeros;
    zeros.setZeros(true);
    EXPECT_FALSE(zeros.healthCheck());
    SystemRandomSource real;
    EXPECT_TRUE(real.healthCheck());
    EXPECT_NE(real.bytes(32), real.bytes(32));
    // Larger than one call of the kernel may hand back at once.
    const QByteArray big = real.bytes(40 * 1024 * 1024);
    EXPECT_EQ(big.size(), 40 * 1024 * 1024);
    // A fill that stopped early would show in the last bytes, hence the look at the tail.
    EXPECT_NE(big.right(64), QByteArray(64, 0));
}

TEST(SecureKeyValueStore, FrontEndDispatchesAndAccountSuffixIsClean)
{
    ScopedInMemoryStore scoped;
    SecureKeyValueStore store;
    EXPECT_FALSE(runTask(store.read(QStringLiteral("k"))).has_value());
    runTask(store.write(QStringLiteral("k"), QStringLiteral("değer")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))).value(), QStringLiteral("değer"));
    runTask(store.deleteKey(QStringLiteral("k")));
    EXPECT_FALSE(scoped.store->values.contains(QStringLiteral("k")));
    // The dot becomes one underscore; the space, the ü and the slash become three. The ü counts as
    // one character, not as its two UTF-8 bytes.
    EXPECT_EQ(SecureKeyValueStore::accountSuffix(QStringLiteral("acc.1 ü/x-_")), QStringLiteral("acc_1___x-_"));
}

TEST(RunTask, RethrowsWhatTheTaskThrowsEvenAfterSuspending)
{
    FakeClock clock;
    clock.setAutoAdvance(true);
    auto throwsAtOnce = []() -> QCoro::Task<int> {
        throw std::runtime_error("at once");
        // Unreachable, yet it makes the lambda a coroutine: the exception is stored in the task
        // instead of leaving the call directly.
        co_return 1;
    };
    // The capture lives in the lambda object, not in the coroutine frame, so the lambda must
    // outlive the suspended task; a temporary would not.
    auto throwsLater = [&clock]() -> QCoro::Task<void> {
        co_await clock.sleep(5ms);
        throw std::runtime_error("later");
    };
    EXPECT_THROW(runTask(throwsAtOnce()), std::runtime_error);
    EXPECT_THROW(runTask(throwsLater()), std::runtime_error);
}
