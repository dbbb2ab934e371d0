/*
 * Tests the coin catalogue that merges built-in coins, listed tokens, node results and public
 * market data, and the rule that decides whether two coins may form a pool. The fixture supplies a
 * node and a fake market server, and the tests either read the recorded node requests or switch a
 * source off to see what remains. A recurring rule is that a public coin which shares a ticker
 * with a test asset must not be taken for it. The last two tests need neither server, as they work
 * on plain values.
 */
#include "markets/pool_pair_eligibility.h"
#include "markets/universal_coin_catalog_service.h"

#include "market_test_support.h"

using namespace zarn;
using namespace zarn::test;

namespace {

using Json = nlohmann::ordered_json;

class UniversalCatalog : public MarketFixture {
protected:
    void TearDown() override
    {
        // Disposed while everything the base class set up is still there, and before that is taken
        // down.
        service.dispose();
        MarketFixture::TearDown();
    }
    QStringList methods() const
    {
        QStringList out;
        // Written as method/purpose, with "-" for a request without a purpose, so a whole call
        // sequence can be compared as one list.
        for (const auto &r : rpcCalls())
            out << r.rpcMethod + QLatin1Char('/') + QString::fromStdString(paramsOf(r).value("purpose", std::string("-")));
        return out;
    }
    // The pointer refers into the given vector and is valid only while that vector lives
    // unchanged. It is null when the symbol is missing, so callers check it first.
    static const ZarnUniversalCoin *find(const std::vector<ZarnUniversalCoin> &items, const QString &symbol)
    {
        for (const auto &c : items)
            if (c.symbol == symbol)
                return &c;
        return nullptr;
    }

    // Members are initialised in this order, after the base class: the catalogue needs its address
    // and the service needs the catalogue.
    std::shared_ptr<PublicMarketCatalog> catalog = std::make_shared<PublicMarketCatalog>(marketBase);
    ZarnUniversalCoinCatalogService service{catalog};
};

TEST_F(UniversalCatalog, NodeCatalogueFallsThroughByPurpose)
{
    // errorPurposes names the purposes for which the node answers with an error, and expected is
    // the exact sequence of calls that must follow.
    struct Case {
        const char *purpose;
        std::vector<QString> errorPurposes;
        QStringList expected;
    };
    // A failed pool purpose is tried again as "unified" and then falls back to the token search. A
    // failed swap purpose goes straight to the search. The last row sets no error at all: a
    // catalogue without rows is enough to start the search.
    const std::vector<Case> cases = {
        {"pool_asset_a", {QStringLiteral("pool_asset_a")},
         {"zarn_queryUnifiedCatalog/pool_asset_a", "zarn_queryUnifiedCatalog/unified", "zarn_searchTokens/-"}},
        {"swap_asset", {QStringLiteral("swap_asset")}, {"zarn_queryUnifiedCatalog/swap_asset", "zarn_searchTokens/-"}},
        {"wallet_add_asset", {}, {"zarn_queryUnifiedCatalog/wallet_add_asset", "zarn_searchTokens/-"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.purpose);
        // Drops the requests of the previous row, since methods() reports everything received so
        // far.
        node.clearReceived();
        node.unifiedErrorPurposes = c.errorPurposes;
        const auto rows = runTask(service.fetchNodeTokens({}, 0, QString(), QString::fromUtf8(c.purpose)));
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(methods(), c.expected);
    }
    // The fallback with purpose "unified" answers: no search follows.
    node.clearReceived();
    node.unifiedErrorPurposes = {QStringLiteral("pool_asset_b")};
    node.unifiedCatalog = {Json{{"symbol", "lab"}, {"name", "Lab Coin"}, {"asset_id", "zarn-testnet-lab-1:LAB"}}};
    // LAB is passed in as a symbol the user already has, which is why the row comes back marked as
    // already added.
    const auto rows = runTask(service.fetchNodeTokens({QStringLiteral("LAB")}, 0, QString(), QStringLiteral("pool_asset_b")));
    EXPECT_EQ(methods(), (QStringList{"zarn_queryUnifiedCatalog/pool_asset_b", "zarn_queryUnifiedCatalog/unified"}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].symbol, QStringLiteral("LAB"));
    EXPECT_EQ(rows[0].id, QStringLiteral("zarn-testnet-lab-1:LAB"));
    // The reply has no contract address, so the asset id fills this field as well as the id.
    EXPECT_EQ(rows[0].contractAddress, QStringLiteral("zarn-testnet-lab-1:LAB"));
    EXPECT_EQ(rows[0].networks, QStringList{QStringLiteral("ZARN Testnet")});
    EXPECT_TRUE(rows[0].tradeableOnTestnet);
    EXPECT_TRUE(rows[0].alreadyAdded);
    EXPECT_EQ(rows[0].source, u8("Testnet Birleşik Katalog"));
    const Json sent = paramsOf(rpcCalls()[0]);
    // Compared as text, so the order of the keys counts too. The page size of 50 also explains the
    // offset of page 2 in a later test.
    EXPECT_EQ(sent.dump(), R"({"purpose":"pool_asset_b","query":"","offset":0,"limit":50,"include_zero_balance":true,"include_unpriced":true})");
}

TEST_F(UniversalCatalog, NodeRowsReadEveryIdSourceAndKeepRowsWithBadPrices)
{
    // Five entries become three rows: the one with an empty symbol and the bare number 7 are
    // dropped. For the id, canonical_id wins over asset_id, token_id wins over contract_address,
    // and with none of them it is made from the symbol, as in node:GHI.
    const Json reply = Json::parse(R"({"result":{"assets":[
        {"symbol":" abc ","canonical_id":"c1","asset_id":"a1","price_usd":"1.5"},
        {"symbol":"def","token_id":"t2","contract_address":"0xAbC","price_usd":2.5,"network":"Side Net"},
        {"symbol":"ghi"},
        {"symbol":""},
        7
    ]}})");
    const auto rows = ZarnUniversalCoinCatalogService::readNodeRows(reply, {}, QStringLiteral("Testnet RPC"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].symbol, QStringLiteral("ABC"));
    EXPECT_EQ(rows[0].id, QStringLiteral("c1"));
    EXPECT_FALSE(rows[0].priceUsd) << "a price that is no number is left out, the row stays";
    EXPECT_EQ(rows[1].id, QStringLiteral("t2"));
    EXPECT_EQ(rows[1].priceUsd, 2.5);
    EXPECT_EQ(rows[1].networks, QStringList{QStringLiteral("Side Net")});
    EXPECT_FALSE(rows[1].tradeableOnTestnet);
    // Built from the network name in lower case with dashes, the symbol, and the contract address
    // in lower case.
    EXPECT_EQ(rows[1].canonicalAssetId(), QStringLiteral("side-net::DEF::0xabc"));
    EXPECT_EQ(rows[2].id, QStringLiteral("node:GHI"));
    // An error in the reply outweighs any result next to it. In the line after, items is an object
    // and not an array, which also gives no rows.
    EXPECT_TRUE(ZarnUniversalCoinCatalogService::readNodeRows(Json::parse(R"({"error":{"code":1},"result":{"items":[{"symbol":"x"}]}})"), {}, {}).empty());
    EXPECT_TRUE(ZarnUniversalCoinCatalogService::readNodeRows(Json::parse(R"({"result":{"items":{"symbol":"x"}}})"), {}, {}).empty());
}

