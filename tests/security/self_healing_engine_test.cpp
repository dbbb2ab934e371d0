/*
 * Exercises the repair cycle for derived wallet data and the offline verdict of the guardian
 * client. A repair test hands the engine a store with known bad cache entries and a capture
 * function, which the engine calls for digests of the protected domains before and after its work.
 * The message, the intact flag and the remaining store contents then show whether the repair was
 * kept, refused or rolled back. Time comes from a fake clock that the fixture installs, so the
 * attempt limit can be tested to the millisecond. The guardian test needs no fixture: it varies
 * the feed and reads the resulting report.
 */
#include "security/ai_security_guardian_client.h"
#include "security/self_healing_engine.h"

#include "fakes/fake_clock.h"
#include "platform/platform.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace zarn::test {
namespace {

// The tests compare these messages as whole strings, so new wording in the engine has to be
// matched here.
const QString kRepaired = QString::fromUtf8("Bozuk önbellek kayıtları temizlendi; korunan veriler değişmedi.");
const QString kNothingToRepair = QString::fromUtf8("Önbellek tutarlı; onarılacak bir şey bulunmadı.");
const QString kLoopStopped = QString::fromUtf8(
    "Tekrarlayan onarım döngüsü durduruldu. Varlıklarınız ve anahtarlarınız koruma altındadır.");
// Of these five texts, the only one the tests pair with protectedStateIntact false. A transient
// error leaves the flag true, because no differing snapshot was seen.
const QString kValidationFailed = QString::fromUtf8(
    "Bağımsız bütünlük doğrulaması başarısız oldu; yalnızca etkilenen türetilmiş önbellek güvenli durumuna döndürüldü.");
const QString kTransientError = QString::fromUtf8(
    "Onarım sırasında geçici hata oluştu; yalnızca etkilenen türetilmiş veri geri alındı, varlıklarınız korundu.");

// Only two domains get a value. The others are left out on purpose, so that capture has to cope
// with missing ones.
std::map<ZarnProtectedDomain, QString> protectedValues()
{
    return {{ZarnProtectedDomain::privateKeys, QStringLiteral("SEALED:acct")},
            {ZarnProtectedDomain::userBalances, QStringLiteral("LEDGER_AUTHORITATIVE")}};
}

// Hands out a callable instead of a task, because one heal captures more than once and each
// capture needs a new task. The values stay the same, so validation finds no changed domain.
ZarnWalletSelfHealingEngine::CaptureOperation steadyCapture()
{
    return [] { return ZarnProtectedStateSnapshot::capture(protectedValues()); };
}

// One sound entry, one carrying the corruption marker and one empty. A successful repair drops the
// last two, so three entries become one and price_cache remains.
ZarnSelfHealingDerivedStore corruptStore()
{
    return ZarnSelfHealingDerivedStore({QStringLiteral("TX-DERIVED-001")}, {{QStringLiteral("ui_consistency"), QStringLiteral("SYNCED")}},
                                       {{QStringLiteral("price_cache"), QStringLiteral("OK")},
                                        {QStringLiteral("stale_ui_entry"), QStringLiteral("x__CORRUPT__y")},
                                        {QStringLiteral("empty_entry"), QString()}},
                                       QStringLiteral("http://127.0.0.1:8549/rpc"));
}

class SelfHealingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC));
        // Must happen before a test reads the time or runs the engine. The fixture keeps its own
        // pointer so that a test can move the very clock the engine sees.
        Platform::setClock(clock);
    }
    // Without the reset, the fake clock would stay installed for later tests in the same process.
    void TearDown() override { Platform::reset(); }
    std::shared_ptr<FakeClock> clock;
};

