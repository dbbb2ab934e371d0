/*
 * Tests a coin market client against a fake HTTP server: pages, search, size limits, closing
 * during a request, and a process-wide logo map fed from the same endpoint. The fake holds coins,
 * fixed bodies and statuses by path, and it records requests, so counting them tells a cached
 * answer from a fresh one. A fixed body or status stays in force until the test replaces it. Calls
 * are coroutines, either run to the end with runTask or started and then finished by pumping the
 * event loop.
 */
#include "markets/public_market_catalog.h"

#include "market_test_support.h"

using namespace zarn;
using namespace zarn::test;

namespace {

using Json = nlohmann::ordered_json;

class PublicCatalog : public MarketFixture {
protected:
    // The error message of a failed call, or "<ok>".
    template<typename T>
    QString failureOf(QCoro::Task<T> task)
    {
        // Only MarketDataError becomes text. Any other exception leaves the helper and fails the
        // test, so a wrong error type cannot pass as a message.
        try {
            runTask(std::move(task));
        } catch (const MarketDataError &e) {
            return e.message();
        }
        return QStringLiteral("<ok>");
    }
    // Rebuilt with the fixture for each test, so pages cached by one test cannot answer another.
    PublicMarketCatalog catalog{marketBase};
};

const QString kPageOne = QStringLiteral("/api/v3/coins/markets?vs_currency=usd&order=market_cap_desc&per_page=250&page=1&sparkline=false");

TEST_F(PublicCatalog, PageIsAskedOnceAndCached)
{
    market.coins = {FakeMarketData::coin("bitcoin", "btc", "Bitcoin", 1), FakeMarketData::coin("ethereum", "eth", "Ethereum", 2)};
    const auto first = runTask(catalog.page(1));
    const auto second = runTask(catalog.page(1));
    EXPECT_EQ(market.countOf(kPageOne), 1);
    // The line above counts this one page; the overall count shows that nothing else was requested
    // beside it.
    EXPECT_EQ(market.requests().size(), 1u);
    EXPECT_EQ(market.requests()[0].header("accept"), QByteArray("application/json"));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 2u);
    // The fake serves "btc", so the upper case comes from the client.
    EXPECT_EQ(first[0].symbol, QStringLiteral("BTC"));
    EXPECT_EQ(first[0].image, QStringLiteral("https://markets.test/logos/bitcoin.png"));
    EXPECT_EQ(first[1].marketCapRank, 2);
}

TEST_F(PublicCatalog, WrongShapesFailAndCacheNothing)
{
    // The JSON is valid but the shape is wrong: a page must be an array at the top level, and a
    // search answer must be an object with "coins".
    market.bodyByPath[QStringLiteral("/api/v3/coins/markets")] = R"({"coins":[]})";
    EXPECT_EQ(failureOf(catalog.page(1)), u8("Geçersiz piyasa yanıtı"));
    EXPECT_EQ(failureOf(catalog.page(1)), u8("Geçersiz piyasa yanıtı"));
    EXPECT_EQ(market.countOf(kPageOne), 2) << "a failure is asked again";

    market.bodyByPath[QStringLiteral("/api/v3/search")] = R"({"items":[]})";
    EXPECT_EQ(failureOf(catalog.search(QStringLiteral("btc"))), u8("Geçersiz arama yanıtı"));
    market.bodyByPath[QStringLiteral("/api/v3/search")] = R"([1])";
    EXPECT_EQ(failureOf(catalog.search(QStringLiteral("btc"))), u8("Geçersiz arama yanıtı"));
    market.bodyByPath[QStringLiteral("/api/v3/search")] = R"({"coins":[1,)";
    // For truncated JSON only the error type matters, so the message text is left open.
    EXPECT_NE(failureOf(catalog.search(QStringLiteral("btc"))), QStringLiteral("<ok>"));
}

TEST_F(PublicCatalog, StatusOtherThan200NamesTheCode)
{
    market.statusByPath[QStringLiteral("/api/v3/coins/markets")] = 429;
    EXPECT_EQ(failureOf(catalog.page(3)), u8("Piyasa servisi yanıtı: 429"));
    market.statusByPath[QStringLiteral("/api/v3/search")] = 503;
    EXPECT_EQ(failureOf(catalog.search(QStringLiteral("x"))), u8("Piyasa servisi yanıtı: 503"));
}