TEST_F(UniversalCatalog, FirstPageWithBothRemoteSourcesDown)
{
    // With the node and the market data both down, the page can be filled only from the built-in
    // coins and the tokens listed locally.
    dropNode();
    market.statusByPath[QStringLiteral("/api/v3/coins/markets")] = 500;
    listToken(QStringLiteral("tok_abc_1"), QStringLiteral("ABC"), QStringLiteral("Abc Token"));
    const auto page = runTask(service.loadPage({QStringLiteral("BTC")}, 1, QStringLiteral("exchange_add_coin")));
    // A source that failed must not promise a further page.
    EXPECT_FALSE(page.hasMoreRemote);
    // 13 built-in coins at positions 0 to 12, then the one listed token at 13.
    ASSERT_EQ(page.items.size(), 14u);
    EXPECT_EQ(page.items[0].id, QStringLiteral("zarn:native"));
    EXPECT_EQ(page.items[1].id, QStringLiteral("core:btc"));
    EXPECT_TRUE(page.items[1].alreadyAdded);
    EXPECT_EQ(page.items[1].source, u8("Çekirdek Kayıt"));
    const ZarnUniversalCoin &abc = page.items[13];
    EXPECT_EQ(abc.id, QStringLiteral("tok_abc_1"));
    EXPECT_EQ(abc.contractAddress, QStringLiteral("tok_abc_1"));
    EXPECT_EQ(abc.networks, QStringList{QStringLiteral("ZARN Testnet")});
    EXPECT_TRUE(abc.tradeableOnTestnet);
    EXPECT_EQ(abc.source, u8("Testnet Token Kaydı"));
    const ZarnUniversalCoin &usdt = page.items[12];
    // A coin without a contract address gets an id of two parts, chain and symbol, with no empty
    // third part.
    EXPECT_EQ(usdt.canonicalAssetId(), QStringLiteral("zarn-testnet-lab-1::USDT"));
    EXPECT_EQ(usdt.toMarketAsset().pair, QStringLiteral("USDT/ZARN"));
}

