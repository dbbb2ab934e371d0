/*
 * Exercises the hub that stores test balances per owner, chain and asset and judges their age when
 * they are queried. Recording stamps a balance with the platform clock, and a later query compares
 * that stamp with the current time to choose the state and banner. A fake clock therefore drives
 * the ageing, and it must be installed before a balance is recorded. Fees, connection states and
 * lab snapshots are checked as fixed values that need no recording.
 */
#include "lab/multi_chain_testnet_hub.h"

#include "platform/platform.h"

#include "fakes/fake_clock.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

using Amount = ZarnMultiChainBalanceSnapshot::Amount;

// Platform holds the clock globally, so it is set before each test and reset afterwards; the
// fixture keeps a shared pointer so that a test can move the same clock forward.
class MultiChainTestnetHubTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::setClock(clock); }
    void TearDown() override { Platform::reset(); }
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
};

TEST_F(MultiChainTestnetHubTest, RecordsTurnStaleStrictlyAfterAMinute)
{
    ZarnMultiChainTestnetHub hub;
    const auto &sepolia = ZarnCanonicalChainAsset::nativeFor(ZarnSupportedTestChain::ethereumTestnet);

    // A balance that was never recorded reads as zero and fresh, with a connected state, so zero
    // alone does not show that anything was stored.
    const auto unrecorded = hub.queryBalance(QStringLiteral("acct-1"), sepolia);
    EXPECT_EQ(unrecorded.availableAtomic, 0);
    EXPECT_FALSE(unrecorded.stale);
    EXPECT_EQ(unrecorded.connectionState, ZarnChainConnectionState::connected);
    EXPECT_EQ(unrecorded.banner, QStringLiteral("Ethereum Sepolia: Bağlı (Testnet)"));

    // The fake clock stands still until advanced, so this equals the time stamped by the recording
    // that follows.
    const QDateTime recordedAt = clock->nowUtc();
    // The owner is written with blanks and read without them; both reach the same entry because
    // the key is built from the trimmed name.
    hub.recordTestBalance(QStringLiteral(" acct-1 "), sepolia, Amount("2000000000000000000"));
    const auto shared = hub.queryBalance(QStringLiteral("acct-1"), sepolia);
    EXPECT_EQ(shared.owner, QStringLiteral("acct-1"));
    EXPECT_EQ(shared.formattedAvailable(), QStringLiteral("2.0 SepoliaETH"));
    EXPECT_EQ(ZarnMultiChainTestnetHub::balanceKey(QStringLiteral(" acct-1 "), ZarnSupportedTestChain::ethereumTestnet,
                                                   sepolia.assetId()),
              QStringLiteral("acct-1::ethereum-sepolia::") + sepolia.assetId());

    // At exactly 60 seconds the record is still fresh; one more second makes it 61 and stale.
    clock->advance(std::chrono::seconds(60));
    EXPECT_FALSE(hub.queryBalance(QStringLiteral("acct-1"), sepolia).stale);
    clock->advance(std::chrono::seconds(1));
    const auto stale = hub.queryBalance(QStringLiteral("acct-1"), sepolia);
    EXPECT_TRUE(stale.stale);
    EXPECT_EQ(stale.connectionState, ZarnChainConnectionState::stale);
    // A stale answer still carries the original recording time and the full amount; only its state
    // and banner change.
    EXPECT_EQ(stale.recordedAtUtc, recordedAt);
    EXPECT_EQ(stale.availableAtomic, Amount("2000000000000000000"));
    EXPECT_EQ(stale.banner, QStringLiteral("Ethereum Sepolia: Bayat Veri Uyarısı — Güncel ağ senkronizasyonu gerekli"));

    // Recording again makes it fresh again.
    hub.recordTestBalance(QStringLiteral("acct-1"), sepolia, Amount(1));
    EXPECT_FALSE(hub.queryBalance(QStringLiteral("acct-1"), sepolia).stale);

    // A second chain for the same owner has its own entry and scale: 2000000 at 6 decimals is 2.0
    // tTRX. Another owner on that chain still reads zero.
    const auto &tron = ZarnCanonicalChainAsset::nativeFor(ZarnSupportedTestChain::tronTestnet);
    hub.recordTestBalance(QStringLiteral("acct-1"), tron, Amount(2000000));
    EXPECT_EQ(hub.queryBalance(QStringLiteral("acct-1"), tron).formattedAvailable(), QStringLiteral("2.0 tTRX"));
    EXPECT_EQ(hub.queryBalance(QStringLiteral("acct-2"), tron).availableAtomic, 0);
}

TEST_F(MultiChainTestnetHubTest, FixedUnverifiedFeesAndBanners)
{
    const ZarnMultiChainTestnetHub hub;
    // The expected texts combine each chain's decimals with its symbol, so a change to the fee
    // amount or to the scale shows up here.
    const std::vector<std::pair<ZarnSupportedTestChain, const char *>> fees = {
        {ZarnSupportedTestChain::zarnTestnet, "0.001 tZARN"},
        {ZarnSupportedTestChain::bitcoinTestnet, "0.000015 tBTC"},
        {ZarnSupportedTestChain::ethereumTestnet, "0.00042 SepoliaETH"},
        {ZarnSupportedTestChain::bnbTestnet, "0.00021 tBNB"},
        {ZarnSupportedTestChain::solanaTestnet, "0.000005 tSOL"},
        {ZarnSupportedTestChain::tronTestnet, "0.1 tTRX"},
    };
    for (const auto &[chain, shown] : fees) {
        SCOPED_TRACE(shown);
        const auto fee = hub.previewFee(chain);
        EXPECT_EQ(fee.formattedFee(), QString::fromLatin1(shown));
        EXPECT_FALSE(fee.verified);
        EXPECT_EQ(fee.label, chains::displayName(chain) + QStringLiteral(" Tahmini / Doğrulanmamış Ağ Ücreti (Kesin Değil)"));
        EXPECT_EQ(hub.connectionStateFor(chain), ZarnChainConnectionState::connected);
    }
    // A chain value outside the listed ones falls back to offline, so it is never reported as
    // connected.
    EXPECT_EQ(hub.connectionStateFor(static_cast<ZarnSupportedTestChain>(9)), ZarnChainConnectionState::offline);

    // The banner is a function of chain and state alone, which lets these two states be checked
    // without bringing the hub into them.
    const auto chain = ZarnSupportedTestChain::tronTestnet;
    const QString name = chains::displayName(chain);
    EXPECT_EQ(ZarnMultiChainTestnetHub::bannerFor(chain, ZarnChainConnectionState::degraded),
              name + QStringLiteral(": Bağlantı Zayıf — Eski veri güncel kabul edilmez"));
    EXPECT_EQ(ZarnMultiChainTestnetHub::bannerFor(chain, ZarnChainConnectionState::offline),
              name + QStringLiteral(": Çevrimdışı — Önbellekteki veri bayat (Stale)"));

    // The lab snapshot declares itself not live, so its height of 100 is sample data and not a
    // reading from a chain.
    const auto live = ZarnLiveTestnetSnapshot::labSnapshot();
    EXPECT_EQ(live.chainId, QStringLiteral("zarn-testnet-lab-1"));
    EXPECT_EQ(live.blockHeight, 100);
    EXPECT_FALSE(live.live);
    const auto history = ZarnLiveBalanceHistorySnapshot::labSnapshot();
    ASSERT_EQ(history.balances.size(), 2);
    EXPECT_EQ(history.balances[0].first, QStringLiteral("ZARN"));
    EXPECT_EQ(history.balances[1].second, QStringLiteral("1200.0000"));
}

} // namespace
} // namespace zarn
