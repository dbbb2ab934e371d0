/*
 * Fetches price candles for a pair and timeframe and turns the node's reply into candles, summary
 * figures and a message. fetchOhlcv() sorts out transport and status failures, then readReply()
 * checks the shape, parses each element through ZarnOhlcvCandle::fromJson() and derives the
 * figures from the accepted candles. Failures travel as a result with no candles and a message, so
 * callers need no exception handling for them.
 */
#include "markets/ohlcv_service.h"

#include "markets/node_market_call.h"

#include <cmath>

namespace zarn {

namespace {

using Json = nlohmann::ordered_json;

// Absent or null: nothing; a number: its value; anything else throws.
std::optional<double> member(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    // A quoted number such as "1.5" counts as a wrong type and throws.
    if (!it->is_number())
        throw ZarnOhlcvFormatError(std::string("candle member is no number: ") + key);
    return it->get<double>();
}

ZarnOhlcvFetchResult failure(QString message) { return ZarnOhlcvFetchResult{{}, {}, std::move(message)}; }

} // namespace

std::optional<ZarnOhlcvCandle> ZarnOhlcvCandle::fromJson(const Json &map)
{
    const auto open = member(map, "open");
    const auto high = member(map, "high");
    const auto low = member(map, "low");
    const auto close = member(map, "close");
    // Read before the prices are checked, so a volume of the wrong type throws even when a price
    // is missing.
    const auto volume = member(map, "volume");
    for (const auto &p : {open, high, low, close})
        if (!p || !std::isfinite(*p))
            return std::nullopt;
    // A missing, negative or non-finite volume becomes 0 and the candle stays; the prices get no
    // such substitute.
    const double v = volume && std::isfinite(*volume) && *volume >= 0 ? *volume : 0.0;
    return ZarnOhlcvCandle{*open, *high, *low, *close, v};
}

ZarnMarket24hStats ZarnMarket24hStats::fromCandles(const std::vector<ZarnOhlcvCandle> &candles)
{
    ZarnMarket24hStats s;
    // No candles leaves all the figures unset, which differs from a real 0.
    if (candles.empty())
        return s;
    const ZarnOhlcvCandle &first = candles.front();
    s.lastPrice = candles.back().close;
    // Runs from the first open to the last close in the order received, as nothing is sorted here:
    // 100 to 110 gives 10. A first open of 0 or below gives 0 instead of a division.
    s.changePercent = first.open > 0 ? (candles.back().close - first.open) / first.open * 100 : 0.0;
    double high = first.high, low = first.low, volume = 0;
    for (const ZarnOhlcvCandle &c : candles) {
        high = std::max(high, c.high);
        low = std::min(low, c.low);
        volume += c.volume;
    }
    s.high = high;
    s.low = low;
    s.volume = volume;
    return s;
}

QString ZarnOhlcvService::statusFailureMessage()
{
    return QString::fromUtf8("OHLCV servisi çevrimdışı. Sahte mum, fiyat veya hacim üretilmez.");
}
QString ZarnOhlcvService::shapeFailureMessage()
{
    return QString::fromUtf8("OHLCV verisi alınamadı. Sahte mum veya hacim gösterilmez.");
}
QString ZarnOhlcvService::connectionFailureMessage()
{
    return QString::fromUtf8("RPC bağlantısı yok (Çevrimdışı Testnet). Sahte mum, fiyat veya hacim üretilmez.");
}
QString ZarnOhlcvService::noHistoryMessage()
{
    return QString::fromUtf8("Bu parite ve zaman aralığında henüz doğrulanmış işlem geçmişi yok.");
}
QString ZarnOhlcvService::successMessage(int count)
{
    return QString::fromUtf8("Test düğümünden doğrulanmış OHLCV verisi ({0} mum).").replace(QStringLiteral("{0}"), QString::number(count));
}

ZarnOhlcvFetchResult ZarnOhlcvService::readReply(const Json &reply)
{
    // Must come before the object test, since a discarded value is no object and would otherwise
    // get the shape message.
    if (reply.is_discarded())
        return failure(connectionFailureMessage());
    if (!reply.is_object())
        return failure(shapeFailureMessage());
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object())
        return failure(shapeFailureMessage());
    ZarnOhlcvFetchResult out;
    try {
        const auto candles = result->find("candles");
        // An absent or non-array "candles" is not a failure: the list stays empty and the
        // no-history message follows.
        if (candles != result->end() && candles->is_array()) {
            for (const Json &element : *candles) {
                if (!element.is_object())
                    continue;
                // A candle with a missing price is skipped alone, while a member of the wrong type
                // throws and drops the whole list, including candles already read.
                if (auto candle = ZarnOhlcvCandle::fromJson(element))
                    out.candles.push_back(*candle);
            }
        }
    } catch (const ZarnOhlcvFormatError &) {
        return failure(connectionFailureMessage());
    }
    // Uses only the accepted candles, so skipped elements affect neither the figures nor the count
    // in the message.
    out.stats = ZarnMarket24hStats::fromCandles(out.candles);
    out.message = out.candles.empty() ? noHistoryMessage() : successMessage(int(out.candles.size()));
    return out;
}

QCoro::Task<ZarnOhlcvFetchResult> ZarnOhlcvService::fetchOhlcv(QString pair, QString timeframe) const
{
    Json params = Json::object();
    params["pair"] = pair.toStdString();
    params["timeframe"] = timeframe.toStdString();
    params["limit"] = kLimit;
    try {
        auto exchanging = ZarnNodeMarketCall::exchange(QStringLiteral("zarn_getMarketOhlcv"), std::move(params));
        const ZarnNodeMarketCall::Exchange reply = co_await std::move(exchanging);
        if (!reply.answered)
            co_return failure(connectionFailureMessage());
        if (reply.status != 200)
            co_return failure(statusFailureMessage());
        co_return readReply(reply.body);
    } catch (...) {
        // Catches whatever building the request, awaiting it or reading the reply may throw, so
        // the awaiting caller still gets a result.
        co_return failure(connectionFailureMessage());
    }
}

} // namespace zarn
