/*
 * Builds one page of the exchange list by merging three sources keyed by symbol: fixed core rows,
 * then locally listed tokens, then the markets reported by the node. A listed token never
 * displaces a core row, while a node row replaces whichever row has its symbol. The node's reply
 * is parsed separately from the request, and a missing or unusable reply leaves the first two
 * sources as the fallback list. Search filtering, the total count and the cut to the page size
 * come after the merge.
 */
#include "markets/exchange_market_service.h"

#include "frame/l10n/search_fold.h"
#include "frame/l10n/zarn_tr.h"
#include "markets/dynamic_token_listing_service.h"
#include "markets/node_market_call.h"

#include <cmath>
#include <map>

namespace zarn {

namespace {

using Json = nlohmann::ordered_json;

ZarnMarketAsset core(const char *symbol, const char *name, const char *pair, const char *network, bool trading)
{
    return ZarnMarketAsset{QString::fromUtf8(symbol), QString::fromUtf8(name), QString::fromUtf8(pair),
                           QString::fromUtf8(network), std::nullopt, std::nullopt, false, trading};
}

std::vector<ZarnMarketAsset> buildCore()
{
    std::vector<ZarnMarketAsset> rows;
    rows.push_back(core("ZARN", "ZARN Coin", "ZARN/USDT", "ZARN Testnet", true));
    rows.push_back(core("BTC", "Bitcoin", "BTC/USDT", "ZARN Testnet Havuzu", true));
    rows.push_back(core("ETH", "Ethereum", "ETH/USDT", "Ethereum (Harici Ağ)", false));
    rows.push_back(core("BNB", "BNB", "BNB/USDT", "BNB Smart Chain (Harici Ağ)", false));
    rows.push_back(core("SOL", "Solana", "SOL/USDT", "Solana (Harici Ağ)", false));
    rows.push_back(core("TRX", "TRON", "TRX/USDT", "TRON (Harici Ağ)", false));
    rows.push_back(core("XRP", "XRP", "XRP/USDT", "XRP Ledger (Harici Ağ)", false));
    rows.push_back(core("ADA", "Cardano", "ADA/USDT", "Cardano (Harici Ağ)", false));
    rows.push_back(core("DOGE", "Dogecoin", "DOGE/USDT", "Dogecoin (Harici Ağ)", false));
    rows.push_back(core("AVAX", "Avalanche", "AVAX/USDT", "Avalanche (Harici Ağ)", false));
    rows.push_back(core("TON", "Toncoin", "TON/USDT", "TON (Harici Ağ)", false));
    rows.push_back(core("LTC", "Litecoin", "LTC/USDT", "Litecoin (Harici Ağ)", false));
    rows.push_back(core("USDT", "Tether USD", "USDT/ZARN", "ZARN Testnet Havuzu", true));
    return rows;
}

// Gives a display text for whatever JSON type arrives: strings lose their quotes, null becomes the
// word "null", and other values appear as their JSON dump, so a number 5 reads "5".
QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return QStringLiteral("null");
    return QString::fromStdString(value.dump());
}

// Present and a number, present and not a number (unusable), or absent.
enum class NumberRead { absent, number, malformed };
// Writes out only when it returns number, so the caller's initial value survives an absent or
// malformed member.
NumberRead readNumber(const Json &object, const char *key, double &out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return NumberRead::absent;
    if (!it->is_number())
        return NumberRead::malformed;
    out = it->get<double>();
    return NumberRead::number;
}

// Integer counterpart of readNumber with the same three outcomes; whatever jsonTruncatedInt64
// cannot turn into a value counts as malformed.
NumberRead readInteger(const Json &object, const char *key, qint64 &out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return NumberRead::absent;
    const auto value = jsonTruncatedInt64(*it);
    if (!value)
        return NumberRead::malformed;
    out = *value;
    return NumberRead::number;
}

QCoro::Task<std::optional<Json>> askNode(int limit, QString query)
{
    Json params = Json::object();
    params["query"] = query.toStdString();
    params["offset"] = 0;
    params["limit"] = limit;
    auto call = ZarnNodeMarketCall::callNodeRpc(QStringLiteral("zarn_getExchangeMarkets"), std::move(params));
    co_return co_await std::move(call);
}

} // namespace

