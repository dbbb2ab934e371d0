/*
 * Tests the coin picker at three levels: its controller alone, its page, and the zarnPickCoin()
 * call that opens the page for others. The controller tests use a scripted catalogue that holds
 * each answer until it is released, so pages and searches can overlap or arrive in the wrong
 * order. The page tests use the fake node and market service, click real rows, and collect what
 * the finished signal delivers. The last two open the picker through a navigator and from the pool
 * creation sheet, and follow the chosen coin back to the caller.
 */
#include "markets/coin_picker_controller.h"
#include "markets/ui/coin_picker.h"
#include "markets/ui/liquidity_pools_view.h"
#include "markets/ui/universal_coin_catalog_page.h"

#include "frame/kit/kit_buttons.h"
#include "frame/tasks/async_errors.h"
#include "frame/ui/navigator.h"
#include "frame/l10n/zarn_tr.h"
#include "market_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPromise>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

using namespace zarn;
using namespace zarn::test;

namespace {

// Without an id the coin gets "core:" and its lower-case ticker, so two calls with the same ticker
// give the same key. Passing an id makes a different coin with the same ticker.
ZarnUniversalCoin coin(const QString &symbol, const QString &id = {})
{
    ZarnUniversalCoin c;
    c.id = id.isEmpty() ? QStringLiteral("core:") + symbol.toLower() : id;
    c.symbol = symbol;
    c.name = symbol + QStringLiteral(" Coin");
    c.networks = QStringList{QStringLiteral("ZARN Testnet")};
    c.selectedNetwork = c.networks.front();
    c.tradeableOnTestnet = true;
    return c;
}

std::vector<ZarnUniversalCoin> coins(const QStringList &symbols)
{
    std::vector<ZarnUniversalCoin> out;
    for (const QString &s : symbols)
        out.push_back(coin(s));
    return out;
}

// A catalogue whose answers wait until the test releases them, in any order.
class ScriptedCatalogue {
public:
    // One request with its own gate and answer. It is shared between the test's list and the
    // waiting coroutine, so it lives as long as either needs it.
    struct Call {
        int page = 0;
        QString query;
        QPromise<void> gate;
        ZarnUniversalCatalogPage pageAnswer;
        std::vector<ZarnUniversalCoin> searchAnswer;
        // Completes the future that the coroutine waits on. The answer must be filled in before
        // this, and a call is released once.
        void release()
        {
            gate.start();
            gate.finish();
        }
    };

    ZarnCoinPickerSource source()
    {
        ZarnCoinPickerSource s;
        // The call is recorded before the coroutine starts to wait, so a test sees the request at
        // once and can decide later how it ends.
        s.loadPage = [this](QSet<QString>, int page, QString) {
            auto call = std::make_shared<Call>();
            call->page = page;
            pages.push_back(call);
            return answerPage(call);
        };
        s.search = [this](QSet<QString>, std::vector<ZarnUniversalCoin>, QString query) {
            auto call = std::make_shared<Call>();
            call->query = query;
            searches.push_back(call);
            return answerSearch(call);
        };
        s.dispose = [this] { ++disposed; };
        return s;
    }

    // The shared pointer is passed by value, so the coroutine's own frame keeps the call alive
    // while it waits.
    static QCoro::Task<ZarnUniversalCatalogPage> answerPage(std::shared_ptr<Call> call)
    {
        co_await call->gate.future();
        // The answer is read after the gate opens, not when the request is made. That is what lets
        // a test fill it in as late as just before release().
        ZarnUniversalCatalogPage answer = call->pageAnswer;
        co_return answer;
    }
    static QCoro::Task<std::vector<ZarnUniversalCoin>> answerSearch(std::shared_ptr<Call> call)
    {
        co_await call->gate.future();
        std::vector<ZarnUniversalCoin> answer = call->searchAnswer;
        co_return answer;
    }

    std::vector<std::shared_ptr<Call>> pages;
    std::vector<std::shared_ptr<Call>> searches;
    int disposed = 0;
};

// Resuming one coroutine can queue work for the next, so a single pass may not carry an answer all
// the way. Five passes wait for no clock time and suit answers that are already released.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QStringList symbolsOf(const std::vector<ZarnUniversalCoin> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c.symbol;
    return out;
}

