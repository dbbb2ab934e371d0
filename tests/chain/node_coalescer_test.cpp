/*
 * Checks how ZarnRpcCoalescerAndFreshnessGuard shares loads in flight, serves and drops cached
 * replies, and refuses calls after repeated failures. ManualLoads supplies loaders that stay
 * suspended until the test settles them, oldest first, and track() records how each execute()
 * ended in a Call. Everything runs on one thread: settling a load resumes its waiters at once, so
 * results can be checked on the next line. Time comes from a fake clock installed before each
 * test, which makes ages and back-offs exact.
 */
#include <gtest/gtest.h>

#include "chain/node/node_errors.h"
#include "chain/node/rpc_coalescer_and_freshness_guard.h"
#include "fakes/fake_clock.h"
#include "platform/platform.h"
#include "support/async.h"

#include <coroutine>
#include <deque>

using namespace zarn;
using Json = nlohmann::ordered_json;

namespace {

// A loader that waits until the test settles it.
class ManualLoads {
public:
    // Shared by the queue and the suspended coroutine, so it outlives its removal from the queue.
    // The waiter stays null until the coroutine suspends.
    struct Slot {
        std::coroutine_handle<> waiter;
        bool settled = false;
        Json value;
        bool fail = false;
    };

    ZarnRpcCoalescerAndFreshnessGuard::Loader loader(QString tag)
    {
        // The lambda is not a coroutine itself; it passes tag by value to run(), whose frame keeps
        // its own copy. The guard may therefore destroy the loader while the load is suspended.
        // The ManualLoads object must still outlive the load.
        return [this, tag]() -> QCoro::Task<Json> { return run(tag); };
    }

    void succeed(Json value) { settle(std::move(value), false); }
    void fail() { settle({}, true); }
    // Counts loader runs, including finished ones, so it shows whether a call was shared, cached
    // or refused.
    int started() const { return m_started; }
    std::size_t waiting() const { return m_slots.size(); }

private:
    struct Awaiter {
        std::shared_ptr<Slot> slot;
        bool await_ready() const noexcept { return slot->settled; }
        void await_suspend(std::coroutine_handle<> h) { slot->waiter = h; }
        void await_resume() const noexcept {}
    };

    QCoro::Task<Json> run(QString tag)
    {
        // Counted before the first suspension; a QCoro task starts eagerly, so the number rises as
        // soon as the guard calls the loader.
        ++m_started;
        auto slot = std::make_shared<Slot>();
        m_slots.push_back(slot);
        Awaiter awaiter{slot};
        co_await awaiter;
        // The tag in the message lets a test see which key's load failed.
        if (slot->fail)
            throw NodeError(QStringLiteral("LOAD_FAILED:") + tag);
        co_return slot->value;
    }

    void settle(Json value, bool fail)
    {
        ASSERT_FALSE(m_slots.empty());
        auto slot = m_slots.front();
        // Removed before resuming, because the resumed code may start another load and push a new
        // slot.
        m_slots.pop_front();
        // The outcome must be complete before resume(), which runs the coroutine past its co_await
        // immediately and reads these fields.
        slot->settled = true;
        slot->value = std::move(value);
        slot->fail = fail;
        if (slot->waiter)
            slot->waiter.resume();
    }

    int m_started = 0;
    std::deque<std::shared_ptr<Slot>> m_slots;
};

// Runs execute() eagerly and keeps its outcome for the test to look at.
struct Call {
    // An empty optional means no value arrived; a JSON null inside it is a real reply.
    std::optional<Json> value;
    std::optional<QString> error;
    bool done = false;
};

// The callers drop the returned task, and the coroutine goes on by itself. Key and call are held
// by value in its frame, but guard is a reference and must outlive the load.
QCoro::Task<void> track(ZarnRpcCoalescerAndFreshnessGuard &guard, QString key,
                        ZarnRpcCoalescerAndFreshnessGuard::Loader loader, bool bypass, std::shared_ptr<Call> call)
{
    try {
        call->value = co_await guard.execute(key, std::move(loader), bypass);
    } catch (const NodeError &e) {
        call->error = e.text();
    }
    // Reached after a value or a NodeError alike, so done being false normally means the call is
    // still waiting.
    call->done = true;
}

class NodeCoalescer : public testing::Test {
protected:
    void SetUp() override { Platform::setClock(clock); }
    // Takes the fake clock out again so that later tests do not inherit it.
    void TearDown() override { Platform::reset(); }

    // The returned Call may already be done: a cache hit or an open circuit finishes without
    // suspending.
    std::shared_ptr<Call> start(const QString &key, bool bypass = false)
    {
        auto call = std::make_shared<Call>();
        track(guard, key, loads.loader(key), bypass, call);
        return call;
    }
    // A call whose load (if one runs) succeeds at once with the value.
    std::shared_ptr<Call> load(const QString &key, Json value, bool bypass = false)
    {
        auto call = start(key, bypass);
        // After a cache hit nothing is waiting for this call, and settling would fail on an empty
        // queue or finish some other key's load.
        if (!call->done)
            loads.succeed(std::move(value));
        return call;
    }

    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ZarnRpcCoalescerAndFreshnessGuard guard;
    ManualLoads loads;
};

} // namespace

