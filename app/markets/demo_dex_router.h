#pragma once

#include "markets/demo_asset.h"

#include <vector>

namespace zarn {

// One venue's quote of a demo swap.
struct DemoDexQuote {
    double expectedOut = 0;  // in target units
    double minimumOut = 0;   // after slippage
    double priceImpactPct = 0;
    double networkCostUsd = 0;
};

// Compares one swap over three sample venues at demonstration prices.
class DemoDexRouter {
public:
    // Best first (ties keep the venue order); empty for any bad input.
    static std::vector<DemoDexQuote> compare(const DemoAsset &from, const DemoAsset &to, double fromPriceUsd,
                                             double amount, double routerCommissionPct, double slippagePct,
                                             double toPriceUsd);
    // Finite and within 0.1 to 5 %.
    static bool validSlippage(double pct);
};

} // namespace zarn