// The rows are built on the first call and shared afterwards; callers that want to change them
// must copy, as loadMarkets does.
const std::vector<ZarnMarketAsset> &zarnCoreMarketAssets()
{
    static const std::vector<ZarnMarketAsset> rows = buildCore();
    return rows;
}

QString zarnUsdPriceText(std::optional<double> price)
{
    // Absent, NaN, infinite, zero and negative prices all count as no price.
    if (!price || !std::isfinite(*price) || *price <= 0)
        return zarnTr(QString::fromUtf8("Fiyat mevcut değil"));
    // Smaller prices get more decimals so that they keep visible digits: 1234.5 gives "$1234.50",
    // 2.5 gives "$2.5000" and 0.0123 gives "$0.012300".
    const int decimals = *price >= 1000 ? 2 : (*price >= 1 ? 4 : 6);
    return QLatin1Char('$') + QString::number(*price, 'f', decimals);
}

QString ZarnMarketAsset::priceDisplay() const { return zarnUsdPriceText(priceUsd); }

QString ZarnMarketAsset::changeDisplay() const
{
    // A change is shown only when there were trades, so a reported percentage is ignored for a
    // market whose trade count is zero.
    if (!hasTrades || !change24hPercent || !std::isfinite(*change24hPercent))
        return QString::fromUtf8("Henüz işlem yok");
    // Only the plus sign is added here, because the number brings its own minus after the percent
    // sign: 2.5 gives "+%2.50" and -1.25 gives "%-1.25".
    const QString sign = *change24hPercent >= 0 ? QStringLiteral("+") : QString();
    return sign + QLatin1Char('%') + QString::number(*change24hPercent, 'f', 2);
}

std::optional<ZarnExchangeMarketService::NodeMarkets> ZarnExchangeMarketService::readNodeMarkets(const Json &reply)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object())
        return std::nullopt;
    NodeMarkets out;
    // An absent total_count is acceptable and leaves the hint at 0; only a malformed one rejects
    // the reply.
    if (readInteger(*result, "total_count", out.totalHint) == NumberRead::malformed)
        return std::nullopt;
    const auto markets = result->find("markets");
    // A result without a markets array still counts as an answer, so the caller reports online
    // although no rows came from the node.
    if (markets == result->end() || !markets->is_array())
        return out;
    for (const Json &m : *markets) {
        if (!m.is_object())
            continue;
        ZarnMarketAsset row;
        double price = 0, change = 0;
        qint64 trades = 0;
        const NumberRead priceRead = readNumber(m, "price", price);
        const NumberRead changeRead = readNumber(m, "change_24h_percent", change);
        const NumberRead tradesRead = readInteger(m, "trade_count", trades);
        // One malformed number discards the whole reply, including rows already read. By contrast,
        // an entry that is not an object or has no symbol is merely skipped. This check runs
        // before the symbol is looked at, so a nameless entry can also reject the reply.
        if (priceRead == NumberRead::malformed || changeRead == NumberRead::malformed
            || tradesRead == NumberRead::malformed)
            return std::nullopt;
        const auto symbolIt = m.find("symbol");
        // "base" stands in only when "symbol" is absent or null; an empty symbol string does not
        // fall back and drops the row.
        const bool useBase = symbolIt == m.end() || symbolIt->is_null();
        const auto baseIt = m.find("base");
        QString symbol;
        if (!useBase)
            symbol = textOf(*symbolIt);
        else if (baseIt != m.end())
            symbol = textOf(*baseIt);
        // The merge looks symbols up in upper case, so this must match the form used for the core
        // rows and listed tokens.
        symbol = symbol.trimmed().toUpper();
        if (symbol.isEmpty())
            continue;
        row.symbol = symbol;
        row.name = m.contains("name") ? textOf(m["name"]) : symbol;
        row.pair = m.contains("pair") ? textOf(m["pair"]) : symbol + QStringLiteral("/USDT");
        row.network = m.contains("network") ? textOf(m["network"]) : QStringLiteral("ZARN Testnet");
        // The optional stays empty when the member was absent, which keeps "no price" distinct
        // from a reported 0.
        if (priceRead == NumberRead::number)
            row.priceUsd = price;
        if (changeRead == NumberRead::number)
            row.change24hPercent = change;
        row.hasTrades = trades > 0;
        const auto ts = m.find("trading_supported");
        // These three symbols count as tradable whatever the node says; others need an explicit
        // boolean true, so a 1 or "true" does not qualify.
        row.tradingSupported = (ts != m.end() && ts->is_boolean() && ts->get<bool>()) || symbol == QLatin1String("ZARN")
            || symbol == QLatin1String("BTC") || symbol == QLatin1String("USDT");
        out.assets.push_back(std::move(row));
    }
    return out;
}

