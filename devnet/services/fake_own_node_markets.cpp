/*
 * Answers the market list, catalogue search and candle calls from rows that a test places in the
 * node's public members, which are only read here. Lists are cut to the requested page by one
 * shared helper, and a method of another family yields no value.
 */
#include "devnet/services/fake_own_node.h"

#include <algorithm>

namespace zarn::test {

namespace {

using Json = FakeOwnNode::Json;

QString textMember(const Json &params, const char *key)
{
    if (!params.is_object())
        return {};
    const Json v = params.value(key, Json());
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

int intMember(const Json &params, const char *key, int fallback)
{
    if (!params.is_object())
        return fallback;
    const Json v = params.value(key, Json());
    return v.is_number_integer() ? v.get<int>() : fallback;
}

// A negative offset counts as 0 and a negative limit gives an empty list. With 5 rows, offset 3
// and limit 25 the result is rows 3 and 4.
Json window(const std::vector<Json> &rows, int offset, int limit)
{
    Json list = Json::array();
    for (int i = std::max(0, offset); i < int(rows.size()) && int(list.size()) < std::max(0, limit); ++i)
        list.push_back(rows[std::size_t(i)]);
    return list;
}

} // namespace

std::optional<Json> FakeOwnNode::dispatchMarkets(const QString &method, const Json &params, Json &error)
{
    if (method == QLatin1String("zarn_getExchangeMarkets")) {
        Json result = Json::object();
        result["markets"] = window(exchangeMarkets, intMember(params, "offset", 0), intMember(params, "limit", 25));
        // The total counts the whole list and not the page, unless a test sets its own figure.
        result["total_count"] = exchangeTotalCount ? *exchangeTotalCount : Json(exchangeMarkets.size());
        return result;
    }
    if (method == QLatin1String("zarn_queryUnifiedCatalog")) {
        const QString purpose = textMember(params, "purpose");
        if (std::find(unifiedErrorPurposes.begin(), unifiedErrorPurposes.end(), purpose) != unifiedErrorPurposes.end()) {
            error = Json{{"code", -32010}, {"message", "purpose not served"}};
            return Json();
        }
        const QString query = textMember(params, "query").toLower();
        std::vector<Json> matching;
        for (const Json &row : unifiedCatalog) {
            const QString symbol = QString::fromStdString(row.value("symbol", std::string())).toLower();
            const QString name = QString::fromStdString(row.value("name", std::string())).toLower();
            // An empty query matches every row, and both sides are lower-cased before the
            // comparison.
            if (query.isEmpty() || symbol.contains(query) || name.contains(query))
                matching.push_back(row);
        }
        Json result = Json::object();
        // Paging comes after filtering, so the offset counts matching rows and not catalogue rows.
        result["items"] = window(matching, intMember(params, "offset", 0), intMember(params, "limit", 50));
        return result;
    }
    if (method == QLatin1String("zarn_getMarketOhlcv")) {
        const auto it = ohlcvCandles.find({textMember(params, "pair"), textMember(params, "timeframe")});
        Json result = Json::object();
        // An unknown pair or timeframe is answered with an empty list, not with an error.
        result["candles"] = it == ohlcvCandles.end() ? Json::array() : it->second;
        return result;
    }
    return std::nullopt;
}

} // namespace zarn::test