class CoinPickerControllerTest : public testing::Test {
protected:
    void start(const char *text)
    {
        // Runs detached, because the task does not end until its search is answered, and the test
        // itself has to give that answer afterwards.
        zarnStartDetached(controller.setSearchText(QString::fromUtf8(text)));
        settle();
    }
    void page(bool reset = false)
    {
        zarnStartDetached(controller.loadNextPage(reset));
        settle();
    }
    // The first argument is the place in the list of requests, counted from 0, not the page
    // number. at() throws if the expected request was not made.
    void answerPage(std::size_t call, const QStringList &symbols, bool more)
    {
        catalogue.pages.at(call)->pageAnswer = {more, coins(symbols)};
        catalogue.pages.at(call)->release();
        settle();
    }
    void answerSearch(std::size_t call, const QStringList &symbols)
    {
        catalogue.searches.at(call)->searchAnswer = coins(symbols);
        catalogue.searches.at(call)->release();
        settle();
    }

    ScriptedCatalogue catalogue;
    // The order of these two fields matters. The source's lambdas point into the catalogue, so it
    // must be built before the controller and destroyed after it.
    ZarnCoinPickerController controller{ZarnCatalogMode::addToExchangeMarket, {}, true, catalogue.source()};
};

TEST_F(CoinPickerControllerTest, AFinishedSearchNeitherRepeatsNorSkipsAPage)
{
    page();
    ASSERT_EQ(catalogue.pages.size(), 1u);
    // The search starts while page 1 is still held back, so two kinds of loading run at once and
    // each must keep its own state.
    start("btc");
    answerSearch(0, {"BTC"});
    EXPECT_EQ(symbolsOf(controller.visible()), QStringList{"BTC"});
    EXPECT_TRUE(controller.pageLoading()) << "the search's end does not end the page load";
    start("");
    EXPECT_FALSE(controller.shouldLoadOnScroll(0)) << "page 1 is still on its way";
    page();
    EXPECT_EQ(catalogue.pages.size(), 1u) << "no second request for page 1";

    answerPage(0, {"ZARN", "USDT"}, true);
    // The page number moves on when the answer arrives, not when the request is sent.
    EXPECT_EQ(controller.nextPage(), 2);
    EXPECT_EQ(symbolsOf(controller.visible()), (QStringList{"ZARN", "USDT"}));
    page();
    ASSERT_EQ(catalogue.pages.size(), 2u);
    EXPECT_EQ(catalogue.pages[1]->page, 2) << "the next request is page 2, none skipped";
    answerPage(1, {"PEPE"}, false);
    EXPECT_EQ(controller.nextPage(), 3);
    EXPECT_FALSE(controller.hasMore());
    EXPECT_FALSE(controller.shouldLoadOnScroll(0));
}

TEST_F(CoinPickerControllerTest, OnlyTheLatestTextsAnswerIsShown)
{
    page();
    answerPage(0, {"ZARN", "BTC", "USDT"}, false);
    // Two searches are open together, and the second is answered first.
    start("bt");
    start("btc");
    ASSERT_EQ(catalogue.searches.size(), 2u);
    answerSearch(1, {"BTC"});
    EXPECT_EQ(symbolsOf(controller.visible()), QStringList{"BTC"});
    EXPECT_FALSE(controller.searching());
    answerSearch(0, {"BTC", "BTT"});
    EXPECT_EQ(symbolsOf(controller.visible()), QStringList{"BTC"}) << "\"bt\" answering after \"btc\" is not shown";

    // Cleared while a search runs: all loaded coins, and the late answer changes nothing.
    start("us");
    // Text of blanks alone counts as an empty field.
    start("  ");
    EXPECT_EQ(symbolsOf(controller.visible()), (QStringList{"ZARN", "BTC", "USDT"}));
    answerSearch(2, {"USDT"});
    EXPECT_EQ(symbolsOf(controller.visible()), (QStringList{"ZARN", "BTC", "USDT"}));
    EXPECT_FALSE(controller.searching());
}