TEST_F(UniversalCatalog, PublicCoinsNeverPoseAsOwnTestAssets)
{
    // The first three share a ticker with a built-in coin, and PEPE is the control that has no
    // such namesake.
    market.coins = {FakeMarketData::coin("tether", "usdt", "Tether", 3),
                    FakeMarketData::coin("bitcoin", "btc", "Bitcoin", 1),
                    FakeMarketData::coin("zarn-clone", "zarn", "Zarn Clone", 900),
                    FakeMarketData::coin("pepe", "pepe", "Pepe", 40)};
    const auto page = runTask(service.loadPage({}, 1, QStringLiteral("exchange_add_coin")));
    EXPECT_EQ(page.items.size(), 14u) << "public USDT, BTC and ZARN repeat core tickers and are skipped";
    const auto *pepe = find(page.items, QStringLiteral("PEPE"));
    ASSERT_TRUE(pepe);
    // A public coin without a known network gets a general "external network" label and is not
    // tradeable on the testnet.
    EXPECT_EQ(pepe->networks, QStringList{u8("Harici Ağ")});
    EXPECT_FALSE(pepe->tradeableOnTestnet);
    EXPECT_EQ(pepe->source, QStringLiteral("Global Katalog"));
    EXPECT_EQ(pepe->marketCapRank, 40);
    EXPECT_EQ(pepe->toMarketAsset().priceDisplay(), u8("Fiyat mevcut değil"));

    // A search reaches them by their own tickers.
    for (const char *ticker : {"usdt", "btc", "zarn"}) {
        SCOPED_TRACE(ticker);
        const auto found = runTask(service.search({}, {}, QString::fromUtf8(ticker)));
        // An empty result would let the loop below pass without checking anything.
        ASSERT_FALSE(found.empty());
        for (const ZarnUniversalCoin &c : found) {
            EXPECT_FALSE(c.tradeableOnTestnet);
            for (const QString &n : c.networks)
                EXPECT_FALSE(n.contains(QLatin1String("ZARN"), Qt::CaseInsensitive)) << n.toStdString();
            // An id starting with the own chain would make a public coin look like the test asset
            // of the same ticker, even with the right network name on display.
            EXPECT_FALSE(c.canonicalAssetId().startsWith(QLatin1String("zarn-testnet-lab-1")));
        }
    }
    const auto usdt = runTask(service.search({}, {}, QStringLiteral("usdt")));
    // For a well-known coin such as Tether the real network is shown instead of the general label.
    EXPECT_EQ(usdt[0].networks.first(), QStringLiteral("Ethereum (ERC-20)"));
}

TEST_F(UniversalCatalog, LaterPagesAskTheNodeWithAnOffset)
{
    // 250 coins fill the first page of public data exactly, so the one added after the loop is
    // left for page 2.
    for (int i = 0; i < 250; ++i)
        market.coins.push_back(FakeMarketData::coin(QStringLiteral("c%1").arg(i), QStringLiteral("c%1").arg(i), QStringLiteral("C")));
    market.coins.push_back(FakeMarketData::coin("tail", "tail", "Tail"));
    const auto first = runTask(service.loadPage({}, 1, QStringLiteral("swap_asset")));
    EXPECT_TRUE(first.hasMoreRemote);
    // Cleared so that the first recorded request below belongs to page 2.
    node.clearReceived();
    const auto second = runTask(service.loadPage({}, 2, QStringLiteral("swap_asset")));
    EXPECT_FALSE(second.hasMoreRemote);
    ASSERT_EQ(second.items.size(), 1u) << "no core rows after page 1";
    EXPECT_EQ(second.items[0].id, QStringLiteral("tail"));
    ASSERT_FALSE(rpcCalls().empty());
    // The node is paged in steps of 50, so page 2 starts at (2 - 1) * 50, whatever the size of a
    // public page.
    EXPECT_EQ(paramsOf(rpcCalls()[0]).at("offset"), 50);
}

TEST_F(UniversalCatalog, SearchMatchesLoadedCoinsThroughTheirNetworks)
{
    dropNode();
    market.statusByPath[QStringLiteral("/api/v3/coins/markets")] = 500;
    // The search address is switched off as well, so matches can come only from the coins passed
    // in.
    market.statusByPath[QStringLiteral("/api/v3/search")] = 500;
    const auto loaded = runTask(service.loadPage({}, 1, QStringLiteral("exchange_add_coin"))).items;
    // A query of blanks counts as no query and gives back all the loaded coins.
    const auto same = runTask(service.search({}, loaded, QStringLiteral("  ")));
    EXPECT_EQ(same.size(), loaded.size());
    // No ticker contains this text. It is part of the network name "Ethereum (ERC-20)", which ETH
    // and USDT have among their networks.
    const auto erc = runTask(service.search({}, loaded, QStringLiteral("ERC-2")));
    QStringList symbols;
    for (const auto &c : erc)
        symbols << c.symbol;
    EXPECT_EQ(symbols, (QStringList{"ETH", "USDT"}));
}

