/*
 * Judges whether two coins may share a new pool: evaluate tries its tests in a fixed order and
 * returns the verdict of the first that applies, built by one of the small factories, so a pair
 * that breaks several rules reports only the earliest.
 */
#include "markets/pool_pair_eligibility.h"

namespace zarn {

ZarnPoolPairEligibility ZarnPoolPairEligibility::selfPairForbidden()
{
    return {false, QStringLiteral("SELF_PAIR_FORBIDDEN"), QString::fromUtf8("Aynı varlığın kendisiyle havuz oluşturulamaz.")};
}

ZarnPoolPairEligibility ZarnPoolPairEligibility::unsupportedExternalChain()
{
    return {false, QStringLiteral("UNSUPPORTED_EXTERNAL_CHAIN"),
            QString::fromUtf8("Doğrulanmış çapraz zincir mutabakatı olmadan harici ağ varlıklarıyla havuz oluşturulamaz.")};
}

ZarnPoolPairEligibility ZarnPoolPairEligibility::crossNetworkMismatch()
{
    return {false, QStringLiteral("CROSS_NETWORK_MISMATCH"),
            QString::fromUtf8("Farklı blockchain ağlarındaki varlıklar aynı havuzda karıştırılamaz.")};
}

ZarnPoolPairEligibility ZarnPoolPairEligibility::eligibleTestnetPair()
{
    return {true, QStringLiteral("ELIGIBLE_ZARN_TESTNET_PAIR"),
            QString::fromUtf8("Çift ZARN Testnet havuz oluşturma kurallarına uygundur.")};
}

ZarnPoolPairEligibility ZarnPoolPairEligibility::evaluate(const ZarnUniversalCoin &first, const ZarnUniversalCoin &second)
{
    if (first.canonicalAssetId() == second.canonicalAssetId())
        return selfPairForbidden();
    // Two entries with different asset ids still count as one asset here: "usdt" and "USDT" match
    // when their selectedNetwork is equal.
    if (first.symbol.toUpper() == second.symbol.toUpper() && first.selectedNetwork == second.selectedNetwork)
        return selfPairForbidden();
    // One untradeable side is enough to refuse. Coming after the self tests, it leaves an
    // untradeable coin paired with itself as SELF_PAIR_FORBIDDEN.
    if (!first.tradeableOnTestnet || !second.tradeableOnTestnet)
        return unsupportedExternalChain();
    if (first.canonicalNetworkId() == second.canonicalNetworkId())
        return eligibleTestnetPair();
    return crossNetworkMismatch();
}

} // namespace zarn