TEST_F(SelfHealingTest, DigestsAreSha256OfMemberNameBarValueWithMissingAsEmpty)
{
    // Vectors from coreutils: printf 'privateKeys|SEALED:acct' | sha256sum, and the same
    // for 'revokedDeviceKeys|' (a domain without a value).
    const auto snapshot = runTask(ZarnProtectedStateSnapshot::capture(protectedValues()));
    // Eight digests from two supplied values: a domain without a value still gets an entry.
    ASSERT_EQ(snapshot.digests().size(), 8u);
    EXPECT_EQ(snapshot.digests().at(ZarnProtectedDomain::privateKeys),
              QStringLiteral("f1cb7e98be65ce4a1f9a89cc9ae615c2b9296a5c0064d6f7b1dbc3d6039911b6"));
    EXPECT_EQ(snapshot.digests().at(ZarnProtectedDomain::revokedDeviceKeys),
              QStringLiteral("fe18133a02af9f44bab98c44ce70d979b093236d62094e07cf1957e6fd15290a"));
    EXPECT_TRUE(snapshot.protectedEntryIds().isEmpty());

    // An empty value and a missing one both hash the member name, the bar and nothing after it, so
    // adding an empty vaultSecurity must not alter the digests.
    auto withEmpty = protectedValues();
    withEmpty[ZarnProtectedDomain::vaultSecurity] = QString();
    EXPECT_EQ(runTask(ZarnProtectedStateSnapshot::capture(withEmpty)).digests(), snapshot.digests());
}

