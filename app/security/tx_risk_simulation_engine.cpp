/*
 * Adds points for each risk found in a planned transfer and turns the sum into a level. Some
 * checks also block, which forces the critical level and clears the allowed flag whatever the sum.
 * The checks don't stop at the first hit, so the score adds up all that fired, capped at 100.
 */
#include "security/tx_risk_simulation_engine.h"

#include "security/token_security_check.h"
#include "wallet/assets/address_poisoning_detector.h"
#include "wallet/assets/chain_address_validator.h"

#include <algorithm>

namespace zarn {

QString memberName(ZarnMultiChainRiskLevel level)
{
    switch (level) {
    case ZarnMultiChainRiskLevel::low:
        return QStringLiteral("low");
    case ZarnMultiChainRiskLevel::medium:
        return QStringLiteral("medium");
    case ZarnMultiChainRiskLevel::high:
        return QStringLiteral("high");
    case ZarnMultiChainRiskLevel::critical:
        return QStringLiteral("critical");
    }
    return {};
}

ZarnTxRiskSimulationReport ZarnTxRiskSimulationEngine::simulateTransfer(
    const Amount &amountAtomic, const ZarnCanonicalChainAsset &asset, const ZarnMultiChainBalanceSnapshot &balanceSnapshot,
    const ZarnMultiChainFeePreview &feePreview, bool hasUnlimitedAllowance, const QString &recipient,
    ZarnSupportedTestChain targetChain)
{
    int score = 0;
    bool blocked = false;
    const auto add = [&](bool fires, int points, bool blocks) {
        if (!fires)
            return;
        score += points;
        blocked = blocked || blocks;
    };
    add(amountAtomic <= 0, 40, true);
    add(!ZarnChainAddressValidator::validateTransferRoute(asset, recipient, targetChain).valid, 60, true);
    const ZarnTokenInspectionResult inspection = ZarnTokenSecurityInspector::inspect(asset);
    add(inspection.blocked, 55, true);
    // Exclusive with the line above, so a blocked asset adds 55, not 80.
    add(!inspection.blocked && inspection.unverified, 25, false);
    add(ZarnAddressPoisoningDetector::isLookalikePoisoningAttempt(recipient), 35, false);
    add(balanceSnapshot.stale || balanceSnapshot.connectionState != ZarnChainConnectionState::connected, 20, false);
    add(true, 15, false); // every fee preview is an unverified estimate
    // A native asset pays the fee from the same balance: amount 100, fee 5 and balance 102 fail,
    // while another asset needs just 100.
    const Amount required = amountAtomic + (asset.isNative() ? feePreview.feeAtomic : Amount(0));
    add(balanceSnapshot.availableAtomic < required, 40, true);
    add(hasUnlimitedAllowance, 25, false);

    // The five non-blocking checks alone can reach 25 + 35 + 20 + 15 + 25 = 120.
    score = std::clamp(score, 0, 100);
    ZarnMultiChainRiskLevel level = ZarnMultiChainRiskLevel::low;
    // Lookalike, allowance and fee points give 35 + 25 + 15 = 75: critical, yet still allowed. A
    // zero amount alone gives 40 + 15 = 55, but it blocks and so is critical too.
    if (blocked || score >= 75)
        level = ZarnMultiChainRiskLevel::critical;
    else if (score >= 45)
        level = ZarnMultiChainRiskLevel::high;
    else if (score >= 20)
        level = ZarnMultiChainRiskLevel::medium;
    return {level, score, !blocked};
}

} // namespace zarn
