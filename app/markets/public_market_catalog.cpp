/*
 * Fetches coin lists and search results over HTTP, decodes them within size limits and caches the
 * cleaned lists; a second class picks a few logo URLs out of the first page. page and search look
 * in their cache, then await get, which turns each failure into a MarketDataError, and store a
 * result only after it has passed every check. Coroutines share the closed flag with the
 * catalogue, so close() must come before the catalogue is destroyed while a request is open: the
 * destructor does not set the flag. The logo map runs one load through a catalogue of its own and
 * wakes its waiters with a signal.
 */
#include "markets/public_market_catalog.h"

#include "markets_config.h"
#include "platform/bounded_json.h"
#include "platform/http_transport.h"
#include "platform/platform.h"

#include <QStringDecoder>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <set>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace zarn {

namespace {

using Json = nlohmann::ordered_json;

// Missing and null both give an empty string. A value of another type is kept as its JSON text, so
// an id of 12 reads as "12".
QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

MarketCoin readCommon(const Json &json)
{
    MarketCoin coin;
    coin.id = textOf(json, "id");
    coin.symbol = textOf(json, "symbol").toUpper();
    coin.name = textOf(json, "name");
    const auto rank = json.find("market_cap_rank");
    if (rank != json.end() && rank->is_number_integer()) {
        // is_number_integer also accepts unsigned values, which may exceed qint64.
        // 18446744073709551615 therefore leaves the rank unset instead of wrapping to a negative
        // number.
        if (!rank->is_number_unsigned() || rank->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
            coin.marketCapRank = rank->get<qint64>();
    }
    return coin;
}

// With both flags false the body was bad UTF-8 or was rejected by the parser; value is meant for
// use only when valid is true.
struct Decoded {
    bool tooLarge = false;
    bool valid = false;
    Json value;
};

// UTF-8 text, its length in characters checked, then a bounded JSON parse.
Decoded decodeBody(const QByteArray &body)
{
    Decoded out;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoded text serves only for the length and encoding checks; the parser below reads the
    // original bytes. Length is tested first, so an overlong body with bad bytes counts as too
    // large.
    const QString text = decoder(body);
    if (text.size() > PublicMarketCatalog::kMaxBodyChars) {
        out.tooLarge = true;
        return out;
    }
    if (decoder.hasError())
        return out;
    out.value = parseBoundedJson<Json>(body, std::size_t(PublicMarketCatalog::kMaxBodyBytes));
    out.valid = !out.value.is_discarded();
    return out;
}

const QString kOversize = QString::fromUtf8("Yanıt çok büyük");

} // namespace

MarketDataError::MarketDataError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
{
}

MarketCoin MarketCoin::fromMarket(const Json &json)
{
    MarketCoin coin = readCommon(json);
    coin.image = textOf(json, "image");
    return coin;
}

MarketCoin MarketCoin::fromSearch(const Json &json)
{
    MarketCoin coin = readCommon(json);
    // The presence of the key decides which image is taken, with "large" ahead of "thumb"; a coin
    // with neither keeps an empty image.
    if (json.contains("large"))
        coin.image = textOf(json, "large");
    else if (json.contains("thumb"))
        coin.image = textOf(json, "thumb");
    return coin;
}

std::vector<MarketCoin> uniqueMarketCoins(const std::vector<MarketCoin> &coins)
{
    std::vector<MarketCoin> out;
    std::set<QString> seen;
    for (const MarketCoin &c : coins) {
        // The insert stands last in the condition, so only ids that pass the first two tests are
        // recorded as seen. For ids a, b, a the result is a, b.
        if (c.id.isEmpty() || c.id == QLatin1String("zarn:native") || !seen.insert(c.id).second)
            continue;
        out.push_back(c);
    }
    return out;
}

QUrl PublicMarketCatalog::builtInBaseUrl() { return QUrl(QString::fromUtf8(build::kMarketsPublicBaseUrl)); }

PublicMarketCatalog::PublicMarketCatalog(QUrl baseUrl) : m_baseUrl(baseUrl.isEmpty() ? builtInBaseUrl() : baseUrl) {}

// Sets the flag through the shared pointer, so coroutine frames that hold a copy see the change
// even after the catalogue itself is gone.
void PublicMarketCatalog::close() { *m_closed = true; }

// Sends one GET and returns the parsed body, or throws. After each await it touches only locals
// and its own copy of the flag, not members, because the catalogue may have been destroyed
// meanwhile.
QCoro::Task<PublicMarketCatalog::Json> PublicMarketCatalog::get(QUrl uri)
{
    const std::shared_ptr<bool> closedFlag = m_closed;
    if (*closedFlag)
        throw MarketDataError(MarketDataError::Kind::closed, QStringLiteral("closed"));
    HttpRequest request;
    request.method = "GET";
    request.url = uri;
    request.headers.append({QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")});
    request.timeouts.connect = std::chrono::milliseconds(kConnectMs);
    request.timeouts.head = std::chrono::milliseconds(kHeadMs);
    request.timeouts.body = std::chrono::milliseconds(kBodyMs);
    request.maxBodyBytes = kMaxBodyBytes;
    auto sending = Platform::http().send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    if (*closedFlag)
        throw MarketDataError(MarketDataError::Kind::closed, QStringLiteral("closed"));
    // Must precede the general transport test, which would otherwise report an oversized 200
    // answer as a transport failure instead of a format one.
    if (response.error == HttpError::BodyTooLarge && response.status == 200)
        throw MarketDataError(MarketDataError::Kind::format, kOversize);
    // A status other than 200 outranks a failure while reading the body: a 429 whose body broke
    // off is still reported as 429. Connect and head timeouts are left to the transport branch.
    if (response.status != 0 && response.status != 200 && response.error != HttpError::ConnectTimeout
        && response.error != HttpError::HeadTimeout)
        throw MarketDataError(MarketDataError::Kind::http,
                              QString::fromUtf8("Piyasa servisi yanıtı: ") + QString::number(response.status));
    if (!response.transportOk())
        throw MarketDataError(MarketDataError::Kind::transport, httpErrorName(response.error));

    Decoded decoded;
    if (response.body.size() > kWorkerDecodeBytes) {
        const QByteArray body = response.body;
        // The lambda captures the body by value and uses no members, so the worker does not depend
        // on the catalogue or on this frame's response.
        auto working = QtConcurrent::run([body] { return decodeBody(body); });
        decoded = co_await std::move(working);
        if (*closedFlag)
            throw MarketDataError(MarketDataError::Kind::closed, QStringLiteral("closed"));
    } else {
        decoded = decodeBody(response.body);
    }
    if (decoded.tooLarge)
        throw MarketDataError(MarketDataError::Kind::format, kOversize);
    if (!decoded.valid)
        throw MarketDataError(MarketDataError::Kind::format, QStringLiteral("INVALID_JSON"));
    Json value = std::move(decoded.value);
    co_return value;
}

// Concurrent calls for the same uncached page each send a request; only finished results are
// shared, through the cache.
QCoro::Task<std::vector<MarketCoin>> PublicMarketCatalog::page(int pageNumber)
{
    if (auto it = m_pageCache.find(pageNumber); it != m_pageCache.end()) {
        std::vector<MarketCoin> cached = it->second;
        co_return cached;
    }
    QUrl uri = m_baseUrl;
    uri.setPath(QStringLiteral("/api/v3/coins/markets"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("vs_currency"), QStringLiteral("usd"));
    query.addQueryItem(QStringLiteral("order"), QStringLiteral("market_cap_desc"));
    query.addQueryItem(QStringLiteral("per_page"), QString::number(kPerPage));
    query.addQueryItem(QStringLiteral("page"), QString::number(pageNumber));
    query.addQueryItem(QStringLiteral("sparkline"), QStringLiteral("false"));
    uri.setQuery(query);
    // The catalogue may be gone when the answer comes: keep only what this frame owns.
    const std::shared_ptr<bool> closedFlag = m_closed;
    auto getting = get(uri);
    const Json value = co_await std::move(getting);
    // Guards the write to m_pageCache below, which would touch a destroyed object if the catalogue
    // was closed and released during the wait.
    if (*closedFlag)
        throw MarketDataError(MarketDataError::Kind::closed, QStringLiteral("closed"));
    if (!value.is_array())
        throw MarketDataError(MarketDataError::Kind::format, QString::fromUtf8("Geçersiz piyasa yanıtı"));
    std::vector<MarketCoin> coins;
    for (const Json &element : value)
        if (element.is_object())
            coins.push_back(MarketCoin::fromMarket(element));
    std::vector<MarketCoin> unique = uniqueMarketCoins(coins);
    // Reached only on success, so a failed page is requested again next time, while an empty list
    // is cached like any other.
    m_pageCache[pageNumber] = unique;
    co_return unique;
}

QCoro::Task<std::vector<MarketCoin>> PublicMarketCatalog::search(QString text)
{
    // The trimmed, lower-case text is both the cache key and the query sent, so " BTC " and "btc"
    // share one entry. Blank text returns an empty list without a request.
    const QString q = text.trimmed().toLower();
    if (q.isEmpty())
        co_return std::vector<MarketCoin>();
    if (auto it = m_searchCache.find(q); it != m_searchCache.end()) {
        std::vector<MarketCoin> cached = it->second;
        co_return cached;
    }
    QUrl uri = m_baseUrl;
    uri.setPath(QStringLiteral("/api/v3/search"));
    QUrlQuery query;
    // Encoded by hand because QUrlQuery leaves a plus sign as it is, which servers commonly read
    // as a space: "a+b" goes out as "a%2Bb".
    query.addQueryItem(QStringLiteral("query"), QString::fromUtf8(QUrl::toPercentEncoding(q)));
    uri.setQuery(query);
    const std::shared_ptr<bool> closedFlag = m_closed;
    auto getting = get(uri);
    const Json value = co_await std::move(getting);
    if (*closedFlag)
        throw MarketDataError(MarketDataError::Kind::closed, QStringLiteral("closed"));
    const auto coinsIt = value.is_object() ? value.find("coins") : value.end();
    // An answer without a "coins" array is an error, whereas an empty array is a valid search with
    // no hits.
    if (!value.is_object() || coinsIt == value.end() || !coinsIt->is_array())
        throw MarketDataError(MarketDataError::Kind::format, QString::fromUtf8("Geçersiz arama yanıtı"));
    std::vector<MarketCoin> coins;
    for (const Json &element : *coinsIt)
        if (element.is_object())
            coins.push_back(MarketCoin::fromSearch(element));
    std::vector<MarketCoin> unique = uniqueMarketCoins(coins);
    m_searchCache[q] = unique;
    co_return unique;
}

// ---- logo map

ZarnCoinLogoMap &ZarnCoinLogoMap::shared()
{
    static ZarnCoinLogoMap map;
    return map;
}

std::optional<QString> ZarnCoinLogoMap::logoUrl(const QString &symbol) const
{
    const auto it = m_urls.find(symbol.toUpper());
    if (it == m_urls.end())
        return std::nullopt;
    return it->second;
}

std::map<QString, QString> ZarnCoinLogoMap::selectLogos(const std::vector<MarketCoin> &page)
{
    static const std::map<QString, QString> required = {
        {QStringLiteral("BTC"), QStringLiteral("bitcoin")},     {QStringLiteral("ETH"), QStringLiteral("ethereum")},
        {QStringLiteral("USDT"), QStringLiteral("tether")},     {QStringLiteral("BNB"), QStringLiteral("binancecoin")},
        {QStringLiteral("SOL"), QStringLiteral("solana")},      {QStringLiteral("XRP"), QStringLiteral("ripple")},
        {QStringLiteral("USDC"), QStringLiteral("usd-coin")},   {QStringLiteral("TRX"), QStringLiteral("tron")},
        {QStringLiteral("DOGE"), QStringLiteral("dogecoin")},
    };
    std::map<QString, QString> out;
    for (const MarketCoin &coin : page) {
        const auto it = required.find(coin.symbol);
        // Tickers are not unique, so the id must match too: a coin with symbol BTC but an id other
        // than "bitcoin" is passed over.
        if (it != required.end() && it->second == coin.id && coin.image.startsWith(QLatin1String("https://")))
            out[coin.symbol] = coin.image;
    }
    return out;
}

QCoro::Task<void> ZarnCoinLogoMap::load()
{
    PublicMarketCatalog catalog;
    std::map<QString, QString> urls;
    // Any failure ends as an empty map rather than an exception, so the lines after the handler
    // always run and waiters are released.
    try {
        auto paging = catalog.page(1);
        const std::vector<MarketCoin> coins = co_await std::move(paging);
        urls = selectLogos(coins);
    } catch (...) {
        urls.clear();
    }
    catalog.close();
    // The map and both flags are set before the signal, since a waiter resumed by it may read them
    // at once.
    m_urls = std::move(urls);
    m_loaded = true;
    m_loading = false;
    Q_EMIT finished();
}

QCoro::Task<void> ZarnCoinLogoMap::ensureLoaded()
{
    if (m_loaded)
        co_return;
    if (!m_loading) {
        // Set before load() is called, because a QCoro task starts running immediately and may
        // finish inside the call; setting it afterwards would leave m_loading stuck at true.
        m_loading = true;
        m_pending.emplace(load());
    }
    // Needed when load() completed without suspending: finished has then already been emitted, and
    // awaiting it below would never resume.
    if (m_loaded)
        co_return;
    co_await qCoro(this, &ZarnCoinLogoMap::finished);
}

// Call it with no load under way: a running load is not stopped and fills the map again when it
// completes.
void ZarnCoinLogoMap::resetForTests()
{
    m_loaded = false;
    m_loading = false;
    m_urls.clear();
}

} // namespace zarn
