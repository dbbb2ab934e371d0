/*
 * Turns connection states into fixed names and atomic amounts into display text of number, space
 * and symbol. A balance takes scale and symbol from its asset, while a fee preview carries its
 * own.
 */
#include "lab/multi_chain_balance_snapshot.h"

namespace zarn {

QString toString(ZarnChainConnectionState state)
{
    switch (state) {
    case ZarnChainConnectionState::connected:
        return QStringLiteral("ZarnChainConnectionState.connected");
    case ZarnChainConnectionState::degraded:
        return QStringLiteral("ZarnChainConnectionState.degraded");
    case ZarnChainConnectionState::offline:
        return QStringLiteral("ZarnChainConnectionState.offline");
    case ZarnChainConnectionState::stale:
        return QStringLiteral("ZarnChainConnectionState.stale");
    }
    // Reached only by a value outside the enumeration; it gives an empty string.
    return {};
}

QString ZarnMultiChainBalanceSnapshot::formattedAvailable() const
{
    return ZarnCanonicalChainAsset::formatAtomic(availableAtomic, asset.decimals()) + QLatin1Char(' ') + asset.symbol();
}

QString ZarnMultiChainFeePreview::formattedFee() const
{
    return ZarnCanonicalChainAsset::formatAtomic(feeAtomic, decimals) + QLatin1Char(' ') + symbol;
}

} // namespace zarn
