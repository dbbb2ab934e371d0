/*
 * Turns closing prices into moving averages, RSI, MACD and Bollinger series in which slot i
 * belongs to input i. Each function creates its result with n empty slots and fills them from the
 * first index that has enough history, so a too short input comes back all empty. macd is three
 * passes through ema, and the Bollinger middle line is the result of sma.
 */
#include "markets/technical_indicators.h"

#include <cmath>

namespace zarn {

ZarnIndicatorSeries ZarnTechnicalIndicators::sma(const std::vector<double> &v, int p)
{
    const std::size_t n = v.size();
    ZarnIndicatorSeries out(n);
    if (p <= 0 || n < std::size_t(p))
        return out;
    // A running sum replaces re-adding p values per slot: for 1, 2, 3, 4 and p = 3 the sum at
    // index 3 is 10 - 1 = 9, giving 3.
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        s += v[i];
        if (i >= std::size_t(p))
            s -= v[i - std::size_t(p)];
        if (i + 1 >= std::size_t(p))
            out[i] = s / p;
    }
    return out;
}

ZarnIndicatorSeries ZarnTechnicalIndicators::ema(const std::vector<double> &v, int p)
{
    const std::size_t n = v.size();
    ZarnIndicatorSeries out(n);
    if (p <= 0 || n < std::size_t(p))
        return out;
    // The plain average of the first p values seeds the recursion at index p - 1. With p = 3, k is
    // 0.5, so 1, 2, 3, 4 gives 2 and then 3.
    double e = 0;
    for (std::size_t i = 0; i < std::size_t(p); ++i)
        e += v[i];
    e /= p;
    out[std::size_t(p) - 1] = e;
    const double k = 2.0 / (p + 1);
    for (std::size_t j = std::size_t(p); j < n; ++j) {
        e = k * (v[j] - e) + e;
        out[j] = e;
    }
    return out;
}

ZarnIndicatorSeries ZarnTechnicalIndicators::rsi(const std::vector<double> &v)
{
    constexpr std::size_t period = 14;
    const std::size_t n = v.size();
    ZarnIndicatorSeries out(n);
    if (n <= period)
        return out;
    double gains = 0, losses = 0;
    for (std::size_t i = 1; i <= period; ++i) {
        const double d = v[i] - v[i - 1];
        if (d >= 0)
            gains += d;
        else
            losses += -d;
    }
    double g = gains / period, l = losses / period;
    // Captures g and l by reference, so each call sees their latest values. Averages of 3 and 1
    // give 100 - 100 / 4 = 75; a zero loss average gives 100 without dividing.
    auto value = [&] { return l == 0 ? 100.0 : 100.0 - 100.0 / (g / l + 1); };
    out[period] = value();
    for (std::size_t i = period + 1; i < n; ++i) {
        const double d = v[i] - v[i - 1];
        const double gain = d > 0 ? d : 0;
        const double loss = d < 0 ? -d : 0;
        g = (g * 13 + gain) / 14;
        l = (l * 13 + loss) / 14;
        out[i] = value();
    }
    return out;
}

ZarnMacdSeries ZarnTechnicalIndicators::macd(const std::vector<double> &v)
{
    const std::size_t n = v.size();
    ZarnMacdSeries out{ZarnIndicatorSeries(n), ZarnIndicatorSeries(n), ZarnIndicatorSeries(n)};
    const ZarnIndicatorSeries a = ema(v, 12);
    const ZarnIndicatorSeries b = ema(v, 26);
    // ema takes no gaps, so the defined MACD values are packed here and positions leads back to
    // their slots. MACD starts at index 25, the signal at 33.
    std::vector<double> compact;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] && b[i]) {
            out.macd[i] = *a[i] - *b[i];
            compact.push_back(*out.macd[i]);
            positions.push_back(i);
        }
    }
    const ZarnIndicatorSeries s = ema(compact, 9);
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (!s[k])
            continue;
        const std::size_t i = positions[k];
        out.signal[i] = s[k];
        out.hist[i] = *out.macd[i] - *s[k];
    }
    return out;
}

ZarnBollingerSeries ZarnTechnicalIndicators::bollinger(const std::vector<double> &v)
{
    constexpr std::size_t period = 20;
    const std::size_t n = v.size();
    ZarnBollingerSeries out{ZarnIndicatorSeries(n), sma(v, int(period)), ZarnIndicatorSeries(n)};
    for (std::size_t i = period - 1; i < n; ++i) {
        const double c = *out.middle[i];
        double sum = 0;
        for (std::size_t j = i + 1 - period; j <= i; ++j)
            sum += (v[j] - c) * (v[j] - c);
        const double d = 2 * std::sqrt(sum / period);
        out.upper[i] = c + d;
        out.lower[i] = c - d;
    }
    return out;
}

} // namespace zarn
