/*
 * Checks trading logic that needs no network: which token pairs may form a pool, how a planner
 * indexes pools by pair and by neighbouring token, and how a demo router prices and ranks venues.
 * There is no fixture, so each test builds its own input. The planner starts from the pools of a
 * shared engine and then registers more. Router quotes are plain arithmetic on value, percentages
 * and fixed costs, so the expected figures can be worked out by hand.
 */
#include "markets/demo_dex_router.h"
#include "markets/engine_errors.h"
#include "markets/smart_route_planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zarn;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(PoolPolicy, OwnCoinOnlyWithBtcOrUsdt)
{
    struct Case {
        const char *a, *b;
        bool allowed;
    };
    // Symbols are compared exactly as written. Lower-case "zarn" does not trigger the own-coin
    // rule, so it may pair with ETH, while "btc" does not count as BTC. Two equal symbols are
    // refused even for USDT.
    const Case cases[] = {{"ZARN", "USDT", true}, {"BTC", "ZARN", true},   {"ZARN", "ETH", false},
                          {"ETH", "SOL", true},   {"USDT", "USDT", false}, {"zarn", "ETH", true},
                          {"ZARN", "ZARN", false}, {"ZARN", "btc", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b);
        EXPECT_EQ(ZarnPoolPolicy::isAllowed(s(c.a), s(c.b)), c.allowed);
    }
}

TEST(RoutePlanner, IndexesPairsOnceAndKeepsThemForAKnownId)
{
    ZarnSmartRoutePlanner planner(ZarnDexAmmEngine412::shared().pools().values());
    EXPECT_EQ(planner.pairIndex().at(s("ZARN:USDT")), QStringList{s("ZARN-USDT")});
    EXPECT_EQ(planner.pairIndex().at(s("BTC:ZARN")), QStringList{s("ZARN-BTC")});
    EXPECT_EQ(planner.adjacency().at(s("ZARN")), (QSet<QString>{s("USDT"), s("BTC")}));

    // Given as usdt/zarn in lower case, the pool is still found under ZARN:USDT, so neither case
    // nor token order matters for the lookup. Pools sharing a pair are listed in order of
    // registration.
    planner.registerPool(ZarnAmmPoolState412(s("second"), s("usdt"), s("zarn"), 5, 5));
    EXPECT_EQ(planner.pairIndex().at(s("ZARN:USDT")), (QStringList{s("ZARN-USDT"), s("second")}));

    // A known id is replaced, its index entries stay.
    planner.registerPool(ZarnAmmPoolState412(s("second"), s("ETH"), s("SOL"), 7, 7));
    EXPECT_EQ(planner.poolsById().at(s("second")).tokenA(), s("ETH"));
    EXPECT_EQ(planner.pairIndex().count(s("ETH:SOL")), 0u);
    EXPECT_EQ(planner.adjacency().count(s("ETH")), 0u);

    // Tokens that differ only in case count as the same token. Ids and symbols must not be empty,
    // and both reserves must be above zero.
    const ZarnAmmPoolState412 refused[] = {
        ZarnAmmPoolState412(s("x"), s("abc"), s("ABC"), 1, 1), ZarnAmmPoolState412(s(""), s("A"), s("B"), 1, 1),
        ZarnAmmPoolState412(s("x"), s(""), s("B"), 1, 1),      ZarnAmmPoolState412(s("x"), s("A"), s("B"), 0, 1),
        ZarnAmmPoolState412(s("x"), s("A"), s("B"), 1, -1),
    };
    for (const auto &pool : refused) {
        SCOPED_TRACE((pool.poolId() + QLatin1Char(' ') + pool.tokenA()).toStdString());
        try {
            planner.registerPool(pool);
            ADD_FAILURE() << "accepted";
        } catch (const EngineArgumentError &e) {
            EXPECT_EQ(e.message(), s("INVALID_POOL_FOR_SMART_ROUTING"));
        }
    }
    // Two pools from the engine plus "second"; the refused ones left nothing behind.
    EXPECT_EQ(planner.poolsById().size(), 3u);
}

TEST(DemoRouter, SlippageBounds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Both limits, 0.1 and 5, are themselves valid. NaN compares false with everything, so it has
    // to fail the range test rather than slip past it.
    const std::pair<double, bool> cases[] = {{0.1, true},   {5, true},   {0.5, true}, {0.09, false},
                                             {5.01, false}, {nan, false}, {inf, false}, {-1, false}};
    for (const auto &[pct, valid] : cases)
        EXPECT_EQ(DemoDexRouter::validSlippage(pct), valid) << pct;
}

