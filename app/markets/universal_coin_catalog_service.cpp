/*
 * Gathers coins from the core list, the locally listed tokens, the node and a public market
 * catalogue, and turns them into one common coin record. loadPage() joins the sources in that
 * order for one page; search() filters the rows already loaded, then appends node and public
 * matches. The converters fill in symbol and networks before finish(), which derives the selected
 * network and the held mark from them. A node call without a usable answer, or a standard
 * exception from the public catalogue, leaves the rows gathered so far in place.
 */
#include "markets/universal_coin_catalog_service.h"

#include "frame/l10n/search_fold.h"
#include "markets/dynamic_token_listing_service.h"
#include "markets/node_market_call.h"

#include <QRegularExpression>

#include <map>

namespace zarn {

namespace {

using Json = nlohmann::ordered_json;

// Order inside each list matters: finish() selects the first entry. A USDT row from the core list
// therefore starts on the own lab network, a USDC row on Ethereum. The table is built once, on
// first use.
const std::map<QString, QStringList> &networkTable()
{
    static const std::map<QString, QStringList> table = [] {
        std::map<QString, QStringList> t;
        const QString ownLab = QStringLiteral("ZARN Testnet (zarn-testnet-lab-1)");
        t[QStringLiteral("ZARN")] = QStringList{ownLab};
        t[QStringLiteral("USDT")] = QStringList{ownLab,
                                                QStringLiteral("Ethereum (ERC-20)"),
                                                QStringLiteral("BNB Smart Chain (BEP-20)"),
                                                QStringLiteral("Solana (SPL)"),
                                                QStringLiteral("TRON (TRC-20)"),
                                                QStringLiteral("Avalanche (C-Chain)"),
                                                QStringLiteral("TON (Jetton)")};
        t[QStringLiteral("USDC")] = QStringList{QStringLiteral("Ethereum (ERC-20)"), QStringLiteral("Solana (SPL)"),
                                                QStringLiteral("BNB Smart Chain (BEP-20)"),
                                                QStringLiteral("Avalanche (C-Chain)")};
        t[QStringLiteral("BTC")] = QStringList{QStringLiteral("ZARN Testnet Havuzu"),
                                               QString::fromUtf8("Bitcoin Mainnet (Harici Ağ)")};
        t[QStringLiteral("ETH")] = QStringList{QStringLiteral("Ethereum (ERC-20)"), QStringLiteral("Arbitrum"),
                                               QStringLiteral("Optimism"), QStringLiteral("Base")};
        t[QStringLiteral("BNB")] = QStringList{QStringLiteral("BNB Smart Chain (BEP-20)")};
        t[QStringLiteral("SOL")] = QStringList{QStringLiteral("Solana (SPL)")};
        t[QStringLiteral("TRX")] = QStringList{QStringLiteral("TRON (TRC-20)")};
        t[QStringLiteral("XRP")] = QStringList{QStringLiteral("XRP Ledger")};
        t[QStringLiteral("ADA")] = QStringList{QStringLiteral("Cardano")};
        t[QStringLiteral("DOGE")] = QStringList{QStringLiteral("Dogecoin")};
        t[QStringLiteral("AVAX")] = QStringList{QStringLiteral("Avalanche (C-Chain)")};
        t[QStringLiteral("TON")] = QStringList{QStringLiteral("TON")};
        t[QStringLiteral("LTC")] = QStringList{QStringLiteral("Litecoin")};
        return t;
    }();
    return table;
}

// Values that are not strings are written out as JSON text, so a numeric id 42 becomes "42"
// instead of raising a type error.
QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Needs networks and the upper-case symbol set beforehand. The held set is matched exactly, so its
// tickers must be upper case as well. value(0) gives an empty string for an empty list instead of
// reading past its end.
ZarnUniversalCoin finish(ZarnUniversalCoin coin, const QSet<QString> &held)
{
    coin.selectedNetwork = coin.networks.value(0);
    coin.alreadyAdded = held.contains(coin.symbol);
    return coin;
}

ZarnUniversalCoin fromCore(const ZarnMarketAsset &row, const QSet<QString> &held)
{
    ZarnUniversalCoin coin;
    coin.symbol = row.symbol.toUpper();
    // The native coin has a fixed id; other core rows derive theirs from the ticker, so BTC
    // becomes "core:btc".
    coin.id = coin.symbol == QLatin1String("ZARN") ? QStringLiteral("zarn:native")
                                                   : QStringLiteral("core:") + coin.symbol.toLower();
    coin.name = row.name;
    coin.networks = ZarnUniversalCoinCatalogService::networksFor(coin.symbol);
    if (coin.networks.isEmpty())
        coin.networks = QStringList{row.network};
    coin.priceUsd = row.priceUsd;
    coin.source = QString::fromUtf8("Çekirdek Kayıt");
    coin = finish(coin, held);
    // Has to follow finish(), since the selected network is still empty before it.
    coin.tradeableOnTestnet = ZarnUniversalCoinCatalogService::isNetworkTradeableOnTestnet(coin.symbol, coin.selectedNetwork);
    return coin;
}

// The token id serves as both coin id and contract address. Tradeability is set outright here,
// without asking the network rule.
ZarnUniversalCoin fromListed(const ZarnListedToken &token, const QSet<QString> &held)
{
    ZarnUniversalCoin coin;
    coin.symbol = token.symbol.toUpper();
    coin.id = token.tokenId;
    coin.name = token.name;
    coin.networks = ZarnUniversalCoinCatalogService::networksFor(coin.symbol);
    if (coin.networks.isEmpty())
        coin.networks = QStringList{QStringLiteral("ZARN Testnet")};
    coin.contractAddress = token.tokenId;
    coin.source = QString::fromUtf8("Testnet Token Kaydı");
    coin = finish(coin, held);
    coin.tradeableOnTestnet = true;
    return coin;
}

Json unifiedParams(const QString &purpose, const QString &query, int offset)
{
    Json p = Json::object();
    p["purpose"] = purpose.toStdString();
    p["query"] = query.toStdString();
    p["offset"] = offset;
    p["limit"] = ZarnUniversalCoinCatalogService::kNodePageSize;
    p["include_zero_balance"] = true;
    p["include_unpriced"] = true;
    return p;
}

// The search text travels as "prefix" here, not as "query". The page size equals that of
// unifiedParams(), so fetchNodeTokens() can pass the same row offset to either call.
Json searchParams(const QString &query, int offset)
{
    Json p = Json::object();
    p["prefix"] = query.toStdString();
    p["offset"] = offset;
    p["limit"] = ZarnUniversalCoinCatalogService::kNodePageSize;
    return p;
}

// An "error" member holding null counts as success. A reply that is no object has no such member
// either; readNodeRows() turns it away by its type.
bool isErrorReply(const Json &reply)
{
    const auto it = reply.find("error");
    return it != reply.end() && !it->is_null();
}

const QString kUnifiedSource = QStringLiteral("Testnet Birleşik Katalog");
const QString kSearchSource = QStringLiteral("Testnet RPC");

} // namespace

// An empty list means the ticker is not in the table, and each converter then supplies its own
// fallback network.
QStringList ZarnUniversalCoinCatalogService::networksFor(const QString &symbol)
{
    const auto it = networkTable().find(symbol.toUpper());
    return it == networkTable().end() ? QStringList() : it->second;
}

// The native coin passes on whatever network is given. Other coins depend on the network text,
// matched with case: USDT passes on "ZARN Testnet (zarn-testnet-lab-1)" but not on "Solana (SPL)".
bool ZarnUniversalCoinCatalogService::isNetworkTradeableOnTestnet(const QString &symbol, const QString &network)
{
    const QString s = symbol.toUpper();
    if (s == QLatin1String("ZARN"))
        return true;
    if (network.contains(QLatin1String("ZARN Testnet")))
        return true;
    return s == QLatin1String("BTC") && network.contains(QLatin1String("ZARN"));
}

ZarnUniversalCoin ZarnUniversalCoinCatalogService::fromPublicCoin(const MarketCoin &c, const QSet<QString> &held)
{
    ZarnUniversalCoin coin;
    coin.id = c.id;
    coin.symbol = c.symbol.toUpper();
    coin.name = c.name;
    coin.logoUrl = c.image;
    // A public coin never takes the own test network's places, whatever its ticker:
    // only networks outside the own chain are offered for it.
    QStringList networks;
    // For USDT this drops the first of seven entries, so Ethereum becomes the selected network;
    // for BTC only the mainnet entry is left.
    for (const QString &n : networksFor(coin.symbol))
        if (!n.contains(QLatin1String("ZARN"), Qt::CaseInsensitive))
            networks.append(n);
    // The coin's own network is looked at only when the table left nothing, and it must pass the
    // same filter.
    if (networks.isEmpty() && c.network && !c.network->contains(QLatin1String("ZARN"), Qt::CaseInsensitive))
        networks.append(*c.network);
    // Keeps the list from being empty, so finish() has a network to select.
    if (networks.isEmpty())
        networks.append(QString::fromUtf8("Harici Ağ"));
    coin.networks = networks;
    coin.contractAddress = c.contractAddress;
    coin.marketCapRank = c.marketCapRank;
    coin.source = QStringLiteral("Global Katalog");
    coin = finish(coin, held);
    // Set directly because isNetworkTradeableOnTestnet() would accept a public coin by its ticker
    // alone if that were ZARN.
    coin.tradeableOnTestnet = false;
    return coin;
}

// Reads rows leniently: a reply of the wrong shape gives an empty list, while a bad row is skipped
// and the others stay.
std::vector<ZarnUniversalCoin> ZarnUniversalCoinCatalogService::readNodeRows(const Json &reply, const QSet<QString> &held,
                                                                             const QString &source)
{
    std::vector<ZarnUniversalCoin> out;
    if (!reply.is_object() || isErrorReply(reply))
        return out;
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object())
        return out;
    const Json *list = nullptr;
    // The first key present decides, even when its value is no array; the later keys are then not
    // tried.
    for (const char *key : {"items", "assets", "tokens"}) {
        const auto it = result->find(key);
        if (it != result->end()) {
            list = &*it;
            break;
        }
    }
    if (!list || !list->is_array())
        return out;
    for (const Json &row : *list) {
        if (!row.is_object())
            continue;
        // The contains() test must come first, because indexing a const JSON object with a missing
        // key is undefined behaviour.
        const QString symbol = row.contains("symbol") ? textOf(row["symbol"]).trimmed().toUpper() : QString();
        if (symbol.isEmpty())
            continue;
        ZarnUniversalCoin coin;
        coin.symbol = symbol;
        coin.name = row.contains("name") ? textOf(row["name"]) : symbol;
        coin.id = QStringLiteral("node:") + symbol;
        // The ids are tried from left to right and replace the ticker-based fallback, such as
        // "node:BTC", when one is present.
        for (const char *key : {"canonical_id", "asset_id", "token_id"}) {
            if (row.contains(key)) {
                coin.id = textOf(row[key]);
                break;
            }
        }
        coin.contractAddress = row.contains("contract_address") ? textOf(row["contract_address"]) : coin.id;
        // A price that is no number is left out; the row stays.
        if (const auto price = row.find("price_usd"); price != row.end() && price->is_number())
            coin.priceUsd = price->get<double>();
        // The built-in table outranks the network named in the row, which counts only for tickers
        // the table does not know.
        coin.networks = networksFor(symbol);
        if (coin.networks.isEmpty())
            coin.networks = QStringList{row.contains("network") ? textOf(row["network"]) : QStringLiteral("ZARN Testnet")};
        coin.source = source;
        coin = finish(coin, held);
        coin.tradeableOnTestnet = isNetworkTradeableOnTestnet(coin.symbol, coin.selectedNetwork);
        out.push_back(std::move(coin));
    }
    return out;
}