QCoro::Task<std::optional<ZarnExchangeMarketService::NodeMarkets>> ZarnExchangeMarketService::fetchFromNodeRpc(int limit,
                                                                                                               QString query)
{
    auto asking = askNode(limit, query);
    const std::optional<Json> reply = co_await std::move(asking);
    if (!reply)
        co_return std::nullopt;
    co_return readNodeMarkets(*reply);
}

QCoro::Task<ZarnExchangeMarketPageResult> ZarnExchangeMarketService::loadMarkets(int limit, QString query) const
{
    // A copy, since node rows overwrite entries in it.
    std::vector<ZarnMarketAsset> rows = zarnCoreMarketAssets();
    // Maps each symbol to its index in rows. It has to be updated with every append, or a later
    // source would add the same symbol twice.
    std::map<QString, std::size_t> position;
    for (std::size_t i = 0; i < rows.size(); ++i)
        position[rows[i].symbol] = i;
    for (const ZarnListedToken &token : ZarnDynamicTokenListingService::shared().listedTokens()) {
        const QString s = token.symbol.toUpper();
        if (position.count(s))
            continue;
        // The size before the append is the index the new row will get.
        position[s] = rows.size();
        rows.push_back(ZarnMarketAsset{s, token.name, s + QStringLiteral("/USDT"), QStringLiteral("ZARN Testnet Token"),
                                       std::nullopt, std::nullopt, false, true});
    }

    auto fetching = fetchFromNodeRpc(limit, query);
    const std::optional<NodeMarkets> node = co_await std::move(fetching);
    if (node) {
        for (const ZarnMarketAsset &row : node->assets) {
            if (auto it = position.find(row.symbol); it != position.end()) {
                // The whole row is replaced, not merged field by field, yet it keeps its place in
                // the list. Fields the node left out therefore take the parser's defaults rather
                // than the core row's texts.
                rows[it->second] = row;
            } else {
                position[row.symbol] = rows.size();
                rows.push_back(row);
            }
        }
    }

    // The node received the query too, but core and listed rows did not pass through it, so the
    // filter is applied to the merged list. A blank query keeps every row.
    const QString q = zarnSearchFold(query.trimmed());
    std::vector<ZarnMarketAsset> matching;
    for (const ZarnMarketAsset &row : rows) {
        if (q.isEmpty() || zarnSearchContains(row.symbol, q) || zarnSearchContains(row.name, q) || zarnSearchContains(row.pair, q))
            matching.push_back(row);
    }

    ZarnExchangeMarketPageResult result;
    const qint64 hint = node ? node->totalHint : 0;
    // The larger of the node's hint and the local match count wins, capped to fit an int. A
    // negative or too small hint therefore cannot push the total below the rows at hand.
    result.totalCount = int(std::min<qint64>(std::max<qint64>(hint, qint64(matching.size())), INT32_MAX));
    if (limit > 0)
        result.assets.assign(matching.begin(), matching.begin() + std::min<std::size_t>(std::size_t(limit), matching.size()));
    // With limit 20, 13 matching rows and a hint of 50, the page holds 13 rows, the total is 50
    // and hasMore is true. A limit of zero or less gives an empty page, with hasMore true if
    // anything matched.
    result.hasMore = qint64(result.assets.size()) < result.totalCount;
    result.loadState = node ? ZarnMarketLoadState::online : ZarnMarketLoadState::offlineFallback;
    result.statusLine = zarnFill(statusSentence(result.loadState), {QString::number(result.totalCount)});
    co_return result;
}

QString ZarnExchangeMarketService::statusSentence(ZarnMarketLoadState state)
{
    return state == ZarnMarketLoadState::online ? QString::fromUtf8("Piyasa verileri güncel · {0} kayıtlı varlık")
                                                : QString::fromUtf8("Piyasa verilerine ulaşılamadı · {0} kayıtlı varlık listelendi");
}

} // namespace zarn
