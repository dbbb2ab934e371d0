#pragma once

#include "markets/exact_integer.h"

#include <nlohmann/json.hpp>

namespace zarn {

// The fixed economic rules of the own pools: a 0.08 % swap fee on the gross amount,
// rounded down, and a first liquidity that locks 1000 LP units for good. No operation
// changes a fee.
class ZarnApprovedEconomicPolicy412 {
public:
    static constexpr int kPermanentlyLockedLp = 1000;
    static constexpr const char *kLockSink = "0x0000000000000000000000000000000000000000";

    struct InitialLiquidity {
        ExactInt totalLp;
        ExactInt providerLp;
    };

    // {"gross_atoms", "fee", "principal", "fee_basis": "GROSS", "fee_rounding": "FLOOR",
    //  "fee_change_authority": "NONE"}; EngineArgumentError "GROSS_ATOMS_POSITIVE_REQUIRED"
    // or "PRINCIPAL_NON_POSITIVE". Integers beyond 64 bits are written as decimal text.
    static nlohmann::ordered_json calculateGrossFloorSwapFee(const ExactInt &grossAtoms);

    // {"total_lp", "permanently_locked_lp", "lock_sink", "locked_lp_withdrawable",
    //  "provider_lp", "lp_add_fee_bps", "lp_remove_fee_bps"}.
    static nlohmann::ordered_json mintInitialLiquidity(const ExactInt &reserveA, const ExactInt &reserveB);
    // The same rule as exact integers: EngineArgumentError "RESERVES_POSITIVE_REQUIRED",
    // EngineStateError "INITIAL_LP_BELOW_MINIMUM_LOCK_1000".
    static InitialLiquidity initialLiquidity(const ExactInt &reserveA, const ExactInt &reserveB);

    // floor(sqrt(n)) by Newton's method; EngineArgumentError "NEGATIVE_ISQRT_FORBIDDEN".
    static ExactInt isqrt(const ExactInt &n);
};

} // namespace zarn