// A null catalogue is replaced by a new one, so the other methods can use m_catalog without a
// check.
ZarnUniversalCoinCatalogService::ZarnUniversalCoinCatalogService(std::shared_ptr<PublicMarketCatalog> catalog)
    : m_catalog(catalog ? std::move(catalog) : std::make_shared<PublicMarketCatalog>())
{
}

void ZarnUniversalCoinCatalogService::dispose() { m_catalog->close(); }

// Tries up to three calls and returns the first useful rows. The arguments are taken by value
// because the coroutine still needs them after each suspension, when a caller's temporaries may be
// gone.
QCoro::Task<std::vector<ZarnUniversalCoin>>
ZarnUniversalCoinCatalogService::fetchNodeTokens(QSet<QString> held, int offset, QString query, QString purpose)
{
    const QString unifiedMethod = QStringLiteral("zarn_queryUnifiedCatalog");
    auto first = ZarnNodeMarketCall::callNodeRpc(unifiedMethod, unifiedParams(purpose, query, offset));
    const std::optional<Json> reply = co_await std::move(first);
    if (reply && !isErrorReply(*reply)) {
        std::vector<ZarnUniversalCoin> rows = readNodeRows(*reply, held, kUnifiedSource);
        // An answer without usable rows does not end the search; control falls through to the
        // token search below.
        if (!rows.empty())
            co_return rows;
    }
    // The wider purpose is tried only when the node answered a pool purpose with an error. No
    // reply at all, or an empty list, skips this step.
    if (reply && isErrorReply(*reply) && purpose.startsWith(QLatin1String("pool_"))) {
        auto second = ZarnNodeMarketCall::callNodeRpc(unifiedMethod, unifiedParams(QStringLiteral("unified"), query, offset));
        const std::optional<Json> again = co_await std::move(second);
        if (again && !isErrorReply(*again)) {
            std::vector<ZarnUniversalCoin> rows = readNodeRows(*again, held, kUnifiedSource);
            if (!rows.empty())
                co_return rows;
        }
    }
    auto third = ZarnNodeMarketCall::callNodeRpc(QStringLiteral("zarn_searchTokens"), searchParams(query, offset));
    const std::optional<Json> found = co_await std::move(third);
    if (found && !isErrorReply(*found)) {
        std::vector<ZarnUniversalCoin> rows = readNodeRows(*found, held, kSearchSource);
        co_return rows;
    }
    // Failure and an empty catalogue look the same to the caller: both give no rows.
    co_return std::vector<ZarnUniversalCoin>();
}