TEST_F(CoinPickerControllerTest, APageAnswerAfterAResetIsDropped)
{
    page();
    answerPage(0, {"ZARN"}, true);
    page();
    ASSERT_EQ(catalogue.pages.size(), 2u);
    // A reset does not wait for the running request: it empties the list and asks for page 1 while
    // page 2 is still open.
    page(true);
    ASSERT_EQ(catalogue.pages.size(), 3u);
    EXPECT_EQ(catalogue.pages[2]->page, 1);
    EXPECT_TRUE(controller.items().empty());
    answerPage(1, {"OLD"}, true);
    EXPECT_TRUE(controller.items().empty()) << "page 2 of the old list is dropped";
    // The dropped answer must not end the loading state either, since that now belongs to the
    // newer request.
    EXPECT_TRUE(controller.pageLoading());
    answerPage(2, {"ZARN", "USDT"}, true);
    EXPECT_EQ(symbolsOf(controller.items()), (QStringList{"ZARN", "USDT"}));
    EXPECT_EQ(controller.nextPage(), 2);
    EXPECT_FALSE(controller.pageLoading());
}

TEST_F(CoinPickerControllerTest, PagesAddUpByTickerAndIdWhileSearchResultsStay)
{
    page();
    answerPage(0, {"ZARN", "USDT"}, true);
    start("usd");
    // The search for "usd" is left unanswered, so the view keeps the two coins it had when the
    // text was typed.
    page();
    // Of these three, the first has a new id, the second repeats a key from page 1 and the third
    // is new. The list grows from 2 to 4.
    std::vector<ZarnUniversalCoin> second = {coin("USDT", "tether"), coin("USDT"), coin("PEPE")};
    catalogue.pages[1]->pageAnswer = {true, second};
    catalogue.pages[1]->release();
    settle();
    EXPECT_EQ(symbolsOf(controller.items()), (QStringList{"ZARN", "USDT", "USDT", "PEPE"}))
        << "a repeated ticker with another id is added, the same key is not";
    EXPECT_EQ(symbolsOf(controller.visible()), (QStringList{"ZARN", "USDT"})) << "pages do not change the view while the field holds text";
    EXPECT_FALSE(controller.shouldLoadOnScroll(0)) << "no paging while the field holds text";
    start("");
    EXPECT_EQ(controller.visible().size(), 4u);
    // The limit is strict: below 350 the next page is loaded, at 350 it is not.
    EXPECT_TRUE(controller.shouldLoadOnScroll(349));
    EXPECT_FALSE(controller.shouldLoadOnScroll(350));
}

TEST_F(CoinPickerControllerTest, SelectionKeepsItsOrderAndEndsWithTheController)
{
    controller.toggleSelected(coin("BTC"));
    controller.toggleSelected(coin("ZARN"));
    controller.toggleSelected(coin("USDT"));
    // Toggling ZARN a second time takes it out, and the coins around it keep the order in which
    // they were chosen.
    controller.toggleSelected(coin("ZARN"));
    EXPECT_EQ(symbolsOf(controller.selected()), (QStringList{"BTC", "USDT"}));
    EXPECT_FALSE(controller.isSelected(QStringLiteral("core:zarn")));

    page();
    // Page 1 is still open at this point, so its answer arrives at a controller that has already
    // ended.
    controller.dispose();
    EXPECT_EQ(catalogue.disposed, 1);
    answerPage(0, {"ZARN"}, true);
    EXPECT_TRUE(controller.items().empty()) << "an answer after closing is dropped";
}

