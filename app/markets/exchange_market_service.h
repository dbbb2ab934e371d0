#pragma once

#include <QString>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// One row of the exchange list.
struct ZarnMarketAsset {
    QString symbol;
    QString name;
    QString pair;
    QString network;
    std::optional<double> priceUsd;
    std::optional<double> change24hPercent;
    bool hasTrades = false;
    bool tradingSupported = false;

    // Turkish texts the exchange tab shows as they stand.
    QString priceDisplay() const;
    QString changeDisplay() const;
};

// "Fiyat mevcut değil" in the active language, or "$" with 2, 4 or 6 decimals by size.
QString zarnUsdPriceText(std::optional<double> price);

enum class ZarnMarketLoadState { loading, online, offlineFallback };

struct ZarnExchangeMarketPageResult {
    std::vector<ZarnMarketAsset> assets;
    int totalCount = 0;
    bool hasMore = false;
    ZarnMarketLoadState loadState = ZarnMarketLoadState::offlineFallback;
    QString statusLine;
};

// The 13 fixed market rows every list starts from.
const std::vector<ZarnMarketAsset> &zarnCoreMarketAssets();

// Builds the exchange list: core rows, listed DEX tokens, then the node's markets.
// Stateless; never fails.
class ZarnExchangeMarketService {
public:
    QCoro::Task<ZarnExchangeMarketPageResult> loadMarkets(int limit, QString query) const;

    // The status line of a loaded page as a Turkish count text, {0} the total count;
    // the result's statusLine is this sentence filled in.
    static QString statusSentence(ZarnMarketLoadState state);

    struct NodeMarkets {
        std::vector<ZarnMarketAsset> assets;
        qint64 totalHint = 0;
    };
    // Reads one "zarn_getExchangeMarkets" result; nothing when a numeric member is
    // malformed (then the whole reply is unusable).
    static std::optional<NodeMarkets> readNodeMarkets(const nlohmann::ordered_json &reply);

private:
    static QCoro::Task<std::optional<NodeMarkets>> fetchFromNodeRpc(int limit, QString query);
};

} // namespace zarn