// Pages count from 1. The key and ticker sets start empty on each call, so rows are compared
// within one page only.
QCoro::Task<ZarnUniversalCatalogPage> ZarnUniversalCoinCatalogService::loadPage(QSet<QString> held, int page,
                                                                               QString purpose)
{
    std::vector<ZarnUniversalCoin> items;
    QSet<QString> keys;
    QSet<QString> tickers;
    // Keys carry a prefix for their source, so this drops repeats inside one source: "core:BTC"
    // and "node:BTC" are different keys and both rows stay.
    auto add = [&](const QString &key, const ZarnUniversalCoin &coin) {
        if (keys.contains(key))
            return;
        keys.insert(key);
        tickers.insert(coin.symbol);
        items.push_back(coin);
    };
    // These two lists are not paged, so adding them on later pages would repeat them.
    if (page == 1) {
        for (const ZarnMarketAsset &row : zarnCoreMarketAssets())
            add(QStringLiteral("core:") + row.symbol.toUpper(), fromCore(row, held));
        for (const ZarnListedToken &token : ZarnDynamicTokenListingService::shared().listedTokens())
            add(QStringLiteral("dyn:") + token.symbol.toUpper(), fromListed(token, held));
    }
    // The node counts rows, not pages: page 1 asks from offset 0, page 3 from twice the page size.
    auto fetching = fetchNodeTokens(held, (page - 1) * kNodePageSize, QString(), purpose);
    const std::vector<ZarnUniversalCoin> nodeRows = co_await std::move(fetching);
    for (const ZarnUniversalCoin &coin : nodeRows)
        add(QStringLiteral("node:") + coin.symbol, coin);

    ZarnUniversalCatalogPage result;
    try {
        auto paging = m_catalog->page(page);
        const std::vector<MarketCoin> coins = co_await std::move(paging);
        // A full page is taken to mean that more may follow. When the total is an exact multiple
        // of the page size, one further, empty page is fetched before this turns false.
        result.hasMoreRemote = coins.size() >= std::size_t(PublicMarketCatalog::kPerPage);
        for (const MarketCoin &c : coins) {
            const ZarnUniversalCoin coin = fromPublicCoin(c, held);
            // Public coins give way by ticker, whatever their id. Since add() records their
            // tickers as well, the first public coin of a ticker also wins over later ones.
            if (tickers.contains(coin.symbol))
                continue;
            add(QStringLiteral("cg:") + c.id, coin);
        }
    } catch (const std::exception &) {
        // The public service is optional: what was added stays.
    }
    result.items = std::move(items);
    co_return result;
}