TEST(UniversalCoin, TradeabilityAndCanonicalIds)
{
    struct Case {
        const char *symbol;
        const char *network;
        bool tradeable;
        const char *networkId;
    };
    // USDT and BTC are tradeable only when the network is the own testnet, ZARN itself on any
    // network, and ETH not even there. In the network id, each run of other characters becomes one
    // dash, including the last one, so "Ethereum (ERC-20)" gives "ethereum-erc-20-" and the letter
    // ğ is lost. Names that contain "ZARN Testnet", in any case, map to the chain id.
    const std::vector<Case> cases = {
        {"USDT", "Ethereum (ERC-20)", false, "ethereum-erc-20-"},
        {"USDT", "ZARN Testnet (zarn-testnet-lab-1)", true, "zarn-testnet-lab-1"},
        {"BTC", "Bitcoin Mainnet (Harici Ağ)", false, "bitcoin-mainnet-harici-a-"},
        {"BTC", "ZARN Testnet Havuzu", true, "zarn-testnet-lab-1"},
        {"zarn", "Anything", true, "anything"},
        {"ETH", "zarn testnet", false, "zarn-testnet-lab-1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + c.network);
        EXPECT_EQ(ZarnUniversalCoinCatalogService::isNetworkTradeableOnTestnet(QString::fromUtf8(c.symbol), u8(c.network)),
                  c.tradeable);
        ZarnUniversalCoin coin;
        // The rest of the coin stays empty, which shows that the network id depends on the
        // selected network alone.
        coin.selectedNetwork = u8(c.network);
        EXPECT_EQ(coin.canonicalNetworkId(), QString::fromUtf8(c.networkId));
    }
}

TEST(PoolPairEligibility, RulesInOrder)
{
    auto coin = [](const char *symbol, const char *network, bool tradeable, const char *id) {
        ZarnUniversalCoin c;
        c.symbol = QString::fromUtf8(symbol);
        c.id = QString::fromUtf8(id);
        c.networks = QStringList{u8(network)};
        c.selectedNetwork = u8(network);
        c.tradeableOnTestnet = tradeable;
        return c;
    };
    const auto zarn = coin("ZARN", "ZARN Testnet (zarn-testnet-lab-1)", true, "zarn:native");
    const auto usdt = coin("USDT", "ZARN Testnet (zarn-testnet-lab-1)", true, "core:usdt");
    // The id and the letter case differ from usdt, but neither counts for the canonical id, so
    // both are the same asset.
    const auto usdt2 = coin("usdt", "ZARN Testnet (zarn-testnet-lab-1)", true, "other");
    auto usdtWithContract = usdt2;
    // The contract address changes the canonical id, so this coin can be caught only by the
    // comparison of symbol and network.
    usdtWithContract.contractAddress = QStringLiteral("x");
    const auto ethErc = coin("ETH", "Ethereum (ERC-20)", false, "ethereum");
    const auto btcPool = coin("BTC", "ZARN Testnet Havuzu", true, "core:btc");
    // Marked tradeable on purpose, so that it passes the external-coin rule and reaches the
    // network comparison.
    auto sideLab = coin("LAB", "Side Lab", true, "lab");
    struct Case {
        const char *name;
        ZarnUniversalCoin a, b;
        const char *code;
        bool eligible;
    };
    // The external coin is on another network as well, so its code shows that this rule is applied
    // before the network comparison. BTC passes because its pool network maps to the same chain id
    // as that of USDT.
    const std::vector<Case> cases = {
        {"same canonical id", usdt, usdt2, "SELF_PAIR_FORBIDDEN", false},
        {"same symbol and network, other ids", usdt, usdtWithContract, "SELF_PAIR_FORBIDDEN", false},
        {"external coin", zarn, ethErc, "UNSUPPORTED_EXTERNAL_CHAIN", false},
        {"own pair", zarn, usdt, "ELIGIBLE_ZARN_TESTNET_PAIR", true},
        {"pool network maps to the own chain", btcPool, usdt, "ELIGIBLE_ZARN_TESTNET_PAIR", true},
        {"two networks", zarn, sideLab, "CROSS_NETWORK_MISMATCH", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ZarnPoolPairEligibility::evaluate(c.a, c.b);
        EXPECT_EQ(r.code, QString::fromUtf8(c.code));
        EXPECT_EQ(r.eligible, c.eligible);
        // A message is required for the accepted pairs too, not just for the refusals.
        EXPECT_FALSE(r.message.isEmpty());
    }
}

} // namespace