TEST_F(SelfHealingTest, ValidatorListsChangedDomainsAndMissingIdsInOrder)
{
    auto changed = protectedValues();
    changed[ZarnProtectedDomain::revokedDeviceKeys] = QStringLiteral("x");
    changed[ZarnProtectedDomain::recoveryPhrase24Words] = QStringLiteral("y");
    const auto before = runTask(ZarnProtectedStateSnapshot::capture(protectedValues()));
    const auto after = runTask(ZarnProtectedStateSnapshot::capture(changed));
    const ZarnIndependentIntegrityValidator validator;
    // The state under test comes first and the baseline second; the calls below depend on that
    // order.
    const auto report = validator.validate(after, before, true);
    EXPECT_FALSE(report.passed);
    EXPECT_EQ(report.changedDomains,
              (std::vector<ZarnProtectedDomain>{ZarnProtectedDomain::recoveryPhrase24Words, ZarnProtectedDomain::revokedDeviceKeys}));

    // Same digests as the baseline, so the missing ids alone cause the failure. They are given as
    // b, a and must be reported as a, b.
    const ZarnProtectedStateSnapshot withIds(before.digests(), {QStringLiteral("b"), QStringLiteral("a")});
    const auto missing = validator.validate(before, withIds, true);
    EXPECT_EQ(missing.missingEntryIds, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(missing.passed);
    // Identical snapshots still fail when the third argument is false; the flag is a condition of
    // its own beside the digest and id comparisons.
    EXPECT_FALSE(validator.validate(before, before, false).passed);
    EXPECT_TRUE(validator.validate(before, before, true).passed);
}

// Three attempts are allowed in a window of 300 s that includes its far edge: an attempt exactly
// 300,000 ms old still counts, one of 300,001 ms does not.
TEST_F(SelfHealingTest, RepairsThreeTimesPerWindowAndAgainAfterIt)
{
    ZarnWalletSelfHealingEngine engine;
    ZarnSelfHealingDerivedStore store = corruptStore();
    const QDateTime first = clock->nowUtc();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Puts a corrupt entry back after the previous round cleaned the store; otherwise the
        // second round would have nothing to repair and return the other message.
        store.setCacheEntry(QStringLiteral("stale_ui_entry"), QStringLiteral("__CORRUPT__"));
        const auto r = runTask(engine.heal(steadyCapture(), &store));
        EXPECT_TRUE(r.protectedStateIntact);
        EXPECT_EQ(r.message, kRepaired);
        ASSERT_EQ(store.cacheEntries.size(), 1u) << "corrupt and empty values are gone";
        EXPECT_EQ(store.cacheEntries[0].first, QStringLiteral("price_cache"));
        // Spaces the attempts at 0, 100 and 200 s, so that they leave the window one at a time.
        clock->advance(std::chrono::milliseconds(100'000));
    }
    // 300 s after the first attempt: it still counts.
    clock->setWallClock(first.addMSecs(300'000));
    store.setCacheEntry(QStringLiteral("stale_ui_entry"), QStringLiteral("__CORRUPT__"));
    const auto refused = runTask(engine.heal(steadyCapture(), &store));
    EXPECT_EQ(refused.message, kLoopStopped);
    EXPECT_TRUE(refused.protectedStateIntact);
    EXPECT_EQ(store.cacheEntries.size(), 2u) << "a refused repair changes nothing";
    EXPECT_EQ(engine.attempts(ZarnHealableIssueKind::corruptedCache).size(), 3u) << "and records no attempt";

    // One millisecond later the attempt at 0 s has expired. Those at 100 and 200 s remain, which
    // leaves room for one more.
    clock->setWallClock(first.addMSecs(300'001));
    const auto again = runTask(engine.heal(steadyCapture(), &store));
    EXPECT_EQ(again.message, kRepaired);
    EXPECT_EQ(store.cacheEntries.size(), 1u);

    // A check that finds nothing does not report a repair.
    clock->advance(std::chrono::milliseconds(301'000));
    // The jump of 301 s puts the clock at 601.001 s, beyond the window of the attempt at 300.001
    // s. Without it three attempts would still count and the loop message would come back instead.
    const auto clean = runTask(engine.heal(steadyCapture(), &store));
    EXPECT_EQ(clean.message, kNothingToRepair);
    EXPECT_EQ(store.cacheEntries.size(), 1u);
}

TEST_F(SelfHealingTest, AChangedDomainOrAnErrorRollsTheDerivedStoreBack)
{
    ZarnWalletSelfHealingEngine engine;
    ZarnSelfHealingDerivedStore store = corruptStore();
    // Copied before any heal. A rollback has to bring back even the corrupt and empty entries, so
    // the comparison is with the untouched store.
    const ZarnSelfHealingDerivedStore original = store;

    int calls = 0;
    // The first call supplies the baseline and the second the state after the repair, so a changed
    // balance on call two looks like damage done during the repair.
    const auto drifting = [&calls]() -> QCoro::Task<ZarnProtectedStateSnapshot> {
        auto values = protectedValues();
        if (++calls == 2)
            values[ZarnProtectedDomain::userBalances] = QStringLiteral("CHANGED");
        return ZarnProtectedStateSnapshot::capture(values);
    };
    const auto changed = runTask(engine.heal(drifting, &store));
    EXPECT_EQ(changed.message, kValidationFailed);
    EXPECT_FALSE(changed.protectedStateIntact);
    EXPECT_EQ(store, original);

    // Both lambdas share this counter. Left at 2, it would go on to 3 and 4, and the throw below
    // would never happen.
    calls = 0;
    // Not a coroutine, as it has no co_return: the exception leaves the call itself instead of
    // being stored in a task. The engine has to catch it there too.
    const auto failingAfter = [&calls]() -> QCoro::Task<ZarnProtectedStateSnapshot> {
        if (++calls == 2)
            throw std::runtime_error("capture failed");
        return ZarnProtectedStateSnapshot::capture(protectedValues());
    };
    const auto error = runTask(engine.heal(failingAfter, &store));
    EXPECT_EQ(error.message, kTransientError);
    EXPECT_TRUE(error.protectedStateIntact);
    EXPECT_EQ(store, original);

    // Without a baseline there is nothing to validate against, so this error reaches the caller
    // instead of becoming a result message.
    const auto failingBefore = []() -> QCoro::Task<ZarnProtectedStateSnapshot> { throw std::runtime_error("no snapshot"); };
    EXPECT_THROW(runTask(engine.heal(failingBefore, &store)), std::runtime_error);
    EXPECT_EQ(store, original);
    // The clock stands still here, so all three heals share one window. A fourth heal in this test
    // would be refused unless the clock is moved first.
    EXPECT_EQ(engine.attempts(ZarnHealableIssueKind::corruptedCache).size(), 3u) << "the failed attempt stays recorded";
}

TEST_F(SelfHealingTest, StoreConsistencyCopiesAndDefaultEndpoint)
{
    ZarnSelfHealingDerivedStore store({}, {}, {{QStringLiteral("a"), QString()}}, QStringLiteral("  "));
    EXPECT_FALSE(store.activeRpcEndpoint.trimmed().isEmpty()) << "a blank endpoint takes the preferred one";
    EXPECT_TRUE(store.isConsistentFor(ZarnHealableIssueKind::corruptedCache)) << "an empty value is not corrupt";
    // The clone must share no state with the store: corrupting the store below leaves the clone
    // consistent, which is what makes it usable for restoreFrom.
    ZarnSelfHealingDerivedStore copy = store.cloneSnapshot();
    store.setCacheEntry(QStringLiteral("a"), QStringLiteral("__CORRUPT__"));
    EXPECT_FALSE(store.isConsistentFor(ZarnHealableIssueKind::corruptedCache));
    EXPECT_TRUE(copy.isConsistentFor(ZarnHealableIssueKind::corruptedCache));
    store.restoreFrom(copy);
    EXPECT_EQ(store, copy);
}

class FailingFeed : public ZarnGuardianFeedAdapter {
public:
    // Throws as soon as it is called, before a task exists, so the client has to guard the call as
    // well as the await.
    QCoro::Task<ZarnGuardianHeartbeat> fetchHeartbeat() override { throw std::runtime_error("feed down"); }
    QCoro::Task<std::vector<ZarnGuardianAdvisory>> fetchAdvisories() override { co_return std::vector<ZarnGuardianAdvisory>{}; }
};

TEST(AiSecurityGuardianClient, OfflineWhenTheFeedFailsOrTheHeartbeatIsNotHealthy)
{
    struct Case {
        const char *name;
        std::shared_ptr<ZarnGuardianFeedAdapter> feed;
        bool offline;
        std::size_t advisories;
    };
    // Offline has separate causes here: a second heartbeat field of 2, a foreign id, the offline
    // id and a throwing feed. The V3 id with 0 stays online and its one advisory comes through.
    const std::vector<Case> cases = {
        {"system feed", std::make_shared<ZarnSyntheticGuardianFeedAdapter>(), false, 0},
        {"faults", std::make_shared<ZarnSyntheticGuardianFeedAdapter>(ZarnGuardianHeartbeat{QStringLiteral("ZARN-AI-SECURITY-GUARDIAN-V2"), 2}),
         true, 0},
        {"other guardian", std::make_shared<ZarnSyntheticGuardianFeedAdapter>(ZarnGuardianHeartbeat{QStringLiteral("SOMEONE-ELSE"), 0}), true, 0},
        {"offline id", std::make_shared<ZarnSyntheticGuardianFeedAdapter>(ZarnGuardianHeartbeat{QStringLiteral("GUARDIAN_OFFLINE"), 0}), true, 0},
        {"advisories passed on",
         std::make_shared<ZarnSyntheticGuardianFeedAdapter>(ZarnGuardianHeartbeat{QStringLiteral("ZARN-AI-SECURITY-GUARDIAN-V3"), 0},
                                                            std::vector<ZarnGuardianAdvisory>{{QStringLiteral("A1"), QStringLiteral("m")}}),
         false, 1},
        {"feed fails", std::make_shared<FailingFeed>(), true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZarnAiSecurityGuardianClient client(c.feed);
        // A failing feed must yield a report with the offline flag set; an exception escaping here
        // would fail the row.
        const auto r = runTask(client.evaluateReadOnly());
        EXPECT_EQ(r.guardianOffline, c.offline);
        EXPECT_EQ(r.advisories.size(), c.advisories);
    }
    EXPECT_FALSE(runTask(ZarnAiSecurityGuardianClient::systemClient().evaluateReadOnly()).guardianOffline);
}

} // namespace
} // namespace zarn::test
