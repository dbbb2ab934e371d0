#pragma once

#include <QString>

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// One price candle as the node reports it; no time, no order check.
struct ZarnOhlcvCandle {
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;

    // Nothing when a price is absent, null or not finite; throws
    // ZarnOhlcvFormatError when a price or the volume is present but no number.
    static std::optional<ZarnOhlcvCandle> fromJson(const nlohmann::ordered_json &map);
};

class ZarnOhlcvFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Summary figures over all fetched candles (labelled "24s" by the page).
struct ZarnMarket24hStats {
    std::optional<double> lastPrice;
    std::optional<double> changePercent;
    std::optional<double> high;
    std::optional<double> low;
    std::optional<double> volume;

    static ZarnMarket24hStats fromCandles(const std::vector<ZarnOhlcvCandle> &candles);
};

struct ZarnOhlcvFetchResult {
    std::vector<ZarnOhlcvCandle> candles;
    ZarnMarket24hStats stats;
    QString message; // Turkish source sentence
};

// Candles of one pair and timeframe from the own test node. No state, no cache;
// never fails: every error is a result with an empty list and its message.
class ZarnOhlcvService {
public:
    static constexpr int kLimit = 120;

    virtual ~ZarnOhlcvService() = default;
    virtual QCoro::Task<ZarnOhlcvFetchResult> fetchOhlcv(QString pair, QString timeframe) const;

    static QString statusFailureMessage();
    static QString shapeFailureMessage();
    static QString connectionFailureMessage();
    static QString noHistoryMessage();
    static QString successMessage(int count);
    // Reads the candles of a decoded reply (result 2 or 3 on failure).
    static ZarnOhlcvFetchResult readReply(const nlohmann::ordered_json &reply);
};

} // namespace zarn
