/*
 * Checks how the market list is built from one node call and the built-in core rows, and how
 * prices and changes become text. Tests give the fake node rows or a fault, fetch a page through
 * load, then check the rows and the load state. A usable reply overlays the core rows and appends
 * new symbols, while a failed or malformed one falls back to the core rows plus locally listed
 * tokens. Many expected counts and indexes build on the 13 core rows, so changing those touches
 * several tests.
 */
#include "markets/exchange_market_service.h"

#include "frame/l10n/locale.h"
#include "market_test_support.h"
#include "support/async.h"
#include "support/l10n_support.h"

#include <cmath>
#include <limits>

using namespace zarn;
using namespace zarn::test;

namespace {

using Json = nlohmann::ordered_json;

class ExchangeMarkets : public MarketFixture {
protected:
    // Builds a new service for each call, so nothing kept inside a service object can carry over
    // from one load to the next.
    ZarnExchangeMarketPageResult load(int limit, const QString &query)
    {
        return runTask(ZarnExchangeMarketService().loadMarkets(limit, query));
    }
    static QStringList symbols(const ZarnExchangeMarketPageResult &r)
    {
        QStringList out;
        for (const auto &a : r.assets)
            out << a.symbol;
        return out;
    }
};

// Order matters as well as content: tests expect ZARN at index 0, BTC at 1 and ETH at 2, and the
// first extra row at index 13.
const QStringList kCore = {"ZARN", "BTC", "ETH", "BNB", "SOL", "TRX", "XRP", "ADA", "DOGE", "AVAX", "TON", "LTC", "USDT"};

TEST_F(ExchangeMarkets, SendsTheQueryAsTypedInOneEnvelope)
{
    // The spaces and the mixed case must reach the node unchanged, although the offline search
    // below trims and ignores case.
    load(25, QStringLiteral(" Btc "));
    const auto calls = rpcCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, QStringLiteral("/rpc"));
    // Compared byte for byte, so key order and the lack of spaces in the JSON count too.
    EXPECT_EQ(calls[0].body,
              QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"zarn_getExchangeMarkets","params":{"query":" Btc ","offset":0,"limit":25}})"));
    EXPECT_TRUE(calls[0].headers.contains({QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")}));
}

TEST_F(ExchangeMarkets, OfflineFallbackListsCoreRowsThenListedTokens)
{
    dropNode();
    auto r = load(25, QString());
    EXPECT_EQ(symbols(r), kCore);
    EXPECT_EQ(r.totalCount, 13);
    EXPECT_FALSE(r.hasMore);
    EXPECT_EQ(r.loadState, ZarnMarketLoadState::offlineFallback);
    EXPECT_EQ(r.statusLine, u8("Piyasa verilerine ulaşılamadı · 13 kayıtlı varlık listelendi"));

    listToken(QStringLiteral("tok_abc_1"), QStringLiteral("ABC"), QStringLiteral("Abc Token"));
    // This token reuses a core symbol and must be dropped: 13 core rows plus ABC make 14, and
    // index 2 keeps the name Ethereum.
    listToken(QStringLiteral("tok_eth_2"), QStringLiteral("ETH"), QStringLiteral("Fake Ether"));
    r = load(25, QString());
    ASSERT_EQ(r.assets.size(), 14u) << "a listed token never repeats a core symbol";
    EXPECT_EQ(r.assets[2].name, QStringLiteral("Ethereum"));
    EXPECT_EQ(r.assets[13].symbol, QStringLiteral("ABC"));
    EXPECT_EQ(r.assets[13].pair, QStringLiteral("ABC/USDT"));
    EXPECT_EQ(r.assets[13].network, QStringLiteral("ZARN Testnet Token"));
    EXPECT_TRUE(r.assets[13].tradingSupported);

    // A limit of 0 returns an empty page, yet hasMore is true because matching rows remain beyond
    // it.
    r = load(0, QString());
    EXPECT_TRUE(r.assets.empty());
    EXPECT_TRUE(r.hasMore);
}

TEST_F(ExchangeMarkets, NodeRowsOverrideInPlaceAndAppendNewSymbols)
{
    // The rows cover one rule each: a lower-case symbol still hits the BTC row, ZARN ignores a
    // false trading flag, a null symbol falls back to base (trimmed and put in upper case), and a
    // blank symbol or a non-object is skipped without spoiling the reply. Only QQQ is new, so 13 +
    // 1 = 14 rows.
    node.exchangeMarkets = {
        Json{{"symbol", "btc"}, {"price", 65000.5}, {"change_24h_percent", 1.234}, {"trade_count", 3}},
        Json{{"symbol", "ZARN"}, {"trading_supported", false}},
        Json{{"symbol", nullptr}, {"base", "qqq "}, {"price", 2}},
        Json{{"symbol", "  "}},
        Json(5),
    };
    // The node's own total wins over the number of rows built: 14 rows against 500 leaves hasMore
    // true.
    node.exchangeTotalCount = 500;
    const auto r = load(25, QString());
    EXPECT_EQ(r.loadState, ZarnMarketLoadState::online);
    EXPECT_EQ(r.statusLine, u8("Piyasa verileri güncel · 500 kayıtlı varlık"));
    EXPECT_EQ(r.totalCount, 500);
    EXPECT_TRUE(r.hasMore);
    ASSERT_EQ(r.assets.size(), 14u);
    EXPECT_EQ(r.assets[1].symbol, QStringLiteral("BTC"));
    EXPECT_EQ(r.assets[1].priceDisplay(), QStringLiteral("$65000.50"));
    EXPECT_EQ(r.assets[1].changeDisplay(), QStringLiteral("+%1.23"));
    EXPECT_EQ(r.assets[1].name, QStringLiteral("BTC")) << "node rows replace the core row whole";
    EXPECT_TRUE(r.assets[0].tradingSupported) << "ZARN always trades";
    EXPECT_EQ(r.assets[13].symbol, QStringLiteral("QQQ"));
    EXPECT_EQ(r.assets[13].pair, QStringLiteral("QQQ/USDT"));
    EXPECT_EQ(r.assets[13].network, QStringLiteral("ZARN Testnet"));
    // Without a trading_supported field a new node row does not trade, unlike the listed token ABC
    // in the offline test.
    EXPECT_FALSE(r.assets[13].tradingSupported);
}

TEST_F(ExchangeMarkets, QueryMatchesSymbolNameOrPair)
{
    dropNode();
    // The leading space is trimmed before matching; otherwise no row would be found.
    EXPECT_EQ(symbols(load(25, QStringLiteral(" USDT"))), kCore) << "every pair holds USDT";
    // None of these symbols contains the query, so the hits come from the names, with case
    // ignored.
    EXPECT_EQ(symbols(load(25, QStringLiteral("coin"))), (QStringList{"ZARN", "BTC", "DOGE", "TON", "LTC"}));
}

TEST_F(ExchangeMarkets, MalformedNumbersMakeTheWholeReplyUnusable)
{
    struct Case {
        const char *name;
        Json result;
    };
    // Each reply has one bad number. A null trade_count is refused although an absent one is
    // accepted, as the node rows in the earlier test show. 1e30 is far above the signed 64-bit
    // maximum of about 9.22e18, and 18446744073709551615 is 2^64 - 1, which fits only an unsigned
    // type.
    const std::vector<Case> cases = {
        {"total_count text", Json{{"total_count", "5"}, {"markets", Json::array()}}},
        {"price text", Json{{"markets", Json::array({Json{{"symbol", "BTC"}, {"price", "1"}}})}}},
        {"change bool", Json{{"markets", Json::array({Json{{"symbol", "BTC"}, {"change_24h_percent", true}}})}}},
        {"trade_count null", Json{{"markets", Json::array({Json{{"symbol", "BTC"}, {"trade_count", nullptr}}})}}},
        {"trade_count past 64 bits", Json{{"markets", Json::array({Json{{"symbol", "BTC"}, {"trade_count", 1e30}}})}}},
        {"total_count past 64 bits", Json{{"total_count", 18446744073709551615ull}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        node.setFault(QStringLiteral("zarn_getExchangeMarkets"),
                      {.body = FakeOwnNode::BodyKind::Raw,
                       .raw = QByteArray::fromStdString(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", c.result}}.dump())});
        const auto r = load(25, QString());
        EXPECT_EQ(r.loadState, ZarnMarketLoadState::offlineFallback);
        // The name tells the two sources apart: a node row for BTC without a name would show
        // "BTC", so "Bitcoin" proves that no part of the bad reply was applied.
        EXPECT_EQ(r.assets[1].name, QStringLiteral("Bitcoin"));
    }
    // Absent markets, or markets that are no list, still count as an answer.
    node.setFault(QStringLiteral("zarn_getExchangeMarkets"),
                  {.body = FakeOwnNode::BodyKind::Raw, .raw = R"({"jsonrpc":"2.0","id":1,"result":{"markets":{}}})"});
    EXPECT_EQ(load(25, QString()).loadState, ZarnMarketLoadState::online);
}

TEST_F(ExchangeMarkets, UnusableRepliesFallBackOffline)
{
    struct Case {
        const char *name;
        FakeOwnNode::Fault fault;
    };
    // The failures sit at different layers: HTTP status, RPC error, text encoding, JSON shape, a
    // missing result and body size. Each must end in the same fallback instead of an exception.
    const std::vector<Case> cases = {
        {"status 500", {.status = 500}},
        {"error object", {.body = FakeOwnNode::BodyKind::ErrorObject}},
        {"invalid utf-8", {.body = FakeOwnNode::BodyKind::InvalidUtf8}},
        {"top level array", {.body = FakeOwnNode::BodyKind::NonObject}},
        {"result missing", {.body = FakeOwnNode::BodyKind::ResultMissing}},
        {"body past 1 MiB", {.body = FakeOwnNode::BodyKind::Raw, .raw = QByteArray(1024 * 1024 + 1, ' ')}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        node.setFault(QStringLiteral("zarn_getExchangeMarkets"), c.fault);
        EXPECT_EQ(load(25, QString()).loadState, ZarnMarketLoadState::offlineFallback);
    }
}

TEST_F(ExchangeMarkets, AStalledNodeGivesUpAfterTwoSecondsToTheHead)
{
    useDirectNode();
    // Lets the test clock move by itself, so the wait is measured in clock time. The node's 60000
    // ms delay lies far beyond the limit.
    clock->setAutoAdvance(true);
    node.setFault(QStringLiteral("zarn_getExchangeMarkets"), {.headDelayMs = 60000});
    const qint64 before = clock->monotonicMs();
    const auto r = load(25, QString());
    // An exact match: a second attempt or a longer wait would add to the 2000 ms.
    EXPECT_EQ(clock->monotonicMs() - before, 2000);
    EXPECT_EQ(r.loadState, ZarnMarketLoadState::offlineFallback);
    EXPECT_EQ(r.totalCount, 13);
}

TEST(MarketAssetTexts, PriceAndChangeDisplays)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> price;
        const char *expected;
    };
    // Zero, negative, missing and non-finite prices share one text. Valid prices get more decimals
    // as they get smaller: two for 1234.5, four for 12.3456789 (rounded up to 12.3457) and six for
    // 0.000123456.
    for (const Case &c : std::vector<Case>{{0.0, "Fiyat mevcut değil"},
                                           {std::nullopt, "Fiyat mevcut değil"},
                                           {inf, "Fiyat mevcut değil"},
                                           {std::nan(""), "Fiyat mevcut değil"},
                                           {-3.0, "Fiyat mevcut değil"},
                                           {1234.5, "$1234.50"},
                                           {12.3456789, "$12.3457"},
                                           {0.000123456, "$0.000123"}}) {
        SCOPED_TRACE(c.expected);
        ZarnMarketAsset a;
        a.priceUsd = c.price;
        EXPECT_EQ(a.priceDisplay(), u8(c.expected));
    }
    // Shown as it is made: the missing price in the active language, a price unchanged.
    useMergedBundles(QStringLiteral("en"));
    EXPECT_EQ(zarnUsdPriceText(std::nullopt), QStringLiteral("Price not available"));
    EXPECT_EQ(zarnUsdPriceText(12.5), QStringLiteral("$12.5000"));
    // Back to Turkish before the change cases, whose expected texts are in that language.
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
    struct ChangeCase {
        std::optional<double> change;
        bool trades;
        const char *expected;
    };
    // The percent sign follows a plus but precedes a minus, and zero counts as positive. A change
    // of 5.0 is hidden when there were no trades, and a missing or infinite change gives the same
    // text even with trades.
    for (const ChangeCase &c : std::vector<ChangeCase>{{1.234, true, "+%1.23"},
                                                       {-0.5, true, "%-0.50"},
                                                       {0.0, true, "+%0.00"},
                                                       {5.0, false, "Henüz işlem yok"},
                                                       {std::nullopt, true, "Henüz işlem yok"},
                                                       {inf, true, "Henüz işlem yok"}}) {
        SCOPED_TRACE(c.expected);
        ZarnMarketAsset a;
        a.change24hPercent = c.change;
        a.hasTrades = c.trades;
        EXPECT_EQ(a.changeDisplay(), u8(c.expected));
    }
}

} // namespace