TEST(CoinPickerTexts, TitlesPurposesAndStatusLines)
{
    struct ModeCase {
        ZarnCatalogMode mode;
        const char *title;
        const char *purpose;
    };
    // The titles are display text, while the purposes are fixed identifiers that differ for each
    // mode, also between the two pool coins.
    const ModeCase modes[] = {
        {ZarnCatalogMode::addToExchangeMarket, "Coin Ekle · Ortak Katalog", "exchange_add_coin"},
        {ZarnCatalogMode::selectForSwap, "Coin Seç · Ortak Katalog", "swap_asset"},
        {ZarnCatalogMode::addToWallet, "Varlık Ekle · Ortak Katalog", "wallet_add_asset"},
        {ZarnCatalogMode::selectForPoolFirst, "1. Coin Seç · Havuz Kataloğu", "pool_asset_a"},
        {ZarnCatalogMode::selectForPoolSecond, "2. Coin Seç · Havuz Kataloğu", "pool_asset_b"},
    };
    for (const ModeCase &m : modes) {
        EXPECT_EQ(ZarnCoinPickerController::title(m.mode), u8(m.title));
        EXPECT_EQ(ZarnCoinPickerController::purpose(m.mode), u8(m.purpose));
    }
    struct StatusCase {
        bool added;
        bool tradeable;
        const char *line;
    };
    // All four combinations: being added decides the first half of the line, except that a
    // tradeable coin not yet added reads as listable. A coin that cannot be traded shows the
    // external network in both cases.
    const StatusCase statuses[] = {
        {true, true, "Listeli · İşleme Açık"},
        {false, true, "Katalogda · Listelenebilir"},
        {false, false, "Katalogda · Harici Ağ (Al/Sat Kapalı)"},
        {true, false, "Listeli · Harici Ağ (Al/Sat Kapalı)"},
    };
    for (const StatusCase &s : statuses) {
        ZarnUniversalCoin c = coin(QStringLiteral("ABC"));
        c.alreadyAdded = s.added;
        c.tradeableOnTestnet = s.tradeable;
        EXPECT_EQ(ZarnCoinPickerController::statusLine(c), u8(s.line));
    }
}

// The picker page on the fake test node and the fake public market service.
class CoinPickerPageTest : public MarketFixture {
protected:
    void SetUp() override
    {
        MarketFixture::SetUp();
        routing->addRoute(PublicMarketCatalog::builtInBaseUrl(), market.baseUrl());
        market.coins = {FakeMarketData::coin("bitcoin", "btc", "Bitcoin", 1),
                        FakeMarketData::coin("pepe", "pepe", "Pepe", 40)};
    }
    void TearDown() override
    {
        // The page goes before the base class takes down what it talks to. Deleting null does
        // nothing, so tests that open no page need no special case.
        delete page;
        // processEvents() does not by itself carry out every deleteLater(), so these deletions are
        // delivered by hand before the servers go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MarketFixture::TearDown();
    }
    void open(ZarnCatalogMode mode, bool multi)
    {
        ZarnBalanceMap balances{{u8("ZARN"), 1250.5}, {u8("USDT"), 40.0}};
        page = new ZarnUniversalCoinCatalogPage(mode, {u8("ZARN")}, balances, multi,
                                                ZarnCoinPickerSource::withPublicCatalog(marketBase));
        page->resize(560, 900);
        page->show();
        // Connected before the first load is awaited, so no result can slip past unrecorded.
        connect();
        ASSERT_TRUE(processEventsUntil([this] { return !page->controller()->pageLoading(); }));
        settle();
    }
    void connect()
    {
        // The page is also the context object, so the connection ends with it. Each signal adds
        // one entry to results, and an empty entry means the page closed with nothing chosen.
        QObject::connect(page, &ZarnUniversalCoinCatalogPage::finished, page,
                         [this](std::vector<ZarnUniversalCoin> coins) {
                             results.push_back(symbolsOf(coins));
                             lastCoins = coins;
                         });
    }
    // Gives the first row with this ticker, or -1 if the model has none.
    int rowOf(const char *symbol) const
    {
        for (int r = 0; r < page->model()->rowCount(); ++r)
            if (page->model()->coinAt(r)->symbol == u8(symbol))
                return r;
        return -1;
    }
    void tap(const char *symbol)
    {
        auto *list = page->findChild<QListView *>(u8("coin-picker-list"));
        const int row = rowOf(symbol);
        ASSERT_GE(row, 0) << symbol;
        // Scrolled into view first: the rectangle of a row outside the viewport would put the
        // click where no row is.
        list->scrollTo(page->model()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(page->model()->index(row)).center());
        settle();
    }
    QWidget *networkSheet()
    {
        // The sheet sits in a dialog of its own, so it is searched for among the top-level
        // windows. The visibility test leaves out a dialog that has closed but is not yet deleted.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
                if (auto *sheet = dialog->findChild<QWidget *>(u8("coin-picker-network-sheet")))
                    return sheet;
        return nullptr;
    }
    // The index is the row in the sheet. For USDT, row 0 is the ZARN test network and row 1 is
    // Ethereum.
    void pickNetwork(int index)
    {
        QWidget *sheet = networkSheet();
        ASSERT_NE(sheet, nullptr);
        auto *row = sheet->findChild<QPushButton *>(QStringLiteral("coin-picker-network-row-%1").arg(index));
        ASSERT_NE(row, nullptr);
        row->click();
        settle();
    }
    void findAndBack()
    {
        auto *back = page->findChild<ZarnKitButton *>(u8("page-back"));
        ASSERT_NE(back, nullptr);
        QTest::mouseClick(back, Qt::LeftButton);
        settle();
    }
    ZarnKitButton *confirm() { return page->findChild<ZarnKitButton *>(u8("coin-picker-confirm-button")); }

