#pragma once

#include "markets/exchange_market_service.h"
#include "markets/public_market_catalog.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// A coin of the shared catalogue, from whichever source it came.
struct ZarnUniversalCoin {
    QString id;
    QString symbol;
    QString name;
    QString logoUrl;
    QStringList networks;
    QString selectedNetwork;
    std::optional<QString> contractAddress;
    std::optional<double> priceUsd;
    bool alreadyAdded = false;
    bool tradeableOnTestnet = false;
    std::optional<qint64> marketCapRank;
    QString source;

    QString priceLabel() const;
    QString canonicalNetworkId() const;
    QString canonicalAssetId() const;
    ZarnUniversalCoin copyWith(const QString &network, bool tradeable) const;
    ZarnMarketAsset toMarketAsset() const;
    MarketCoin toMarketCoin() const;
};

struct ZarnUniversalCatalogPage {
    bool hasMoreRemote = false;
    std::vector<ZarnUniversalCoin> items;
};

// The coin picker's catalogue: core rows, listed DEX tokens, the test node's catalogue
// and the public market list, paged and searched together.
class ZarnUniversalCoinCatalogService {
public:
    using Json = nlohmann::ordered_json;
    static constexpr int kNodePageSize = 50;

    explicit ZarnUniversalCoinCatalogService(std::shared_ptr<PublicMarketCatalog> catalog);

    QCoro::Task<ZarnUniversalCatalogPage> loadPage(QSet<QString> heldSymbols, int page, QString purpose);
    QCoro::Task<std::vector<ZarnUniversalCoin>> search(QSet<QString> heldSymbols, std::vector<ZarnUniversalCoin> loaded,
                                                       QString query);
    QCoro::Task<std::vector<ZarnUniversalCoin>> fetchNodeTokens(QSet<QString> heldSymbols, int offset, QString query,
                                                                QString purpose = QStringLiteral("unified"));
    static bool isNetworkTradeableOnTestnet(const QString &symbol, const QString &network);
    void dispose();

    // The networks a ticker is offered on; empty for a ticker outside the table.
    static QStringList networksFor(const QString &symbol);
    // Rows of a node catalogue reply (none for an error reply or a bad shape).
    static std::vector<ZarnUniversalCoin> readNodeRows(const Json &reply, const QSet<QString> &heldSymbols,
                                                       const QString &source);
    static ZarnUniversalCoin fromPublicCoin(const MarketCoin &coin, const QSet<QString> &heldSymbols);

private:
    std::shared_ptr<PublicMarketCatalog> m_catalog;
};

} // namespace zarn