TEST(DemoRouter, OwnVenueFirstAndCrossChainCostsMore)
{
    const DemoAsset &usdtEth = assetById(s("eip155:1/usdt"));
    const DemoAsset &eth = assetById(s("eip155:1/native"));
    const DemoAsset &sol = assetById(s("solana:mainnet/native"));

    const auto same = DemoDexRouter::compare(usdtEth, eth, 1, 100, 0.08, 0.5, 1);
    ASSERT_EQ(same.size(), 3u);
    // The own venue loses 0.20 percent and 0.08 of network cost on a value of 100, giving 99.72.
    // The minimum takes the 0.5 percent slippage off that: 99.72 times 0.995 is 99.2214.
    EXPECT_NEAR(same[0].expectedOut, 99.72, 1e-9);
    EXPECT_NEAR(same[0].minimumOut, 99.2214, 1e-9);
    EXPECT_DOUBLE_EQ(same[0].priceImpactPct, 0.12);
    EXPECT_DOUBLE_EQ(same[0].networkCostUsd, 0.08);
    // Here the loss is 0.25 percent plus the 0.08 commission, then 1.2 of network cost: 100 - 0.33
    // - 1.2 is 98.47.
    EXPECT_NEAR(same[1].expectedOut, 98.47, 1e-9);
    EXPECT_NEAR(same[2].expectedOut, 97.13, 1e-9);
    EXPECT_DOUBLE_EQ(same[2].networkCostUsd, 2.5);

    const auto cross = DemoDexRouter::compare(usdtEth, sol, 1, 100, 0.08, 0.5, 1);
    ASSERT_EQ(cross.size(), 3u);
    // Crossing chains adds 2 to the network cost, so 99.72 becomes 97.72 and the second venue's
    // 1.2 becomes 3.2.
    EXPECT_NEAR(cross[0].expectedOut, 97.72, 1e-9);
    EXPECT_DOUBLE_EQ(cross[1].networkCostUsd, 3.2);

    // The commission only loads the other venues: a high one moves them behind.
    const auto loaded = DemoDexRouter::compare(usdtEth, eth, 1, 100, 10, 0.5, 1);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_NEAR(loaded[0].expectedOut, 99.72, 1e-9);
    // 100 - 10.25 - 1.2 is 88.55, while the own venue keeps its 99.72.
    EXPECT_NEAR(loaded[1].expectedOut, (1 - 10.25 / 100) * 100 - 1.2, 1e-9);
}

TEST(DemoRouter, BadInputGivesNoQuote)
{
    const DemoAsset &zarn = assetById(s("zarn:native"));
    const DemoAsset &btc = assetById(s("bitcoin:native"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *what;
        const DemoAsset &to;
        double fromPrice, amount, commission, slippage, toPrice;
    };
    // Apart from the asset pair, each row spoils one input and expects an empty list, not an
    // exception. In the overflow row both factors are finite, but their product is infinite, so
    // the value is checked as well as its parts.
    const Case cases[] = {
        {"same asset", zarn, 1, 100, 0.08, 0.5, 1},    {"zero amount", btc, 1, 0, 0.08, 0.5, 1},
        {"nan amount", btc, 1, nan, 0.08, 0.5, 1},     {"zero price", btc, 0, 100, 0.08, 0.5, 1},
        {"inf target price", btc, 1, 100, 0.08, 0.5, inf}, {"slippage", btc, 1, 100, 0.08, 5.5, 1},
        {"commission above 10", btc, 1, 100, 10.01, 0.5, 1}, {"negative commission", btc, 1, 100, -0.01, 0.5, 1},
        {"value overflows", btc, 1e200, 1e200, 0.08, 0.5, 1}, {"below every cost", btc, 1, 0.01, 0.08, 0.5, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(DemoDexRouter::compare(zarn, c.to, c.fromPrice, c.amount, c.commission, c.slippage, c.toPrice).empty());
    }
    // Only the venues whose cost the value covers remain.
    const auto some = DemoDexRouter::compare(zarn, btc, 1, 3.5, 0.08, 0.5, 1);
    // Across chains the venues cost 2.08, 3.2 and 4.5, so a value of 3.5 covers the first two and
    // the third drops out.
    ASSERT_EQ(some.size(), 2u);
    EXPECT_DOUBLE_EQ(some[0].networkCostUsd, 2.08);
}

} // namespace
