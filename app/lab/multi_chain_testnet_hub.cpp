/*
 * Keeps test balances in memory and labels them with how fresh they are. Recording stores a
 * snapshot with the chain's connection state at that time; querying judges the state and the age
 * again, so freshness is decided on reading. Both use the same key and the same banner texts.
 * Fixed lab snapshots and fee estimates complete the data, and neither depends on recorded
 * balances.
 */
#include "lab/multi_chain_testnet_hub.h"

#include "platform/clock.h"
#include "platform/platform.h"

namespace zarn {

// Constant data at block 100, marked as not live so that it is not taken for a moving chain head.
ZarnLiveTestnetSnapshot ZarnLiveTestnetSnapshot::labSnapshot()
{
    return {QStringLiteral("zarn-testnet-lab-1"), 100, ZarnTestnetSyncState::offlineStale, false,
            QStringLiteral("Sabit snapshot (#100) canlı ilerleyen veri olarak kullanılmaz; canlı fiziksel düğüm "
                           "ilerlemesi bekleniyor.")};
}

ZarnLiveBalanceHistorySnapshot ZarnLiveBalanceHistorySnapshot::labSnapshot()
{
    ZarnLiveBalanceHistorySnapshot snapshot;
    snapshot.balances.append({QStringLiteral("ZARN"), QStringLiteral("250.0000")});
    snapshot.balances.append({QStringLiteral("USDT"), QStringLiteral("1200.0000")});
    snapshot.blockHeight = 100;
    snapshot.live = false;
    return snapshot;
}

ZarnMultiChainTestnetHub::ZarnMultiChainTestnetHub()
{
    // Chains listed here start as connected; a chain without an entry is treated as offline by
    // connectionStateFor.
    for (const ZarnSupportedTestChain chain : chains::kAll)
        m_connectionStates[chain] = ZarnChainConnectionState::connected;
}

QString ZarnMultiChainTestnetHub::bannerFor(ZarnSupportedTestChain chain, ZarnChainConnectionState state)
{
    QString tail;
    switch (state) {
    case ZarnChainConnectionState::connected:
        tail = QStringLiteral(": Bağlı (Testnet)");
        break;
    case ZarnChainConnectionState::degraded:
        tail = QStringLiteral(": Bağlantı Zayıf — Eski veri güncel kabul edilmez");
        break;
    case ZarnChainConnectionState::offline:
        tail = QStringLiteral(": Çevrimdışı — Önbellekteki veri bayat (Stale)");
        break;
    case ZarnChainConnectionState::stale:
        tail = QStringLiteral(": Bayat Veri Uyarısı — Güncel ağ senkronizasyonu gerekli");
        break;
    }
    return chains::displayName(chain) + tail;
}

// The owner and asset id are trimmed but keep their case, so " abc" and "abc" share an entry while
// "ABC" has its own. Recording and querying both have to build the key here, or stored balances
// would not be found.
QString ZarnMultiChainTestnetHub::balanceKey(const QString &owner, ZarnSupportedTestChain chain, const QString &assetId)
{
    return owner.trimmed() + QStringLiteral("::") + chains::chainId(chain) + QStringLiteral("::") + assetId.trimmed();
}

ZarnChainConnectionState ZarnMultiChainTestnetHub::connectionStateFor(ZarnSupportedTestChain chain) const
{
    const auto it = m_connectionStates.find(chain);
    return it == m_connectionStates.end() ? ZarnChainConnectionState::offline : it->second;
}

// Stores the balance with nothing reserved and replaces an earlier one of the same owner, chain
// and asset. The time is kept twice: as a date in the snapshot, and in microseconds for the age
// test in queryBalance.
void ZarnMultiChainTestnetHub::recordTestBalance(const QString &owner, const ZarnCanonicalChainAsset &asset,
                                                 const ZarnMultiChainBalanceSnapshot::Amount &availableAtomic)
{
    const Clock &clock = Platform::clock();
    const ZarnSupportedTestChain chain = asset.chain();
    const ZarnChainConnectionState state = connectionStateFor(chain);
    ZarnMultiChainBalanceSnapshot snapshot{owner.trimmed(), chain, asset, availableAtomic, 0, state, clock.nowUtc(),
                                           state != ZarnChainConnectionState::connected, bannerFor(chain, state)};
    m_balances.insert_or_assign(balanceKey(owner, chain, asset.assetId()),
                                Recorded{std::move(snapshot), clock.nowUtcUs()});
}

ZarnMultiChainBalanceSnapshot ZarnMultiChainTestnetHub::queryBalance(const QString &owner,
                                                                     const ZarnCanonicalChainAsset &asset) const
{
    const Clock &clock = Platform::clock();
    const ZarnSupportedTestChain chain = asset.chain();
    ZarnChainConnectionState state = connectionStateFor(chain);
    const auto it = m_balances.find(balanceKey(owner, chain, asset.assetId()));
    // Without a record the answer is a zero balance stamped with the current time, not an error.
    // It counts as stale only if the chain is not connected.
    if (it == m_balances.end())
        return {owner.trimmed(), chain, asset, 0, 0, state, clock.nowUtc(),
                state != ZarnChainConnectionState::connected, bannerFor(chain, state)};
    const Recorded &recorded = it->second;
    // A lost connection makes even a new record stale. On a connected chain only age counts, and a
    // record exactly at the limit is still fresh.
    const bool stale = state != ZarnChainConnectionState::connected
        || clock.nowUtcUs() - recorded.recordedAtUs > kStaleAfterUs;
    // Only a connected chain is relabelled here. Offline and degraded keep their state, so the
    // banner names the actual cause.
    if (stale && state == ZarnChainConnectionState::connected)
        state = ZarnChainConnectionState::stale;
    // The changes go to a copy. The stored record stays as recorded, so a young balance reads as
    // fresh again once the chain is back to connected.
    ZarnMultiChainBalanceSnapshot result = recorded.snapshot;
    result.connectionState = state;
    result.stale = stale;
    result.banner = bannerFor(chain, state);
    return result;
}

ZarnMultiChainFeePreview ZarnMultiChainTestnetHub::previewFee(ZarnSupportedTestChain chain) const
{
    using Amount = ZarnMultiChainFeePreview::Amount;
    // Counts atomic units and has meaning only with the decimals returned beside it: 1500 at 8
    // decimals is 0.000015. The amount starts at zero, which is what a value outside the
    // enumeration would return.
    Amount fee;
    switch (chain) {
    case ZarnSupportedTestChain::zarnTestnet: fee = 100000; break;
    case ZarnSupportedTestChain::bitcoinTestnet: fee = 1500; break;
    case ZarnSupportedTestChain::ethereumTestnet: fee = Amount(420000000000000LL); break;
    case ZarnSupportedTestChain::bnbTestnet: fee = Amount(210000000000000LL); break;
    case ZarnSupportedTestChain::solanaTestnet: fee = 5000; break;
    case ZarnSupportedTestChain::tronTestnet: fee = 100000; break;
    }
    return {fee, chains::symbol(chain), chains::decimals(chain), false,
            chains::displayName(chain) + QStringLiteral(" Tahmini / Doğrulanmamış Ağ Ücreti (Kesin Değil)")};
}

} // namespace zarn