TEST_F(NodeCoalescer, ConcurrentIdenticalCallsShareOneLoad)
{
    auto first = start(QStringLiteral("k"));
    auto second = start(QStringLiteral("k"));
    auto other = start(QStringLiteral("other"));
    // Three calls but two loads, since the second "k" joined the first.
    EXPECT_EQ(loads.started(), 2);
    // Settles the oldest load, the one for "k", which completes both of its callers and leaves
    // "other" pending.
    loads.succeed(Json{{"h", 7}});
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ(first->value->dump(), R"({"h":7})");
    EXPECT_EQ(second->value->dump(), R"({"h":7})");
    EXPECT_FALSE(other->done);
    loads.succeed(nullptr);
    EXPECT_TRUE(other->done);
    EXPECT_TRUE(other->value->is_null()); // a null reply is a value, cached like any other
    EXPECT_TRUE(guard.isCached(QStringLiteral("other")));
}

TEST_F(NodeCoalescer, SharedFailureReachesEveryWaiter)
{
    auto first = start(QStringLiteral("k"));
    auto second = start(QStringLiteral("k"), /*bypass=*/true); // joins the load in flight
    EXPECT_EQ(loads.started(), 1);
    loads.fail();
    EXPECT_EQ(first->error, QStringLiteral("LOAD_FAILED:k"));
    EXPECT_EQ(second->error, QStringLiteral("LOAD_FAILED:k"));
    // Two callers saw the error, but one load failed, so it counts once towards opening the
    // circuit.
    EXPECT_EQ(guard.consecutiveFailures(), 1);
}

TEST_F(NodeCoalescer, FreshnessWindowEndsAfterTwoMillionMicroseconds)
{
    struct Case {
        qint64 ageUs;
        bool served;
    };
    // The limit is inclusive: at exactly 2,000,000 microseconds the entry is still served, one
    // microsecond later it is not.
    const std::vector<Case> cases = {{1'500'000, true}, {2'000'000, true}, {2'000'001, false}, {2'500'000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ageUs);
        // A new guard and loader per case keep entries and counts of the previous age out of the
        // result.
        ZarnRpcCoalescerAndFreshnessGuard fresh;
        ManualLoads local;
        auto call = std::make_shared<Call>();
        track(fresh, QStringLiteral("k"), local.loader(QStringLiteral("k")), false, call);
        local.succeed(1);
        clock->advanceUs(c.ageUs);
        auto again = std::make_shared<Call>();
        track(fresh, QStringLiteral("k"), local.loader(QStringLiteral("k")), false, again);
        EXPECT_EQ(again->done, c.served);
        EXPECT_EQ(local.started(), c.served ? 1 : 2);
        if (!c.served) {
            EXPECT_FALSE(fresh.isCached(QStringLiteral("k"))); // the old entry went
            // Also lets the suspended call finish before the local guard and loader go out of
            // scope.
            local.succeed(2);
            EXPECT_EQ(*again->value, 2);
        }
    }
}

TEST_F(NodeCoalescer, WallClockSetBackDoesNotKeepAnEntryFresh)
{
    load(QStringLiteral("k"), 1);
    // Measured by wall time, the entry would now seem to come from the future and stay fresh for
    // an hour. Its age has to follow the monotonic clock, which moves 2001 ms, just past the
    // window.
    clock->setWallClock(clock->nowUtc().addSecs(-3600));
    clock->advance(std::chrono::milliseconds(2001));
    auto again = start(QStringLiteral("k"));
    EXPECT_FALSE(again->done);
    EXPECT_EQ(loads.started(), 2);
    loads.succeed(2);
    EXPECT_EQ(*again->value, 2);
}

TEST_F(NodeCoalescer, BypassIgnoresAFreshEntryAndReplacesIt)
{
    load(QStringLiteral("k"), 1);
    auto bypass = load(QStringLiteral("k"), 2, /*bypass=*/true);
    EXPECT_EQ(loads.started(), 2);
    EXPECT_EQ(*bypass->value, 2);
    // No bypass this time, so getting 2 shows that the bypassing call stored its reply over the
    // old one.
    auto cached = start(QStringLiteral("k"));
    ASSERT_TRUE(cached->done);
    EXPECT_EQ(*cached->value, 2);
}

