#pragma once

#include "lab/multi_chain_balance_snapshot.h"
#include "wallet/assets/canonical_chain_asset.h"

#include <QList>
#include <QPair>
#include <QString>

#include <map>

namespace zarn {

enum class ZarnTestnetSyncState { offlineStale };

// A fixed snapshot of the lab chain, always shown as offline cache.
struct ZarnLiveTestnetSnapshot {
    QString chainId;
    qint64 blockHeight = 0;
    ZarnTestnetSyncState syncState = ZarnTestnetSyncState::offlineStale;
    bool live = false;
    QString notice;

    static ZarnLiveTestnetSnapshot labSnapshot();
};

struct ZarnLiveBalanceHistorySnapshot {
    QList<QPair<QString, QString>> balances; // symbol -> shown amount, in order
    qint64 blockHeight = 0;
    bool live = false;

    static ZarnLiveBalanceHistorySnapshot labSnapshot();
};

// Cached test balances of the six chains; nothing is fetched, and a record turns
// stale a minute after it was made.
class ZarnMultiChainTestnetHub {
public:
    static constexpr qint64 kStaleAfterUs = 60'000'000;

    ZarnMultiChainTestnetHub();

    void recordTestBalance(const QString &owner, const ZarnCanonicalChainAsset &asset,
                           const ZarnMultiChainBalanceSnapshot::Amount &availableAtomic);
    ZarnMultiChainBalanceSnapshot queryBalance(const QString &owner, const ZarnCanonicalChainAsset &asset) const;
    ZarnMultiChainFeePreview previewFee(ZarnSupportedTestChain chain) const;
    ZarnChainConnectionState connectionStateFor(ZarnSupportedTestChain chain) const;

    static QString bannerFor(ZarnSupportedTestChain chain, ZarnChainConnectionState state);
    static QString balanceKey(const QString &owner, ZarnSupportedTestChain chain, const QString &assetId);

private:
    struct Recorded {
        ZarnMultiChainBalanceSnapshot snapshot;
        qint64 recordedAtUs;
    };

    std::map<ZarnSupportedTestChain, ZarnChainConnectionState> m_connectionStates;
    std::map<QString, Recorded> m_balances;
};

} // namespace zarn