// Loaded matches come first, then node rows, then public rows. Only the loaded rows are matched
// here; remote ones are taken as their source returned them.
QCoro::Task<std::vector<ZarnUniversalCoin>>
ZarnUniversalCoinCatalogService::search(QSet<QString> held, std::vector<ZarnUniversalCoin> loaded, QString query)
{
    const QString q = zarnSearchFold(query.trimmed());
    // A blank query returns the loaded rows as they are and makes no remote call.
    if (q.isEmpty())
        co_return loaded;
    std::vector<ZarnUniversalCoin> items;
    std::map<QString, std::size_t> position;
    // Ticker and id together form the key, so two coins that share a ticker but differ in id both
    // stay.
    auto keyOf = [](const ZarnUniversalCoin &c) { return c.symbol + QLatin1Char(':') + c.id; };
    for (const ZarnUniversalCoin &c : loaded) {
        bool match = zarnSearchContains(c.symbol, q) || zarnSearchContains(c.name, q) || zarnSearchContains(c.selectedNetwork, q)
            || zarnSearchContains(c.canonicalAssetId(), q) || zarnSearchContains(c.id, q)
            || (c.contractAddress && zarnSearchContains(*c.contractAddress, q));
        for (const QString &n : c.networks)
            match = match || zarnSearchContains(n, q);
        if (!match)
            continue;
        const QString key = keyOf(c);
        if (auto it = position.find(key); it != position.end()) {
            // A later loaded row with the same key replaces the earlier one but keeps its place.
            // Remote rows further down never replace anything.
            items[it->second] = c;
        } else {
            position[key] = items.size();
            items.push_back(c);
        }
    }
    // The node gets the trimmed text as typed, not the folded form, and only its first page is
    // asked for.
    auto fetching = fetchNodeTokens(held, 0, query.trimmed(), QStringLiteral("unified"));
    const std::vector<ZarnUniversalCoin> nodeRows = co_await std::move(fetching);
    for (const ZarnUniversalCoin &c : nodeRows) {
        const QString key = keyOf(c);
        if (position.count(key))
            continue;
        position[key] = items.size();
        items.push_back(c);
    }
    try {
        auto searching = m_catalog->search(q);
        const std::vector<MarketCoin> coins = co_await std::move(searching);
        for (const MarketCoin &m : coins) {
            const ZarnUniversalCoin c = fromPublicCoin(m, held);
            const QString key = keyOf(c);
            if (position.count(key))
                continue;
            position[key] = items.size();
            items.push_back(c);
        }
    } catch (const std::exception &) {
    }
    co_return items;
}