TEST_F(NodeCoalescer, CircuitOpensAfterThreeFailuresWithGrowingBackoff)
{
    // Expected back-off after the n-th consecutive failure.
    const std::vector<std::pair<int, qint64>> schedule = {{3, 50},   {4, 100},  {5, 200},  {6, 400},  {7, 800},
                                                          {8, 1600}, {9, 2000}, {10, 2000}, {13, 2000}, {14, 2000}};
    // The wait doubles from 50 ms at the third failure: n = 8 gives 50 × 32 = 1600, and n = 9
    // would give 3200 but is capped at 2000.
    for (auto [n, ms] : schedule)
        EXPECT_EQ(ZarnRpcCoalescerAndFreshnessGuard::backoffMsForFailures(n), ms) << n;

    load(QStringLiteral("cached"), 1);
    for (int i = 0; i < 2; ++i) {
        start(QStringLiteral("k"));
        loads.fail();
        EXPECT_FALSE(guard.openUntilUs()); // below the threshold
    }
    EXPECT_FALSE(guard.isCached(QStringLiteral("cached"))); // any failure empties the cache

    int failures = 2;
    for (qint64 expectedMs : {50, 100, 200, 400, 800, 1600, 2000, 2000}) {
        SCOPED_TRACE(expectedMs);
        start(QStringLiteral("k"));
        loads.fail();
        ++failures;
        ASSERT_TRUE(guard.openUntilUs());
        // The end is kept in monotonic microseconds, counted from the latest failure; 50 ms
        // becomes 50,000.
        EXPECT_EQ(*guard.openUntilUs() - clock->monotonicUs(), expectedMs * 1000);

        const int startedBefore = loads.started();
        // One millisecond before the end, a call must still be refused.
        clock->advance(std::chrono::milliseconds(expectedMs - 1));
        auto refused = start(QStringLiteral("k"));
        ASSERT_TRUE(refused->done);
        EXPECT_EQ(refused->error, QStringLiteral("StaleDataRejectedException(CIRCUIT_OPEN_BACKOFF_ACTIVE)"));
        EXPECT_EQ(loads.started(), startedBefore); // no loader run, no failure counted
        EXPECT_EQ(guard.consecutiveFailures(), failures);
        // Now exactly at the end, where the next call is let through. Were it still refused, the
        // next round's fail() would find no waiting load.
        clock->advance(std::chrono::milliseconds(1));
    }
    // Setting the wall clock back does not reopen or extend the circuit.
    clock->setWallClock(clock->nowUtc().addDays(-1));
    // One success after the back-off clears both the failure count and the open time, so the next
    // failure starts counting from one.
    auto ok = load(QStringLiteral("k"), 5);
    EXPECT_EQ(*ok->value, 5);
    EXPECT_EQ(guard.consecutiveFailures(), 0);
    EXPECT_FALSE(guard.openUntilUs());
}

TEST_F(NodeCoalescer, The513thKeyEvictsTheLeastRecentlyUsed)
{
    // Nothing here moves the clock, so all entries have the same age and the order of use must
    // decide which one goes.
    for (int i = 0; i < 512; ++i)
        load(QStringLiteral("key-%1").arg(i), i);
    EXPECT_EQ(guard.cacheSize(), 512u);
    // key-0 was just served, so key-1 is now the least recently used.
    auto hit = start(QStringLiteral("key-0"));
    ASSERT_TRUE(hit->done);
    load(QStringLiteral("key-512"), 512);
    EXPECT_EQ(guard.cacheSize(), 512u);
    EXPECT_TRUE(guard.isCached(QStringLiteral("key-0")));
    EXPECT_FALSE(guard.isCached(QStringLiteral("key-1")));
    EXPECT_TRUE(guard.isCached(QStringLiteral("key-2")));
    EXPECT_TRUE(guard.isCached(QStringLiteral("key-512")));
}

TEST_F(NodeCoalescer, InvalidationBySubstringDropsOnlyMatchingKeys)
{
    const QString addr = QStringLiteral("ZARN1f000000000000000000000000000000000000001");
    // The keys differ in the part that matters: one holds the address, one does not, and one holds
    // it in lower case.
    const QStringList keys = {QStringLiteral("e|zarn_getBalance|[\"%1\"]").arg(addr), QStringLiteral("e|zarn_chainId|[]"),
                              QStringLiteral("e|zarn_getBalance|[\"%1\"]").arg(addr.toLower())};
    for (const auto &k : keys)
        load(k, 1);
    guard.invalidateBySubstring(addr);
    EXPECT_FALSE(guard.isCached(keys[0]));
    EXPECT_TRUE(guard.isCached(keys[1]));
    EXPECT_TRUE(guard.isCached(keys[2])); // case-sensitive
    // Started before the wipe and settled after it. Invalidation therefore does not stop an older
    // reply from entering the cache afterwards.
    auto inFlight = start(QStringLiteral("pending"));
    guard.invalidateAll();
    EXPECT_EQ(guard.cacheSize(), 0u);
    loads.succeed(3); // in-flight loads are untouched and still store their reply
    EXPECT_EQ(*inFlight->value, 3);
    EXPECT_TRUE(guard.isCached(QStringLiteral("pending")));
}

TEST_F(NodeCoalescer, EveryCacheHitGetsTheWholeValue)
{
    load(QStringLiteral("k"), Json{{"chain", "zarn-testnet-lab-1"}});
    // One hit would not be enough: if the guard moved the value out of its cache, the first reader
    // would get it whole and later ones would not.
    for (int i = 0; i < 3; ++i) {
        auto hit = start(QStringLiteral("k"));
        ASSERT_TRUE(hit->done);
        EXPECT_EQ(hit->value->dump(), R"({"chain":"zarn-testnet-lab-1"})") << i;
    }
}
