/*
 * Tests the exchange controller without its widgets: which rows it shows, how search and
 * favourites narrow them, what a trade tap does, and which answer wins when loads overlap. The
 * fixture builds a controller on a bare home state for each test and collects its notices and
 * detail requests in lists. Where the order of answers matters, HeldLoads takes the market's place
 * and keeps loads waiting until they are released by number.
 */
#include "home/exchange_controller.h"
#include "home/home_test_support.h"
#include "markets/dynamic_token_listing_service.h"
#include "support/async.h"

#include <QSet>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// Holds each load until the test releases it.
class HeldLoads final : public QObject {
    Q_OBJECT
public:
    struct Load {
        int limit;
        QString query;
    };
    // Loads are numbered from 0 in the order they arrive, and load n returns answers[n]. The array
    // is held by pointer, so it needs an entry for each load started and must live until they
    // finish.
    ZarnExchangeController::Loader loader(ZarnExchangeMarketPageResult *answers)
    {
        return [this, answers](int limit, QString query) -> QCoro::Task<ZarnExchangeMarketPageResult> {
            const int n = int(loads.size());
            loads.push_back({limit, query});
            // One step signal wakes all the waiting loads, so each looks for its own number and
            // waits again if it is not there. A load released before it starts does not wait at
            // all.
            while (!released.contains(n)) {
                auto waiting = qCoro(this, &HeldLoads::step);
                co_await std::move(waiting);
            }
            ZarnExchangeMarketPageResult answer = answers[n];
            co_return answer;
        };
    }
    void release(int n)
    {
        // The number goes in before the signal. The other way round, the load could wake, find
        // itself still held, and wait for a signal that has already passed.
        released.insert(n);
        Q_EMIT step();
    }
    std::vector<Load> loads;
    QSet<int> released;

Q_SIGNALS:
    void step();
};

ZarnExchangeMarketPageResult page(int rows, int total)
{
    ZarnExchangeMarketPageResult r;
    for (int i = 0; i < rows; ++i) {
        ZarnMarketAsset a;
        a.symbol = QStringLiteral("T%1").arg(i);
        a.name = a.symbol;
        a.pair = a.symbol + QStringLiteral("/USDT");
        r.assets.push_back(a);
    }
    r.totalCount = total;
    // page(50, 80) says there is more to load; a page whose rows reach the total says there is
    // not.
    r.hasMore = rows < total;
    r.loadState = ZarnMarketLoadState::online;
    r.statusLine = QStringLiteral("%1 rows").arg(rows);
    return r;
}

QStringList symbolsOf(const std::vector<ZarnMarketAsset> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.symbol;
    return out;
}

class HomeExchangeTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        ZarnDynamicTokenListingService::shared().resetForTests();
        ZarnHomeState &s = bareState();
        QObject::connect(&s, &ZarnHomeState::noticeRequested, [this](const QString &t) { notices << t; });
        exchange = std::make_unique<ZarnExchangeController>(s);
        exchange->setDetailOpener([this](const ZarnExchangeController::DetailRequest &r) { opened.push_back(r); });
    }
    void TearDown() override
    {
        // The controller was built on the fixture's home state, so it goes before the base class
        // tears that down.
        exchange.reset();
        ZarnDynamicTokenListingService::shared().resetForTests();
        HomeFixture::TearDown();
    }
    std::unique_ptr<ZarnExchangeController> exchange;
    std::vector<ZarnExchangeController::DetailRequest> opened;
    QStringList notices;
};

TEST_F(HomeExchangeTest, StartShowsCoreRowsAndTheTwoFavourites)
{
    EXPECT_EQ(exchange->visibleRows().size(), 13u);
    // Segment 1 lists favourites alone, so switching off both starting ones must leave it empty,
    // not fall back to the full list.
    exchange->setSegment(1);
    EXPECT_EQ(symbolsOf(exchange->visibleRows()), (QStringList{QStringLiteral("ZARN"), QStringLiteral("BTC")}));
    exchange->toggleFavourite(QStringLiteral("ZARN/USDT"));
    exchange->toggleFavourite(QStringLiteral("BTC/USDT"));
    EXPECT_TRUE(exchange->visibleRows().empty());
    exchange->toggleFavourite(QStringLiteral("ETH/USDT"));
    EXPECT_EQ(exchange->favouritePairs(), QStringList{QStringLiteral("ETH/USDT")});
}

