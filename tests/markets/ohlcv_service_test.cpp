/*
 * Runs the OHLCV service against a fake node and checks what a caller gets back: candles, derived
 * figures and one message. The fixture's fetch() drives a fresh service through one request, while
 * the tests set the reply beforehand, either as stored candles or as a fault on the RPC method.
 * Bad rows are dropped one by one, but a bad reply empties the whole result and selects a failure
 * message. The last test feeds candles straight to the statistics, with no node involved.
 */
#include "markets/ohlcv_service.h"

#include "market_test_support.h"

#include <limits>

using namespace zarn;
using namespace zarn::test;

namespace {

using Json = nlohmann::ordered_json;

Json candle(double o, double h, double l, double c, double v)
{
    return Json{{"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}, {"timestamp", 1}};
}

class OhlcvFetch : public MarketFixture {
protected:
    ZarnOhlcvFetchResult fetch(const char *pair = "BTC/USDT", const char *timeframe = "15m")
    {
        return runTask(ZarnOhlcvService().fetchOhlcv(QString::fromUtf8(pair), QString::fromUtf8(timeframe)));
    }
    // Sends the given result as a raw body, so it reaches the service as written here instead of
    // being built from the node's stored candles. The fault has to be set before fetch() is
    // called.
    void answerResult(const Json &result)
    {
        node.setFault(QStringLiteral("zarn_getMarketOhlcv"),
                      {.body = FakeOwnNode::BodyKind::Raw,
                       .raw = QByteArray::fromStdString(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump())});
    }
};

TEST_F(OhlcvFetch, AsksForOnePairAndTimeframeAndDerivesTheFigures)
{
    node.ohlcvCandles[{QStringLiteral("BTC/USDT"), QStringLiteral("1h")}] =
        Json::array({candle(100, 120, 90, 105, 2), candle(105, 130, 80, 110, 3.5)});
    const auto r = fetch("BTC/USDT", "1h");
    ASSERT_EQ(rpcCalls().size(), 1u);
    // The comparison is on exact text, so key order and the limit of 120 are part of what is
    // pinned.
    EXPECT_EQ(rpcCalls()[0].body,
              QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"zarn_getMarketOhlcv","params":{"pair":"BTC/USDT","timeframe":"1h","limit":120}})"));
    ASSERT_EQ(r.candles.size(), 2u);
    EXPECT_EQ(r.message, u8("Test düğümünden doğrulanmış OHLCV verisi (2 mum)."));
    // Change runs from the first open to the last close: (110 - 100) / 100 gives 10 percent. High
    // and low are the extremes over both candles, and volume is the sum 2 + 3.5.
    EXPECT_EQ(r.stats.lastPrice, 110);
    EXPECT_EQ(r.stats.changePercent, 10);
    EXPECT_EQ(r.stats.high, 130);
    EXPECT_EQ(r.stats.low, 80);
    EXPECT_EQ(r.stats.volume, 5.5);
}

TEST_F(OhlcvFetch, CandleRows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        Json candles;
        std::size_t kept;
        // Empty means that no row survives, in which case the no-history message and absent
        // statistics are expected.
        std::optional<double> firstVolume;
    };
    // A price that is absent or null drops its row, while an absent or negative volume keeps the
    // row with volume 0. JSON has no NaN and the library writes it as null, so the non-finite case
    // arrives as a null open.
    const std::vector<Case> cases = {
        {"no close", Json::array({Json{{"open", 1}, {"high", 1}, {"low", 1}}, candle(1, 2, 1, 2, 1)}), 1, 1},
        {"null close", Json::array({Json{{"open", 1}, {"high", 1}, {"low", 1}, {"close", nullptr}}}), 0, std::nullopt},
        {"negative volume", Json::array({candle(1, 2, 1, 2, -5)}), 1, 0},
        {"no volume", Json::array({Json{{"open", 1}, {"high", 1}, {"low", 1}, {"close", 1}}}), 1, 0},
        {"non-finite price", Json::array({candle(nan, 2, 1, 2, 1)}), 0, std::nullopt},
        {"elements that are no object", Json::array({1, "x", candle(1, 2, 1, 2, 4)}), 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answerResult(Json{{"candles", c.candles}});
        const auto r = fetch();
        EXPECT_EQ(r.candles.size(), c.kept);
        if (c.firstVolume) {
            ASSERT_FALSE(r.candles.empty());
            EXPECT_EQ(r.candles[0].volume, *c.firstVolume);
            EXPECT_EQ(r.message, ZarnOhlcvService::successMessage(int(c.kept)));
        } else {
            EXPECT_EQ(r.message, ZarnOhlcvService::noHistoryMessage());
            EXPECT_FALSE(r.stats.lastPrice);
        }
    }
    // 130 is above the 120 that the request asks for, so a cut on receipt would show.
    std::vector<Json> many;
    for (int i = 0; i < 130; ++i)
        many.push_back(candle(1, 1, 1, 1, 1));
    answerResult(Json{{"candles", many}});
    EXPECT_EQ(fetch().candles.size(), 130u) << "the service trims nothing";
}

TEST_F(OhlcvFetch, FailuresGiveEmptyResultsWithTheirMessages)
{
    struct Case {
        const char *name;
        FakeOwnNode::Fault fault;
        QString message;
    };
    // This body holds a valid candle, so with status 500 the empty result can come only from the
    // status.
    const QByteArray goodBody = QByteArray::fromStdString(
        Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"candles", Json::array({candle(1, 1, 1, 1, 1)})}}}}.dump());
    // A readable reply of the wrong form gives the shape message; undecodable bytes, a mistyped
    // price or an oversized body give the connection message. Unlike a null price, which costs one
    // row, a text price fails the whole fetch.
    const std::vector<Case> cases = {
        {"status 500 with candles", {.status = 500, .body = FakeOwnNode::BodyKind::Raw, .raw = goodBody},
         ZarnOhlcvService::statusFailureMessage()},
        {"top level array", {.body = FakeOwnNode::BodyKind::NonObject}, ZarnOhlcvService::shapeFailureMessage()},
        {"error object", {.body = FakeOwnNode::BodyKind::ErrorObject}, ZarnOhlcvService::shapeFailureMessage()},
        {"invalid utf-8", {.body = FakeOwnNode::BodyKind::InvalidUtf8}, ZarnOhlcvService::connectionFailureMessage()},
        {"open is text",
         {.body = FakeOwnNode::BodyKind::Raw, .raw = R"({"result":{"candles":[{"open":"1","high":1,"low":1,"close":1}]}})"},
         ZarnOhlcvService::connectionFailureMessage()},
        {"body past 1 MiB", {.body = FakeOwnNode::BodyKind::Raw, .raw = QByteArray(1024 * 1024 + 10, ' ')},
         ZarnOhlcvService::connectionFailureMessage()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        node.setFault(QStringLiteral("zarn_getMarketOhlcv"), c.fault);
        const auto r = fetch();
        EXPECT_TRUE(r.candles.empty());
        EXPECT_FALSE(r.stats.lastPrice);
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(ZarnOhlcvService::statusFailureMessage(), u8("OHLCV servisi çevrimdışı. Sahte mum, fiyat veya hacim üretilmez."));
    // A result whose candles are no array, or are missing, counts as no history and not as a shape
    // failure.
    answerResult(Json{{"candles", Json::object()}});
    EXPECT_EQ(fetch().message, ZarnOhlcvService::noHistoryMessage());
    answerResult(Json::object());
    EXPECT_EQ(fetch().message, ZarnOhlcvService::noHistoryMessage());
    dropNode();
    EXPECT_EQ(fetch().message, u8("RPC bağlantısı yok (Çevrimdışı Testnet). Sahte mum, fiyat veya hacim üretilmez."));
}

TEST_F(OhlcvFetch, HeadStallEndsAfterTwoSeconds)
{
    useDirectNode();
    clock->setAutoAdvance(true);
    // The head would come 1 ms after the limit, so the fetch must give up at exactly 2000 ms on
    // the fixture's clock.
    node.setFault(QStringLiteral("zarn_getMarketOhlcv"), {.headDelayMs = 2001});
    const qint64 before = clock->monotonicMs();
    EXPECT_EQ(fetch().message, ZarnOhlcvService::connectionFailureMessage());
    EXPECT_EQ(clock->monotonicMs() - before, 2000);
}

TEST(Market24hStats, FromCandles)
{
    EXPECT_FALSE(ZarnMarket24hStats::fromCandles({}).lastPrice);
    // With an open of 0 there is nothing to divide by, so the change is reported as 0.
    const auto zeroOpen = ZarnMarket24hStats::fromCandles({ZarnOhlcvCandle{0, 5, 0, 4, 1}});
    EXPECT_EQ(zeroOpen.changePercent, 0);
    const auto one = ZarnMarket24hStats::fromCandles({ZarnOhlcvCandle{100, 112, 99, 110, 7}});
    EXPECT_EQ(one.changePercent, 10);
    EXPECT_EQ(one.high, 112);
    EXPECT_EQ(one.low, 99);
    EXPECT_EQ(one.volume, 7);
}

} // namespace