    ZarnUniversalCoinCatalogPage *page = nullptr;
    std::vector<QStringList> results;
    std::vector<ZarnUniversalCoin> lastCoins;
};

TEST_F(CoinPickerPageTest, SingleModeReturnsAOneNetworkCoinAtOnce)
{
    open(ZarnCatalogMode::selectForSwap, false);
    EXPECT_EQ(page->findChild<QLabel *>(u8("page-title"))->text(), u8("Coin Seç · Ortak Katalog"));
    EXPECT_EQ(page->findChild<QLineEdit *>(u8("coin-picker-search-field"))->placeholderText(),
              zarnTr(u8("Coin adı, sembol veya sözleşme adresi ara...")));
    EXPECT_TRUE(page->findChild<QLabel *>(u8("coin-picker-info"))->text().contains(u8("50.000 varlık & global keşif uyumlu")));
    EXPECT_GE(rowOf("PEPE"), 0);
    EXPECT_EQ(page->findChild<QWidget *>(u8("coin-picker-load-more-button")), nullptr)
        << "two public coins: no further page";
    page->grab().save(u8("/tmp/coin_picker_single.png"));
    tap("ZARN");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], QStringList{u8("ZARN")});
    EXPECT_EQ(lastCoins[0].selectedNetwork, u8("ZARN Testnet (zarn-testnet-lab-1)"));
    // The page object still exists after its result, because the test owns it, so a second tap
    // really reaches the list.
    tap("PEPE");
    EXPECT_EQ(results.size(), 1u) << "the page ends once";
}

TEST_F(CoinPickerPageTest, UsdtAsksForItsNetwork)
{
    struct Case {
        int row;
        const char *network;
        bool tradeable;
    };
    // The choice of network decides whether the same coin can be traded: on Ethereum it cannot, on
    // the ZARN test network it can.
    const Case cases[] = {{1, "Ethereum (ERC-20)", false}, {0, "ZARN Testnet (zarn-testnet-lab-1)", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.network);
        open(ZarnCatalogMode::selectForSwap, false);
        tap("USDT");
        QWidget *sheet = networkSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->findChild<QLabel *>(u8("coin-picker-network-heading"))->text(),
                  zarnTrf(u8("{0} ({1}) · Blockchain Ağı Seç"), {u8("Tether USD"), u8("USDT")}));
        EXPECT_EQ(sheet->findChildren<QPushButton *>().size(), 7);
        if (c.row == 1)
            sheet->window()->grab().save(u8("/tmp/coin_picker_network_sheet.png"));
        const auto subtitles = sheet->findChildren<QLabel *>(u8("coin-picker-network-subtitle"));
        EXPECT_EQ(subtitles[c.row]->text(), c.tradeable ? u8("ZARN Testnet işlem destekli")
                                                         : u8("Harici ağ · Katalog görünümü (Al/Sat kapalı)"));
        // The tap on the row has not ended the page; the result comes with the network.
        EXPECT_TRUE(results.empty());
        pickNetwork(c.row);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(lastCoins[0].selectedNetwork, u8(c.network));
        EXPECT_EQ(lastCoins[0].tradeableOnTestnet, c.tradeable);
        results.clear();
        // open() makes a new page for the next case, so this one is removed here. Setting the
        // pointer to null keeps TearDown() from deleting it again.
        delete page;
        page = nullptr;
        settle();
    }
}