TEST_F(HomeExchangeTest, SearchMatchesSymbolNameOrPair)
{
    struct Case {
        const char *search;
        QStringList symbols;
    };
    const Case cases[] = {
        {"  BTC ", {"BTC"}},
        {"tether", {"USDT"}},
        {"usdt/zarn", {"USDT"}},
        {"coin", {"ZARN", "BTC", "DOGE", "TON", "LTC"}},
        {"nothing-like-this", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        exchange->setSearch(QString::fromUtf8(c.search));
        // An empty search filters nothing and shows all 13 core rows; the empty symbol list in
        // that case is not compared.
        if (!*c.search)
            EXPECT_EQ(exchange->visibleRows().size(), 13u);
        else
            EXPECT_EQ(symbolsOf(exchange->visibleRows()), c.symbols);
    }
}

TEST_F(HomeExchangeTest, CustomRowsReplaceInPlaceThenListedTokensAppend)
{
    ZarnMarketAsset zarn;
    zarn.symbol = QStringLiteral("zarn");
    zarn.name = QStringLiteral("ZARN Custom");
    zarn.pair = QStringLiteral("ZARN/USDT");
    ZarnMarketAsset pepe;
    pepe.symbol = QStringLiteral("PEPE");
    pepe.name = QStringLiteral("Pepe");
    pepe.pair = QStringLiteral("PEPE/USDT");
    exchange->addCustomMarket(zarn);
    exchange->addCustomMarket(pepe);
    ZarnListedToken token;
    token.tokenId = QStringLiteral("tok_1");
    token.symbol = QStringLiteral("TST");
    token.name = QStringLiteral("Test Token");
    token.decimals = 8;
    ZarnDynamicTokenListingService::shared().listToken(token);
    ZarnListedToken shadow = token;
    shadow.tokenId = QStringLiteral("tok_2");
    shadow.symbol = QStringLiteral("PEPE");
    ZarnDynamicTokenListingService::shared().listToken(shadow);

    // 13 core rows plus PEPE and TST make 15. The custom zarn row takes over row 0 instead of
    // being added, PEPE follows the core rows at 13 and TST comes at 14. The second listed token
    // has its own id but the symbol PEPE, which is already held, so it adds no row.
    const auto rows = exchange->candidateRows();
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0].name, QStringLiteral("ZARN Custom"));
    EXPECT_EQ(rows[1].symbol, QStringLiteral("BTC"));
    EXPECT_EQ(rows[13].name, QStringLiteral("Pepe"));
    EXPECT_EQ(rows[14].pair, QStringLiteral("TST/USDT"));
    EXPECT_EQ(rows[14].network, QStringLiteral("ZARN Testnet Token"));
    EXPECT_TRUE(rows[14].tradingSupported);
    EXPECT_EQ(exchange->pairList().size(), 15);
    EXPECT_TRUE(exchange->heldKeys().contains(QStringLiteral("PEPE")));
}

TEST_F(HomeExchangeTest, TradeButtonsOfClosedRowsOnlyNoticeWhileTheRowOpensTheDetail)
{
    const auto rows = exchange->candidateRows();
    const ZarnMarketAsset &eth = rows[2];
    exchange->tradeTapped(eth);
    EXPECT_EQ(notices, QStringList{QStringLiteral("ETH harici ağı henüz desteklenmiyor (Al/Sat kapalı).")});
    EXPECT_TRUE(opened.empty());
    exchange->openCoinDetail(eth);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, QStringLiteral("Ethereum (ETH)"));
    EXPECT_EQ(opened[0].pair, QStringLiteral("ETH/USDT"));
    EXPECT_FALSE(opened[0].isFavourite);
    EXPECT_EQ(opened[0].pairs.size(), 13);

    // For a row open to trading, the same tap opens the detail and adds no notice, so the count
    // stays at the one from ETH.
    exchange->tradeTapped(rows[0]);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].title, QStringLiteral("ZARN Coin (ZARN)"));
    EXPECT_TRUE(opened[1].isFavourite);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(ZarnExchangeController::demoPriceMap().value(QStringLiteral("BTC")), 70000);
}

TEST_F(HomeExchangeTest, LoadMoreAsksForMoreAndOnlyTheLatestAnswerIsKept)
{
    HeldLoads held;
    ZarnExchangeMarketPageResult answers[] = {page(50, 80), page(75, 80)};
    exchange->setLoader(held.loader(answers));
    // The task runs as far as the held loader before anyone waits for it, which is why loading is
    // already true on the next line and both loads are recorded below.
    auto first = exchange->refreshMarkets(true);
    EXPECT_TRUE(exchange->loading());
    auto second = exchange->refreshMarkets(true);
    ASSERT_EQ(held.loads.size(), 2u);
    // The limit grows from 25 by 25 with each call, though the first has not been answered yet:
    // 50, then 75.
    EXPECT_EQ(held.loads[0].limit, 50);
    EXPECT_EQ(held.loads[1].limit, 75);

    // The newer answer arrives first; the older one must not shrink the list afterwards.
    held.release(1);
    runTask(std::move(second));
    EXPECT_EQ(exchange->marketRows().size(), 75u);
    // The older load is let finish too. Its 50 rows must be dropped in favour of the 75 already
    // shown, and no load may still be waiting on held when it goes out of scope.
    held.release(0);
    runTask(std::move(first));
    EXPECT_FALSE(exchange->loading());
    EXPECT_EQ(exchange->marketRows().size(), 75u);
    EXPECT_EQ(exchange->statusLine(), QStringLiteral("75 rows"));
    EXPECT_EQ(exchange->totalCount(), 80);
}

} // namespace
} // namespace zarn::test

#include "home_exchange_test.moc"