QString ZarnUniversalCoin::priceLabel() const { return zarnUsdPriceText(priceUsd); }

// Every network naming ZARN maps to the one lab id. Others are reduced to lower-case letters,
// digits and hyphens: "BNB Smart Chain (BEP-20)" becomes "bnb-smart-chain-bep-20-", where the
// closing bracket leaves the last hyphen.
QString ZarnUniversalCoin::canonicalNetworkId() const
{
    const QString lower = selectedNetwork.toLower();
    if (lower.contains(QLatin1String("zarn")))
        return QStringLiteral("zarn-testnet-lab-1");
    static const QRegularExpression runs(QStringLiteral("[^a-z0-9]+"));
    QString out = lower;
    out.replace(runs, QStringLiteral("-"));
    return out;
}

// The id follows the selected network, so choosing another network changes it. ETH on "Arbitrum"
// without a contract gives "arbitrum::ETH"; a contract, trimmed and in lower case, is appended as
// a third part, and a blank one counts as none.
QString ZarnUniversalCoin::canonicalAssetId() const
{
    const QString n = canonicalNetworkId();
    const QString s = symbol.toUpper();
    const QString c = contractAddress ? contractAddress->trimmed().toLower() : QString();
    return c.isEmpty() ? n + QStringLiteral("::") + s : n + QStringLiteral("::") + s + QStringLiteral("::") + c;
}

// Neither argument is checked: the caller must pass a network the coin offers and the tradeable
// flag that belongs to it.
ZarnUniversalCoin ZarnUniversalCoin::copyWith(const QString &network, bool tradeable) const
{
    ZarnUniversalCoin copy = *this;
    copy.selectedNetwork = network;
    copy.tradeableOnTestnet = tradeable;
    return copy;
}

ZarnMarketAsset ZarnUniversalCoin::toMarketAsset() const
{
    ZarnMarketAsset row;
    row.symbol = symbol;
    row.name = name;
    // USDT is the quote side of the other pairs, so it needs a pair of its own: BTC gives
    // "BTC/USDT", USDT gives "USDT/ZARN".
    row.pair = symbol == QLatin1String("USDT") ? QStringLiteral("USDT/ZARN") : symbol + QStringLiteral("/USDT");
    row.network = selectedNetwork;
    row.priceUsd = priceUsd;
    row.hasTrades = false;
    row.tradingSupported = tradeableOnTestnet;
    return row;
}

// Only the selected network goes along; the network list, the price and the tradeable flag are not
// carried over.
MarketCoin ZarnUniversalCoin::toMarketCoin() const
{
    MarketCoin coin;
    coin.id = id;
    coin.symbol = symbol;
    coin.name = name;
    coin.image = logoUrl;
    coin.marketCapRank = marketCapRank;
    coin.network = selectedNetwork;
    coin.contractAddress = contractAddress;
    return coin;
}

} // namespace zarn