TEST_F(CoinPickerPageTest, MultiSelectCountsTheSelectionAndBackReturnsNothing)
{
    open(ZarnCatalogMode::addToExchangeMarket, true);
    ASSERT_NE(confirm(), nullptr);
    EXPECT_FALSE(confirm()->isEnabled());
    EXPECT_EQ(confirm()->sourceLabel(), u8("Eklemek için coin seçin"));
    tap("USDT");
    pickNetwork(1);
    EXPECT_TRUE(results.empty()) << "multi-select marks the coin, the page stays";
    tap("PEPE");
    // USDT counts here because its network was picked; a coin that needs a network is marked after
    // that choice.
    EXPECT_EQ(confirm()->sourceLabel(), u8("Seçilenleri Ekle (2)"));
    EXPECT_TRUE(confirm()->isEnabled());
    tap("USDT");
    EXPECT_EQ(networkSheet(), nullptr) << "a selected coin is removed without asking";
    EXPECT_EQ(confirm()->sourceLabel(), u8("Seçilenleri Ekle (1)"));
    tap("USDT");
    pickNetwork(0);
    page->grab().save(u8("/tmp/coin_picker_multi.png"));
    // Two coins are selected again at this point, so an empty result shows that back discards
    // them.
    findAndBack();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].isEmpty()) << "back returns nothing, also with coins selected";

    results.clear();
    delete page;
    page = nullptr;
    open(ZarnCatalogMode::addToExchangeMarket, true);
    tap("PEPE");
    tap("USDT");
    pickNetwork(1);
    QTest::mouseClick(confirm(), Qt::LeftButton);
    settle();
    ASSERT_EQ(results.size(), 1u);
    // The result follows the order of the taps, not the order of the rows in the list.
    EXPECT_EQ(results[0], (QStringList{u8("PEPE"), u8("USDT")}));
    EXPECT_EQ(lastCoins[1].selectedNetwork, u8("Ethereum (ERC-20)"));
    // The network picked in the sheet carries through to the market asset, which is then marked as
    // not tradeable.
    EXPECT_FALSE(lastCoins[1].toMarketAsset().tradingSupported);
}

TEST_F(CoinPickerPageTest, PublicServiceDownOnPageOneOffersNoMore)
{
    market.statusByPath[u8("/api/v3/coins/markets")] = 500;
    open(ZarnCatalogMode::addToWallet, false);
    // The 13 coins that do not come from the public service are still listed when it fails.
    EXPECT_EQ(page->model()->rowCount(), 13);
    EXPECT_EQ(page->findChild<QWidget *>(u8("coin-picker-load-more-button")), nullptr);
    // Taken after the first load has ended, so any request caused by the scrolling below would
    // raise the count.
    const int requests = market.countOf(u8("/api/v3/coins/markets"));
    auto *list = page->findChild<QListView *>(u8("coin-picker-list"));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    EXPECT_FALSE(page->controller()->pageLoading());
    EXPECT_EQ(market.countOf(u8("/api/v3/coins/markets")), requests) << "scrolling to the end loads nothing more";
}

