/*
 * Checks the moving averages, RSI, MACD and Bollinger bands on short made-up price lists whose
 * results can be worked out by hand. An output series holds one optional per input price, so a
 * test can ask both where the values begin and what they are. Straight ramps serve the warm-up
 * counts, and a few hand-built lists serve the exact numbers.
 */
#include "markets/technical_indicators.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarn;

namespace {

using Series = ZarnIndicatorSeries;

// -1 stands for a series without any value, which the MACD table uses as the expected index for
// too few prices.
int firstDefined(const Series &s)
{
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i])
            return int(i);
    return -1;
}

int definedCount(const Series &s)
{
    int n = 0;
    for (const auto &v : s)
        n += v.has_value();
    return n;
}

void expectSeries(const Series &actual, const Series &expected)
{
    // Stops this helper before the loop could index past the end of a shorter result.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(actual[i].has_value(), expected[i].has_value());
        if (expected[i]) {
            EXPECT_NEAR(*actual[i], *expected[i], 1e-12);
        }
    }
}

std::vector<double> ramp(int n, double step = 1)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(100 + i * step);
    return v;
}

TEST(TechnicalIndicators, MovingAverages)
{
    expectSeries(ZarnTechnicalIndicators::sma({1, 2, 3, 4}, 2), {std::nullopt, 1.5, 2.5, 3.5});
    // With a seed of (1 + 2) / 2 = 1.5 and a weight of 2/3, the next value is 1.5 + (3 - 1.5) *
    // 2/3 = 2.5, so on this straight line the EMA equals the SMA.
    expectSeries(ZarnTechnicalIndicators::ema({1, 2, 3, 4}, 2), {std::nullopt, 1.5, 2.5, 3.5});
    for (int period : {0, -1, 5}) {
        SCOPED_TRACE(period);
        const Series s = ZarnTechnicalIndicators::sma({1, 2, 3, 4}, period);
        EXPECT_EQ(s.size(), 4u);
        EXPECT_EQ(definedCount(s), 0);
        EXPECT_EQ(definedCount(ZarnTechnicalIndicators::ema({1, 2, 3, 4}, period)), 0);
    }
}

TEST(TechnicalIndicators, RsiWarmUpAndExtremes)
{
    // 14 prices hold just 13 changes, one short of the 14 that the first RSI needs.
    EXPECT_EQ(definedCount(ZarnTechnicalIndicators::rsi(ramp(14))), 0);
    const Series fifteen = ZarnTechnicalIndicators::rsi(ramp(15));
    EXPECT_EQ(definedCount(fifteen), 1);
    EXPECT_EQ(firstDefined(fifteen), 14);
    struct Case {
        const char *name;
        std::vector<double> values;
        double expected;
    };
    for (const Case &c : std::vector<Case>{{"rising", ramp(40), 100}, {"constant", ramp(40, 0), 100}, {"falling", ramp(40, -1), 0}}) {
        SCOPED_TRACE(c.name);
        for (const auto &v : ZarnTechnicalIndicators::rsi(c.values))
            if (v) {
                EXPECT_DOUBLE_EQ(*v, c.expected);
            }
    }
    // Wilder smoothing after the seed: one fall after 14 rises of 1.
    std::vector<double> v = ramp(15);
    v.push_back(v.back() - 14);
    const Series s = ZarnTechnicalIndicators::rsi(v);
    // The seed averages are gain 1 and loss 0; the fall of 14 turns them into (13 * 1 + 0) / 14
    // and (13 * 0 + 14) / 14 = 1.
    const double g = 13.0 / 14, l = 1.0;
    EXPECT_NEAR(*s[15], 100 - 100 / (g / l + 1), 1e-12);
}

TEST(TechnicalIndicators, MacdAndBollingerWarmUps)
{
    struct Case {
        int n;
        int macdFirst, signalFirst;
    };
    // MACD starts with the 26th price, at index 25. The signal needs nine MACD values, 25 to 33,
    // so it takes 34 prices.
    for (const Case &c : std::vector<Case>{{25, -1, -1}, {26, 25, -1}, {34, 25, 33}, {120, 25, 33}}) {
        SCOPED_TRACE(c.n);
        const auto m = ZarnTechnicalIndicators::macd(ramp(c.n, 0.7));
        EXPECT_EQ(m.macd.size(), std::size_t(c.n));
        EXPECT_EQ(m.signal.size(), std::size_t(c.n));
        EXPECT_EQ(m.hist.size(), std::size_t(c.n));
        EXPECT_EQ(firstDefined(m.macd), c.macdFirst);
        EXPECT_EQ(firstDefined(m.signal), c.signalFirst);
        EXPECT_EQ(firstDefined(m.hist), c.signalFirst);
        if (c.signalFirst >= 0) {
            EXPECT_NEAR(*m.hist[std::size_t(c.signalFirst)], *m.macd[std::size_t(c.signalFirst)] - *m.signal[std::size_t(c.signalFirst)], 1e-12);
        }
    }
    const auto flat = ZarnTechnicalIndicators::bollinger(ramp(30, 0));
    EXPECT_EQ(firstDefined(flat.upper), 19);
    for (std::size_t i = 19; i < 30; ++i) {
        EXPECT_EQ(*flat.upper[i], *flat.middle[i]);
        EXPECT_EQ(*flat.lower[i], *flat.middle[i]);
    }
    EXPECT_EQ(definedCount(ZarnTechnicalIndicators::bollinger(ramp(19)).upper), 0);
    // Population deviation of 1..20 around 10.5 is sqrt(33.25).
    std::vector<double> oneToTwenty;
    for (int i = 1; i <= 20; ++i)
        oneToTwenty.push_back(i);
    const auto b = ZarnTechnicalIndicators::bollinger(oneToTwenty);
    // Dividing by 19 instead of 20 would give sqrt(35) and fail here.
    EXPECT_NEAR(*b.upper[19], 10.5 + 2 * std::sqrt(33.25), 1e-12);
    EXPECT_NEAR(*b.lower[19], 10.5 - 2 * std::sqrt(33.25), 1e-12);
}

} // namespace
