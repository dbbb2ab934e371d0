// Replies of the own node's market methods and of the public market-data service.
#include "fuzz/fuzz_harness.h"

#include "markets/exchange_market_service.h"
#include "markets/ohlcv_service.h"
#include "markets/public_market_catalog.h"
#include "markets/universal_coin_catalog_service.h"
#include "platform/bounded_json.h"

#include <nlohmann/json.hpp>

namespace zarn::fuzz {
namespace {

using Json = nlohmann::ordered_json;

// Every reader takes any decoded document and answers without throwing.
ZARN_FUZZ_TARGET(market_reply)
{
    // Input that does not parse comes back as a discarded value and ends the run quietly: bad JSON
    // is no finding here.
    const Json doc = parseBoundedJson<Json>(bytesOf(input));
    if (doc.is_discarded())
        return;
    if (const auto markets = ZarnExchangeMarketService::readNodeMarkets(doc)) {
        for (const ZarnMarketAsset &a : markets->assets) {
            require(!a.symbol.isEmpty(), "market row without symbol");
            (void)a.priceDisplay();
            (void)a.changeDisplay();
        }
    }
    // The same document goes to each reader whatever its shape, so the coin reader must also cope
    // with a market or candle reply.
    for (const ZarnUniversalCoin &c : ZarnUniversalCoinCatalogService::readNodeRows(doc, {}, QStringLiteral("Testnet RPC"))) {
        require(!c.networks.isEmpty(), "coin without a network");
        require(c.selectedNetwork == c.networks.first(), "selected network is not the first");
        (void)c.canonicalAssetId();
    }
    const ZarnOhlcvFetchResult candles = ZarnOhlcvService::readReply(doc);
    // Comparing the two booleans checks both directions: a last price with no candles fails, and
    // so do candles with no last price.
    require(candles.candles.empty() == !candles.stats.lastPrice.has_value(), "figures without candles");
    if (doc.is_array()) {
        std::vector<MarketCoin> coins;
        for (const Json &e : doc)
            if (e.is_object())
                coins.push_back(MarketCoin::fromMarket(e));
        // A row may lack an id when it is read; the de-duplication has to drop it rather than keep
        // it under an empty key.
        for (const MarketCoin &c : uniqueMarketCoins(coins))
            require(!c.id.isEmpty(), "kept a coin without id");
    } else if (doc.is_object() && doc.contains("coins") && doc["coins"].is_array()) {
        // The contains() test has to come before doc["coins"], since reading a missing key of a
        // const nlohmann object is undefined behaviour.
        for (const Json &e : doc["coins"])
            if (e.is_object())
                (void)MarketCoin::fromSearch(e);
    }
}

} // namespace
} // namespace zarn::fuzz
