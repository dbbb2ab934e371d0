#pragma once

#include <optional>
#include <vector>

namespace zarn {

using ZarnIndicatorSeries = std::vector<std::optional<double>>;

struct ZarnMacdSeries {
    ZarnIndicatorSeries hist;
    ZarnIndicatorSeries macd;
    ZarnIndicatorSeries signal;
};

struct ZarnBollingerSeries {
    ZarnIndicatorSeries lower;
    ZarnIndicatorSeries middle;
    ZarnIndicatorSeries upper;
};

// Chart overlays over closing prices, oldest first. Every series has the input's
// length; positions inside an indicator's warm-up hold no value.
class ZarnTechnicalIndicators {
public:
    static ZarnIndicatorSeries sma(const std::vector<double> &values, int period);
    static ZarnIndicatorSeries ema(const std::vector<double> &values, int period);
    static ZarnIndicatorSeries rsi(const std::vector<double> &values);
    static ZarnMacdSeries macd(const std::vector<double> &values);
    static ZarnBollingerSeries bollinger(const std::vector<double> &values);
};

} // namespace zarn
