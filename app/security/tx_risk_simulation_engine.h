#pragma once

#include "lab/multi_chain_balance_snapshot.h"
#include "wallet/assets/canonical_chain_asset.h"

#include <QString>

#include <boost/multiprecision/cpp_int.hpp>

namespace zarn {

enum class ZarnMultiChainRiskLevel { low, medium, high, critical };

// The member name ("critical"); the lab shows it upper-cased.
QString memberName(ZarnMultiChainRiskLevel level);

struct ZarnTxRiskSimulationReport {
    ZarnMultiChainRiskLevel level;
    int score;    // 0..100
    bool allowed; // no blocking check fired
};

// A risk score for a planned transfer of one asset of a supported test chain.
class ZarnTxRiskSimulationEngine {
public:
    using Amount = boost::multiprecision::cpp_int;

    ZarnTxRiskSimulationEngine() = delete;
    static ZarnTxRiskSimulationReport simulateTransfer(const Amount &amountAtomic, const ZarnCanonicalChainAsset &asset,
                                                       const ZarnMultiChainBalanceSnapshot &balanceSnapshot,
                                                       const ZarnMultiChainFeePreview &feePreview, bool hasUnlimitedAllowance,
                                                       const QString &recipient, ZarnSupportedTestChain targetChain);
};

} // namespace zarn