TEST_F(CoinPickerPageTest, PagesAddUpThroughLoadMoreAndScrolling)
{
    market.coins.clear();
    // 600 coins arrive as pages of 250, 250 and 100, so with the 13 others the rows go 263, 513,
    // 613. The button loads the second page and scrolling loads the third.
    for (int i = 0; i < 600; ++i)
        market.coins.push_back(FakeMarketData::coin(QStringLiteral("coin-%1").arg(i), QStringLiteral("c%1").arg(i),
                                                    QStringLiteral("Coin %1").arg(i), i + 1));
    open(ZarnCatalogMode::addToExchangeMarket, false);
    EXPECT_EQ(page->model()->rowCount(), 13 + 250);
    auto *more = page->findChild<ZarnKitButton *>(u8("coin-picker-load-more-button"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->sourceLabel(), u8("Daha Fazla Coin Yükle"));
    QTest::mouseClick(more, Qt::LeftButton);
    settle();
    ASSERT_TRUE(processEventsUntil([this] { return !page->controller()->pageLoading(); }));
    EXPECT_EQ(page->model()->rowCount(), 13 + 500);

    auto *list = page->findChild<QListView *>(u8("coin-picker-list"));
    // Moving the bar to its end leaves no distance to scroll, which is inside the limit for
    // loading the next page.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    ASSERT_TRUE(processEventsUntil([this] { return !page->controller()->pageLoading(); }));
    EXPECT_EQ(page->model()->rowCount(), 13 + 600);
    EXPECT_FALSE(page->controller()->hasMore());
    EXPECT_EQ(page->findChild<QWidget *>(u8("coin-picker-load-more-button")), nullptr);
}

TEST_F(CoinPickerPageTest, SearchingAndClearingTheField)
{
    open(ZarnCatalogMode::addToExchangeMarket, false);
    const int loaded = page->model()->rowCount();
    auto *field = page->findChild<QLineEdit *>(u8("coin-picker-search-field"));
    // This text is part of a network name, not of a ticker, so USDT and ETH are found through
    // their networks and ZARN drops out.
    field->setText(u8("erc-20"));
    ASSERT_TRUE(processEventsUntil([this] { return !page->controller()->searching(); }));
    EXPECT_GE(rowOf("USDT"), 0);
    EXPECT_GE(rowOf("ETH"), 0);
    EXPECT_EQ(rowOf("ZARN"), -1);
    field->setText(u8("nothing-like-this"));
    ASSERT_TRUE(processEventsUntil([this] { return !page->controller()->searching(); }));
    auto *stack = page->findChild<QStackedWidget *>();
    EXPECT_EQ(stack->currentWidget()->objectName(), u8("coin-picker-empty"));
    page->grab().save(u8("/tmp/coin_picker_empty.png"));
    field->clear();
    settle();
    // Clearing the field brings back the rows already loaded, with no waiting for a new answer.
    EXPECT_EQ(page->model()->rowCount(), loaded);
    EXPECT_EQ(stack->currentWidget()->objectName(), u8("coin-picker-list"));
}

TEST_F(CoinPickerPageTest, TheSeamOpensThePageOnTheStackAndReturnsTheChoice)
{
    ZarnNavigator navigator;
    // The navigator needs a first page, so that depth 1 means the picker is gone and popToFirst()
    // has something to return to.
    navigator.addWidget(new QWidget);
    navigator.resize(560, 900);
    navigator.show();
    // Two levels: the outer one is empty until the picker has answered, the inner one is empty
    // when it answered with no coin.
    std::optional<std::optional<ZarnUniversalCoin>> got;
    // The coroutine uses the lambda's captures after it resumes, so run must outlive each task it
    // starts.
    auto run = [&]() -> QCoro::Task<void> {
        auto picking = zarnPickCoin(ZarnCatalogMode::selectForPoolFirst, {}, {}, &navigator);
        got = co_await std::move(picking);
    };
    auto task = run();
    settle();
    auto *opened = qobject_cast<ZarnUniversalCoinCatalogPage *>(navigator.top());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->findChild<QLabel *>(u8("page-title"))->text(), u8("1. Coin Seç · Havuz Kataloğu"));
    ASSERT_TRUE(processEventsUntil([&] { return !opened->controller()->pageLoading(); }));
    opened->selectRow(0);
    ASSERT_TRUE(processEventsUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->symbol, u8("ZARN"));
    EXPECT_EQ(navigator.depth(), 1);

    // Popped from outside (a lock): nothing.
    got.reset();
    auto again = run();
    settle();
    // Takes the page off the stack without any choice. The waiting caller must still get an
    // answer, or it would hang.
    navigator.popToFirst();
    ASSERT_TRUE(processEventsUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(got->has_value());

    // A stand-in answers for the page.
    setZarnCoinPickerStandIn([](ZarnCoinPickerRequest r) -> QCoro::Task<std::vector<ZarnUniversalCoin>> {
        std::vector<ZarnUniversalCoin> out;
        // Answers for this one mode, which also shows that the request carries the caller's mode.
        if (r.mode == ZarnCatalogMode::selectForPoolFirst)
            out.push_back(coin(u8("LAB")));
        co_return out;
    });
    got.reset();
    auto stood = run();
    ASSERT_TRUE(processEventsUntil([&] { return got.has_value(); }));
    setZarnCoinPickerStandIn({});
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->symbol, u8("LAB"));
    EXPECT_EQ(navigator.depth(), 1);
}

