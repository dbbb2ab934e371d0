/*
 * Prices one swap over a fixed venue table and returns the usable quotes sorted by output. Bad
 * input is rejected before the loop; each venue is then worked out in US dollars, converted to
 * target units and reduced by slippage. A venue whose costs eat up the whole value is left out, so
 * the list can be shorter than the table.
 */
#include "markets/demo_dex_router.h"

#include <algorithm>
#include <cmath>

namespace zarn {

namespace {

struct Venue {
    const char16_t *name;
    double priceImpactPct;
    double feePct;
    double networkCostUsd;
};

constexpr Venue kVenues[] = {
    {u"ZARN X örnek havuz", 0.12, 0.08, 0.08},
    {u"DEX A örnek havuz", 0.07, 0.18, 1.2},
    {u"DEX B örnek havuz", 0.04, 0.25, 2.5},
};

constexpr double kOwnVenueFeePct = 0.08;
constexpr double kCrossChainCostUsd = 2.0;

bool positiveFinite(double v)
{
    return std::isfinite(v) && v > 0;
}

} // namespace

bool DemoDexRouter::validSlippage(double pct)
{
    return std::isfinite(pct) && pct >= 0.1 && pct <= 5;
}

std::vector<DemoDexQuote> DemoDexRouter::compare(const DemoAsset &from, const DemoAsset &to, double fromPriceUsd,
                                                 double amount, double routerCommissionPct, double slippagePct,
                                                 double toPriceUsd)
{
    std::vector<DemoDexQuote> quotes;
    if (from.id == to.id || !positiveFinite(amount) || !positiveFinite(fromPriceUsd) || !positiveFinite(toPriceUsd)
        || !validSlippage(slippagePct) || !std::isfinite(routerCommissionPct) || routerCommissionPct < 0
        || routerCommissionPct > 10)
        return quotes;
    const double value = amount * fromPriceUsd;
    // Two finite factors can still multiply to infinity or underflow to zero, so the product is
    // checked as well.
    if (!positiveFinite(value))
        return quotes;
    const bool sameChain = from.chainSymbol == to.chainSymbol;
    for (const Venue &venue : kVenues) {
        const double networkCost = venue.networkCostUsd + (sameChain ? 0.0 : kCrossChainCostUsd);
        // The name prefix picks the fee rule: the own venue pays no router commission, the others
        // add it. With a commission of 0.1, DEX A charges 0.18 + 0.1 = 0.28 %.
        const bool own = QString::fromUtf16(venue.name).startsWith(QLatin1String("ZARN X"));
        const double feePct = own ? kOwnVenueFeePct : venue.feePct + routerCommissionPct;
        // Own venue, same chain, value 1000: 0.08 % fee plus 0.12 % impact leaves 998, and the
        // 0.08 network cost makes it 997.92.
        const double net = (1 - (feePct + venue.priceImpactPct) / 100) * value - networkCost;
        if (!positiveFinite(net))
            continue;
        const double expectedOut = net / toPriceUsd;
        if (!std::isfinite(expectedOut))
            continue;
        const double minimumOut = expectedOut * (1 - slippagePct / 100);
        if (!positiveFinite(minimumOut))
            continue;
        quotes.push_back({expectedOut, minimumOut, venue.priceImpactPct, networkCost});
    }
    std::stable_sort(quotes.begin(), quotes.end(),
                     [](const DemoDexQuote &a, const DemoDexQuote &b) { return a.expectedOut > b.expectedOut; });
    return quotes;
}

} // namespace zarn
