/*
 * Works out the swap fee and the split of the first liquidity in exact integers and hands them on
 * as ordered JSON. mintInitialLiquidity only formats what initialLiquidity computes, which in turn
 * rests on isqrt. Nothing is kept between calls, and refused input leaves by exception before a
 * map is built.
 */
#include "markets/approved_economic_policy.h"

#include "markets/engine_errors.h"

namespace zarn {

nlohmann::ordered_json ZarnApprovedEconomicPolicy412::calculateGrossFloorSwapFee(const ExactInt &grossAtoms)
{
    if (grossAtoms <= 0)
        throw EngineArgumentError(QStringLiteral("GROSS_ATOMS_POSITIVE_REQUIRED"));
    // One part in 1250 is 0.08 %. The division drops the remainder, so 1249 atoms pay no fee,
    // while 2600 pay 2 and leave a principal of 2598.
    const ExactInt fee = grossAtoms / 1250;
    const ExactInt principal = grossAtoms - fee;
    if (principal <= 0)
        throw EngineArgumentError(QStringLiteral("PRINCIPAL_NON_POSITIVE"));
    nlohmann::ordered_json map;
    map["gross_atoms"] = exactJson(grossAtoms);
    map["fee"] = exactJson(fee);
    map["principal"] = exactJson(principal);
    map["fee_basis"] = "GROSS";
    map["fee_rounding"] = "FLOOR";
    map["fee_change_authority"] = "NONE";
    return map;
}

ZarnApprovedEconomicPolicy412::InitialLiquidity ZarnApprovedEconomicPolicy412::initialLiquidity(const ExactInt &reserveA,
                                                                                                const ExactInt &reserveB)
{
    if (reserveA <= 0 || reserveB <= 0)
        throw EngineArgumentError(QStringLiteral("RESERVES_POSITIVE_REQUIRED"));
    const ExactInt total = isqrt(reserveA * reserveB);
    // A total of exactly 1000 is refused too, so the provider gets at least 1 unit. Reserves of
    // 4000 and 1000 give a root of 2000: 1000 locked and 1000 for the provider.
    if (total <= kPermanentlyLockedLp)
        throw EngineStateError(QStringLiteral("INITIAL_LP_BELOW_MINIMUM_LOCK_1000"));
    return {total, total - kPermanentlyLockedLp};
}

nlohmann::ordered_json ZarnApprovedEconomicPolicy412::mintInitialLiquidity(const ExactInt &reserveA, const ExactInt &reserveB)
{
    const InitialLiquidity lp = initialLiquidity(reserveA, reserveB);
    nlohmann::ordered_json map;
    map["total_lp"] = exactJson(lp.totalLp);
    map["permanently_locked_lp"] = kPermanentlyLockedLp;
    map["lock_sink"] = kLockSink;
    map["locked_lp_withdrawable"] = false;
    map["provider_lp"] = exactJson(lp.providerLp);
    map["lp_add_fee_bps"] = 0;
    map["lp_remove_fee_bps"] = 0;
    return map;
}

ExactInt ZarnApprovedEconomicPolicy412::isqrt(const ExactInt &n)
{
    if (n < 0)
        throw EngineArgumentError(QStringLiteral("NEGATIVE_ISQRT_FORBIDDEN"));
    if (n < 2)
        return n;
    // The first mean lies at or above the root and later ones fall towards it; the first z that no
    // longer falls ends the loop. For n = 10, x goes 10, 5, 3, then z is 3 again and 3 is
    // returned.
    ExactInt x = n;
    ExactInt y = 1;
    for (;;) {
        const ExactInt z = (x + y) >> 1;
        if (z >= x)
            return x;
        y = n / z;
        x = z;
    }
}

} // namespace zarn