// Asked from the pool creation sheet, the picker was pushed on the navigator, below the
// modal sheet, where it could not be used, and its pick was lost once the sheet closed.
// It now shows above the sheet, and the pick goes into the open sheet.
TEST_F(CoinPickerPageTest, FromThePoolCreationSheetThePickerShowsAboveItAndFillsIt)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new ZarnNavigator(&window);
    layout->addWidget(navigator);
    ZarnBalanceMap balances{{u8("ZARN"), 1000.0}, {u8("USDT"), 1000.0}};
    ZarnLiquidityPoolRecords records;
    auto confirm = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
    auto *view = new ZarnLiquidityPoolsView(balances, records, confirm, [](QString) {}, [](QString, QString, QString, QString, double) {});
    navigator->push(view);
    // The picker callback is kept by the view and may run later, so it holds a guarded pointer
    // that turns null if the navigator is deleted.
    QPointer<ZarnNavigator> nav(navigator);
    view->setCoinPicker([nav](ZarnCatalogMode mode, QStringList held) {
        QSet<QString> symbols(held.begin(), held.end());
        return zarnPickCoin(mode, symbols, {}, nav.data());
    });
    window.resize(560, 900);
    window.show();
    settle();

    view->findChild<QAbstractButton *>(u8("create-liquidity-pool-button"))->click();
    ASSERT_TRUE(processEventsUntil([&] { return view->createSheet() && view->createSheet()->isVisible(); }));
    QWidget *sheet = view->createSheet();
    QWidget *sheetWindow = sheet->window();
    sheet->findChild<QAbstractButton *>(u8("pool-first-coin-selector"))->click();
    // The sheet is already modal, so the picker is recognised by another window taking its place
    // as the active modal one.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeModalWidget() != sheetWindow; }));
    // A guarded pointer, because the test below waits for this window to be deleted, not merely
    // hidden.
    QPointer<QWidget> above = QApplication::activeModalWidget();
    ASSERT_FALSE(above.isNull());
    EXPECT_EQ(above->parentWidget(), sheetWindow) << "above the sheet";
    EXPECT_EQ(navigator->depth(), 1) << "not on the stack below the sheet";
    auto *opened = above->findChild<ZarnUniversalCoinCatalogPage *>();
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return !opened->controller()->pageLoading(); }));
    int pepe = -1;
    for (int r = 0; r < opened->model()->rowCount() && pepe < 0; ++r)
        if (opened->model()->coinAt(r)->symbol == u8("PEPE"))
            pepe = r;
    ASSERT_GE(pepe, 0);
    opened->selectRow(pepe);
    ASSERT_TRUE(processEventsUntil([&] {
        // Deferred deletions are delivered inside the wait; otherwise the window could be closed
        // and the guarded pointer still be set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return above.isNull();
    }));
    EXPECT_EQ(QApplication::activeModalWidget(), sheetWindow) << "back on the open sheet";
    // It must be the same sheet as before, not a new one, or the entries already made in it would
    // be lost.
    ASSERT_EQ(view->createSheet(), sheet);
    auto *tile = sheet->findChild<QAbstractButton *>(u8("pool-first-coin-selector"));
    // The coin reaches the tile when the waiting coroutine resumes, which can be after the
    // picker's window is gone, so this waits too.
    EXPECT_TRUE(processEventsUntil([&] { return tile->text().contains(u8("PEPE")); })) << "the pick is in the sheet";
    // Closes the modal sheet while the view and its window still exist, so that it is not left
    // open at the end of the test.
    qobject_cast<QDialog *>(sheetWindow)->reject();
    settle();
}

} // namespace