TEST_F(PublicCatalog, BodyLimitCountsCharactersAfterDecoding)
{
    // Two-byte characters: 2,000,000 characters are 2,000,000 + name-length bytes more
    // than the same count of ASCII, so the limit must count characters, not bytes.
    const QByteArray head = R"([{"id":"x","symbol":"x","name":")";
    const QByteArray tail = R"("}])";
    // The fixed text takes 32 and 3 characters, leaving 1,999,965 for the name. At two bytes each
    // the body is 3,999,965 bytes, below the transport's cap, so the character limit alone
    // decides.
    const qsizetype fill = 2000000 - head.size() - tail.size();
    QByteArray exact = head;
    for (qsizetype i = 0; i < fill; ++i)
        exact += "\xC3\xA7"; // ç
    exact += tail;
    ASSERT_EQ(QString::fromUtf8(exact).size(), 2000000);
    market.bodyByPath[QStringLiteral("/api/v3/coins/markets")] = exact;
    const auto coins = runTask(catalog.page(1));
    ASSERT_EQ(coins.size(), 1u);
    EXPECT_EQ(coins[0].name.size(), fill);

    QByteArray oneMore = exact;
    // Inserting right after the name's opening quote keeps the JSON valid and splits no two-byte
    // character. The body is now 2,000,001 characters long.
    oneMore.insert(head.size(), "a");
    market.bodyByPath[QStringLiteral("/api/v3/coins/markets")] = oneMore;
    // Page 1 was cached by the success above and would be answered without a request, so each
    // oversized body is fetched under a new page number.
    EXPECT_EQ(failureOf(catalog.page(2)), u8("Yanıt çok büyük"));
    // Past the transport's byte cap the body is refused before it is read whole.
    market.bodyByPath[QStringLiteral("/api/v3/coins/markets")] = QByteArray(6000001, ' ');
    EXPECT_EQ(failureOf(catalog.page(4)), u8("Yanıt çok büyük"));
}

TEST_F(PublicCatalog, SearchNormalisesAndShares)
{
    market.coins = {FakeMarketData::coin("bitcoin", "btc", "Bitcoin", 1)};
    // A query that is blank after trimming gives an empty result and sends no request.
    EXPECT_TRUE(runTask(catalog.search(QStringLiteral("   "))).empty());
    EXPECT_TRUE(market.requests().empty());
    const auto a = runTask(catalog.search(QStringLiteral("BTC")));
    // Both spellings reduce to "btc", which serves as the cache key and is also what goes out in
    // the query string.
    const auto b = runTask(catalog.search(QStringLiteral(" btc")));
    ASSERT_EQ(market.requests().size(), 1u);
    EXPECT_EQ(market.rawQueries(QStringLiteral("/api/v3/search")), std::vector<QString>{QStringLiteral("query=btc")});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].image, QStringLiteral("https://markets.test/logos/bitcoin.png")) << "from \"large\"";
}

TEST(MarketCoinRead, MembersAndUniqueness)
{
    // With no "large" picture in the search item, the thumbnail is used instead.
    const auto thumbOnly = MarketCoin::fromSearch(Json{{"id", "a"}, {"symbol", "a"}, {"thumb", "https://t/a.png"}});
    EXPECT_EQ(thumbOnly.image, QStringLiteral("https://t/a.png"));
    // A null id and a missing symbol both read as empty strings; neither throws.
    const auto bare = MarketCoin::fromMarket(Json{{"id", nullptr}});
    EXPECT_EQ(bare.id, QString());
    EXPECT_EQ(bare.symbol, QString());
    // A rank is taken only from a JSON integer. Null, a fraction and a number in quotes leave it
    // unset, the same as a missing member.
    for (const Json &rank : {Json(nullptr), Json(1.5), Json("3")}) {
        SCOPED_TRACE(rank.dump());
        EXPECT_FALSE(MarketCoin::fromMarket(Json{{"id", "a"}, {"market_cap_rank", rank}}).marketCapRank);
    }
    EXPECT_FALSE(MarketCoin::fromMarket(Json{{"id", "a"}}).marketCapRank);

    std::vector<MarketCoin> coins(5);
    coins[0].id = QStringLiteral("btc");
    coins[0].name = QStringLiteral("first");
    coins[1].id = QStringLiteral("btc");
    coins[1].name = QStringLiteral("second");
    coins[2].id = QString();
    coins[3].id = QStringLiteral("zarn:native");
    coins[4].id = QStringLiteral("eth");
    // Of the five coins, the second "btc" loses to the first, and the empty id and "zarn:native"
    // are dropped. That leaves "btc" and "eth" in input order.
    const auto unique = uniqueMarketCoins(coins);
    ASSERT_EQ(unique.size(), 2u);
    EXPECT_EQ(unique[0].name, QStringLiteral("first"));
    EXPECT_EQ(unique[1].id, QStringLiteral("eth"));
}

