#pragma once

#include "wallet/assets/canonical_chain_asset.h"

#include <QDateTime>
#include <QString>

#include <boost/multiprecision/cpp_int.hpp>

namespace zarn {

// How fresh a chain's data is when a snapshot is made.
enum class ZarnChainConnectionState { connected, degraded, offline, stale };

// "ZarnChainConnectionState." + member name.
QString toString(ZarnChainConnectionState state);

// One owner's cached balance of one asset. Immutable once made.
struct ZarnMultiChainBalanceSnapshot {
    using Amount = boost::multiprecision::cpp_int;

    QString owner;
    ZarnSupportedTestChain chain;
    ZarnCanonicalChainAsset asset;
    Amount availableAtomic;
    Amount reservedAtomic;
    ZarnChainConnectionState connectionState;
    QDateTime recordedAtUtc;
    bool stale;
    QString banner;

    // "2.0 SepoliaETH".
    QString formattedAvailable() const;
};

// A fixed fee estimate of a chain; never verified.
struct ZarnMultiChainFeePreview {
    using Amount = boost::multiprecision::cpp_int;

    Amount feeAtomic;
    QString symbol;
    int decimals;
    bool verified = false;
    QString label;

    QString formattedFee() const;
};

} // namespace zarn