TEST_F(PublicCatalog, CloseDropsALateAnswer)
{
    market.coins = {FakeMarketData::coin("bitcoin", "btc", "Bitcoin", 1)};
    // The delay keeps the answer outstanding long enough for close() to run while page(1) is still
    // waiting.
    market.injectFault({.fault = FakeFault::DelayHead, .delay = std::chrono::milliseconds(200)});
    bool failedClosed = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await catalog.page(1);
        } catch (const MarketDataError &e) {
            failedClosed = e.kind() == MarketDataError::Kind::closed;
        }
    };
    // A QCoro task starts at once and runs to its first suspension, so the request is already
    // under way when close() is called. The named lambda must outlive the task, because the
    // coroutine reads its captures through it.
    auto running = body();
    catalog.close();
    ASSERT_TRUE(processEventsUntil([&] { return running.isReady(); }));
    EXPECT_TRUE(failedClosed);
    EXPECT_EQ(failureOf(catalog.page(1)), QStringLiteral("closed")) << "nothing was cached and nothing is asked";
    EXPECT_EQ(market.requests().size(), 1u);
}

TEST_F(PublicCatalog, LogoMapTakesNineKnownCoinsOverHttpsOnly)
{
    auto coin = [](const char *id, const char *symbol, const char *image) {
        MarketCoin c;
        c.id = QString::fromUtf8(id);
        c.symbol = QString::fromUtf8(symbol);
        c.image = QString::fromUtf8(image);
        return c;
    };
    // Each rejected coin breaks one rule. The false tether has a known symbol under the wrong id,
    // ethereum has a plain http picture, and cardano is not among the known coins.
    const auto map = ZarnCoinLogoMap::selectLogos({coin("bitcoin", "BTC", "https://x/btc.png"),
                                                   coin("tether-fake", "USDT", "https://x/usdt.png"),
                                                   coin("ethereum", "ETH", "http://x/eth.png"),
                                                   coin("dogecoin", "DOGE", "https://x/doge.png"),
                                                   coin("cardano", "ADA", "https://x/ada.png")});
    EXPECT_EQ(map, (std::map<QString, QString>{{"BTC", "https://x/btc.png"}, {"DOGE", "https://x/doge.png"}}));
}

TEST_F(PublicCatalog, LogoMapLoadsOncePerProcessAndFailureStaysEmpty)
{
    // The built-in host is routed to the fake for this test.
    routing->addRoute(PublicMarketCatalog::builtInBaseUrl(), market.baseUrl());
    market.coins = {FakeMarketData::coin("bitcoin", "btc", "Bitcoin", 1)};
    // The map is shared by the whole process, so its loaded state outlives a single test.
    auto &logos = ZarnCoinLogoMap::shared();
    auto first = logos.ensureLoaded();
    // Started before the event loop has run, the second call has to join the first one's request
    // instead of sending its own.
    auto second = logos.ensureLoaded();
    ASSERT_TRUE(processEventsUntil([&] { return first.isReady() && second.isReady(); }));
    EXPECT_EQ(market.requests().size(), 1u);
    EXPECT_EQ(logos.logoUrl(QStringLiteral("btc")), QStringLiteral("https://markets.test/logos/bitcoin.png"));

    // Without this reset the map would count as loaded and ensureLoaded would send nothing,
    // leaving the failure path untested.
    logos.resetForTests();
    market.clearRequests();
    market.statusByPath[QStringLiteral("/api/v3/coins/markets")] = 500;
    // The 500 answer does not surface as an exception here. loaded() then means that an attempt
    // was finished, not that logos are present.
    runTask(logos.ensureLoaded());
    EXPECT_TRUE(logos.loaded());
    EXPECT_FALSE(logos.logoUrl(QStringLiteral("BTC")));
    runTask(logos.ensureLoaded());
    EXPECT_EQ(market.requests().size(), 1u) << "a failed load is not retried";
}

} // namespace
