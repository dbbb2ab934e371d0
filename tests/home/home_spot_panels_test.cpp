/*
 * Drives the exchange page through a real home widget: the tests type into fields, press buttons
 * and switch segments, then read back labels, balances, history, notices and the requests that
 * reached the node. Widgets are looked up by object name, while the controllers come from the
 * home's state, so a test and the page act on the same objects. Server-side data has to be
 * prepared before openExchange, because that call waits for the start-up load to finish. The
 * helpers flush after acting, so rebuilt widgets are in place before a test looks at them.
 */
#include "frame/kit/kit_buttons.h"
#include "frame/kit/segmented_tabs.h"
#include "home/exchange_controller.h"
#include "home/home_test_support.h"
#include "home/spot_trade_controller.h"
#include "markets/dynamic_token_listing_service.h"
#include "markets/ui/coin_picker.h"
#include "markets/ui/liquidity_pools_view.h"
#include "support/async.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

class HomeSpotPanelsTest : public HomeFixture {
protected:
    // Returns a home that has gone quiet. Tests that need an account on the relay or a market
    // count on the node set these up before calling it.
    ZarnHome &openExchange(bool professional)
    {
        // The listing service is shared across the process, so state from an earlier test would
        // otherwise carry over into this home.
        ZarnDynamicTokenListingService::shared().resetForTests();
        ZarnHome &h = makeHome(1, QSize(1000, 2400));
        // All three conditions matter: a pull or market load still under way could change balances
        // or rows in the middle of a test. EXPECT is used because gtest's ASSERT macros need a
        // void function and this one returns a reference.
        EXPECT_TRUE(waitUntil([&] {
            return h.state().recordsLoaded() && !h.state().pullRunning() && !exchangeControllerFor(h.state()).loading();
        }));
        settle(h.state());
        // Connected after loading, so notices raised during start-up are not collected and a test
        // may wait for the list to become non-empty.
        QObject::connect(&h.state(), &ZarnHomeState::noticeRequested, [this](const QString &t) { notices << t; });
        // Passing false leaves the mode as the home starts with it; it does not switch easy mode
        // on.
        if (professional)
            h.state().setEasyMode(false);
        flush();
        return h;
    }
    // Searches the whole tree under the home and gives null when nothing matches. Hidden widgets
    // are found too, so a null result means the widget was not built, while isVisible tells
    // whether it is shown.
    template <typename W = QWidget>
    W *find(const QString &name) const
    {
        return home->findChild<W *>(name);
    }
    QString text(const QString &name) const
    {
        // A missing label yields a marker with its name, so a failed comparison says which widget
        // was absent instead of crashing on null.
        auto *l = find<QLabel>(name);
        return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
    }
    // A failed ASSERT here leaves this helper but not the calling test, which carries on with its
    // next statement.
    void click(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        flush();
    }
    void chooseLimit(bool limit)
    {
        auto *mode = find<ZarnSegmentedTabs>(QStringLiteral("exchange-order-mode"));
        ASSERT_NE(mode, nullptr);
        // The tabs are one widget, so the click has to be aimed at a segment's rectangle: index 1
        // is limit, index 0 is market.
        QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(limit ? 1 : 0).center().toPoint());
        flush();
    }
    void type(const QString &field, const QString &keys)
    {
        auto *edit = find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        // Old content is selected and deleted, then keys are sent one at a time, so the field's
        // own input handling sees them as it would a user's. Calling setText would bypass a
        // validator.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, keys);
        flush();
    }
    // Notice texts in order of arrival, the newest last.
    QStringList notices;
};

TEST_F(HomeSpotPanelsTest, PanelsShowOnlyInProfessionalModeAndNotInThePoolsSegment)
{
    ZarnHome &h = openExchange(false);
    // In easy mode the panel is not built at all, hence a null check and not a visibility check.
    EXPECT_EQ(find(QStringLiteral("exchange-spot-panel")), nullptr);
    h.state().setEasyMode(false);
    flush();
    for (const char *key : {"exchange-spot-panel", "exchange-order-book", "exchange-open-orders", "exchange-commission-panel",
                            "exchange-net-preview", "exchange-amount-field", "open-orders-empty"})
        EXPECT_NE(find(QString::fromLatin1(key)), nullptr) << key;
    EXPECT_EQ(text(QStringLiteral("exchange-commission-rates")), QStringLiteral("Maker %0.08 · Taker %0.08 (yerel demo)"));
    // Flattens the labels of rows 0 to 5 into one list, price before quantity. Entries 0 and 1 are
    // therefore the top row, and the last entry is the bottom row's quantity.
    QStringList book;
    for (int i = 0; i < 6; ++i)
        for (QLabel *l : find(QStringLiteral("order-book-row-") + QString::number(i))->findChildren<QLabel *>())
            book << l->text();
    EXPECT_EQ(book.first(), QStringLiteral("SAT · 1.0300 USDT"));
    EXPECT_EQ(book.at(1), QStringLiteral("120 ZARN"));
    EXPECT_EQ(book.last(), QStringLiteral("75 ZARN"));

    // Segment 2 is the pools. Professional mode stays on, so the segment alone must hide the
    // panels; they still exist, whereas the market row is gone.
    exchangeControllerFor(h.state()).setSegment(2);
    flush();
    EXPECT_FALSE(find(QStringLiteral("exchange-spot-panels"))->isVisible());
    EXPECT_NE(find<ZarnLiquidityPoolsView>(QStringLiteral("exchange-pools-view")), nullptr);
    EXPECT_EQ(find(QStringLiteral("market-row-ZARN/USDT")), nullptr);
    settle(h.state());
    // Nothing compares the picture and the result of save is ignored, so a failed write does not
    // fail the test.
    h.grab().save(QDir::tempPath() + QStringLiteral("/home_exchange_pools.png"));
}

TEST_F(HomeSpotPanelsTest, PoolsSegmentWritesTheHomesBalancesAndRecordsAndKeepsItsPools)
{
    ZarnHome &h = openExchange(false);
    ZarnHomeState &s = h.state();
    // Fixed balances make the later check exact: 1000 less the 10 ZARN added leaves 990.
    s.balances().set(QStringLiteral("ZARN"), 1000);
    s.balances().set(QStringLiteral("USDT"), 1000);
    ZarnExchangeController &exchange = exchangeControllerFor(s);
    exchange.setSegment(2);
    flush();
    // QPointer turns null if the view is destroyed, which lets the check after the rebuild detect
    // that without touching a dangling pointer.
    QPointer<ZarnLiquidityPoolsView> view = find<ZarnLiquidityPoolsView>(QStringLiteral("exchange-pools-view"));
    ASSERT_TRUE(view);
    ASSERT_FALSE(view->controller()->pools().empty());
    const double ratio = view->controller()->addRatio(0);
    ASSERT_TRUE(runTask(view->controller()->addLiquidity(0, QStringLiteral("10"), ratio)));
    flush();
    EXPECT_TRUE(view) << "the home's rebuild after the record keeps the view";
    EXPECT_DOUBLE_EQ(s.balances().value(QStringLiteral("ZARN")), 990);
    // The newest record sits at the front, both in the history lines and in the activities.
    EXPECT_EQ(s.history().first(), QStringLiteral("Likidite Ekle · 10.00 ZARN"));
    EXPECT_EQ(s.activities().front().kind, QStringLiteral("Likidite Ekle"));
    const double lp = view->controller()->pools()[0].userLp;
    EXPECT_GT(lp, 0);

    // Leaves the pools and comes back, then looks the view up again, since it need not be the same
    // object. An equal userLp shows that the position outlasts the switch.
    exchange.setSegment(0);
    flush();
    exchange.setSegment(2);
    flush();
    auto *again = find<ZarnLiquidityPoolsView>(QStringLiteral("exchange-pools-view"));
    ASSERT_NE(again, nullptr);
    EXPECT_DOUBLE_EQ(again->controller()->pools()[0].userLp, lp) << "the pools live beside the home's balances";
}

TEST_F(HomeSpotPanelsTest, AmountFieldTakesDigitsCommaAndPointAndThePreviewFollows)
{
    openExchange(true);
    ZarnSpotTradeController &spot = spotTradeControllerFor(home->state());
    EXPECT_EQ(text(QStringLiteral("exchange-total-preview")), QStringLiteral("Tutar: 0.0000 USDT"));
    // Letters, the minus sign and the space are dropped, leaving 12,5. The controller keeps the
    // comma as typed, and the preview reads it as a decimal separator.
    type(QStringLiteral("exchange-amount-field"), QStringLiteral("1a2,5b-e "));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("exchange-amount-field"))->text(), QStringLiteral("12,5"));
    EXPECT_EQ(spot.amount(), QStringLiteral("12,5"));
    // At a market price of 1.00 the total is 12.5 × 1 = 12.5. The fee is 12.5 × 0.0008 = 0.01, and
    // the net is 12.5 − 0.01 = 12.49.
    EXPECT_EQ(text(QStringLiteral("exchange-total-preview")), QStringLiteral("Tutar: 12.5000 USDT"));
    EXPECT_EQ(text(QStringLiteral("exchange-fee-preview")), QStringLiteral("ZARN X hizmet komisyonu: %0.08 · 0.0100 USDT"));
    EXPECT_EQ(text(QStringLiteral("exchange-net-preview")), QStringLiteral("Net Tutar: 12.4900 USDT"));

    // A typed limit price counts only in limit mode.
    EXPECT_FALSE(find(QStringLiteral("exchange-limit-price-field"))->isVisible());
    chooseLimit(true);
    ASSERT_TRUE(find(QStringLiteral("exchange-limit-price-field"))->isVisible());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("exchange-limit-price-field"))->text(), QStringLiteral("1.00"));
    // The limit price replaces the market price: 12.5 × 2 = 25.
    type(QStringLiteral("exchange-limit-price-field"), QStringLiteral("2"));
    EXPECT_EQ(text(QStringLiteral("exchange-total-preview")), QStringLiteral("Tutar: 25.0000 USDT"));
    // With no usable limit price the previews drop to zero and do not fall back to the market
    // price.
    type(QStringLiteral("exchange-limit-price-field"), QStringLiteral("x"));
    EXPECT_EQ(text(QStringLiteral("exchange-total-preview")), QStringLiteral("Tutar: 0.0000 USDT"));
    EXPECT_EQ(text(QStringLiteral("exchange-net-preview")), QStringLiteral("Net Tutar: 0.0000 USDT"));
    // Market mode ignores the limit field, so the total is 12.5 again although no valid limit
    // price was left there.
    chooseLimit(false);
    EXPECT_EQ(text(QStringLiteral("exchange-total-preview")), QStringLiteral("Tutar: 12.5000 USDT"));
}

TEST_F(HomeSpotPanelsTest, ButtonsTradeAndLocalLinesCanBeRemoved)
{
    openExchange(true);
    ZarnHomeState &s = home->state();
    s.balances().set(QStringLiteral("USDT"), 100);
    s.balances().set(QStringLiteral("ZARN"), 0);
    type(QStringLiteral("exchange-amount-field"), QStringLiteral("10"));
    click(QStringLiteral("exchange-buy-button"));
    ASSERT_TRUE(waitUntil([&] { return notices.contains(QString::fromUtf8("Demo işlem tamamlandı.")); }));
    // The fee is charged in USDT on top of the cost: 10 × 1.00 plus 10 × 0.0008 makes 10.008, and
    // the full 10 ZARN arrive.
    EXPECT_DOUBLE_EQ(s.balances().value(QStringLiteral("USDT")), 100 - 10.008);
    EXPECT_DOUBLE_EQ(s.balances().value(QStringLiteral("ZARN")), 10);
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("exchange-amount-field"))->text().isEmpty()) << "the field clears after the trade";

    chooseLimit(true);
    type(QStringLiteral("exchange-limit-price-field"), QStringLiteral("2"));
    type(QStringLiteral("exchange-amount-field"), QStringLiteral("5"));
    click(QStringLiteral("exchange-buy-button"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("open-order-line-0")) != nullptr; }));
    auto lineTexts = find(QStringLiteral("open-order-line-0"))->findChildren<QLabel *>();
    ASSERT_FALSE(lineTexts.isEmpty());
    EXPECT_EQ(lineTexts.first()->text(), QString::fromUtf8("AL · 5.0000 ZARN @ 2.0000 USDT · Bekliyor (demo)"));
    EXPECT_EQ(find(QStringLiteral("open-orders-empty")), nullptr);
    settle(s);
    home->grab().save(QDir::tempPath() + QStringLiteral("/home_spot_panels.png"));

    auto *close = find<QToolButton>(QStringLiteral("remove-open-order-line-0"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Demo emri iptal et"));
    click(QStringLiteral("remove-open-order-line-0"));
    // The state is already empty when the click helper returns, while the placeholder for an empty
    // list is waited for.
    EXPECT_TRUE(s.openOrderLines().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("open-orders-empty")) != nullptr; }));
}

TEST_F(HomeSpotPanelsTest, SyncedOrdersReplaceLocalLinesAndCancelThroughTheRelay)
{
    // Pushed before the home opens so that the start-up pull brings the order in. The locked
    // amount matches the order: 5 × 0.5 = 2.5 USDT.
    ZarnAccountStatePush push;
    push.accountId = QStringLiteral("acc_1");
    push.username = QStringLiteral("ayse");
    push.lockedBalances.insert(QStringLiteral("USDT"), 2.5);
    push.lockedBalances.insert(QStringLiteral("ZARN"), 0);
    push.openOrders.push_back(Json{{"orderId", "ord-7"}, {"side", "BUY"}, {"quantity", 5}, {"baseSymbol", "ZARN"}, {"limitPrice", 0.5},
                                   {"lockedAmount", 2.5}, {"lockedAsset", "USDT"}, {"status", "OPEN"}});
    ASSERT_TRUE(runTask(client.pushAccountState(push)));
    openExchange(true);
    ASSERT_EQ(home->state().openOrders().size(), 1u);
    // The zero ZARN entry is left out of the summary.
    EXPECT_EQ(text(QStringLiteral("locked-balances-summary")), QString::fromUtf8("Emirlerde Kilitli Bakiye: 2.5000 USDT"));
    ASSERT_NE(find(QStringLiteral("open-order-ord-7")), nullptr);
    EXPECT_EQ(find(QStringLiteral("open-order-line-0")), nullptr) << "synced orders hide the local lines";
    QStringList texts;
    for (QLabel *l : find(QStringLiteral("open-order-ord-7"))->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("BUY 5 ZARN @ $0.5"), QStringLiteral("Kilitli: 2.5 USDT · OPEN")}));
    settle(home->state());
    find(QStringLiteral("exchange-open-orders"))->grab().save(QDir::tempPath() + QStringLiteral("/home_spot_synced_orders.png"));

    click(QStringLiteral("cancel-open-order-ord-7"));
    // No notice has been recorded before the cancel, so the first one to arrive ends the wait.
    // Settling afterwards lets the row disappear before it is checked.
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    settle(home->state());
    EXPECT_EQ(notices.last(), QString::fromUtf8("Emir iptal edildi (ord-7). Kilitli 2.5 USDT kullanılabilir bakiyeye iade edildi."));
    EXPECT_EQ(find(QStringLiteral("open-order-ord-7")), nullptr);
}

// The start-up refresh and two load-more presses reach the own test node.
TEST_F(HomeSpotPanelsTest, StartUpRefreshAndLoadMoreAskTheNode)
{
    // A total of 100 leaves more to load after the first 25 and again after 50, so the button has
    // work to do on both presses.
    node.exchangeTotalCount = Json(100);
    openExchange(false);
    // Keeps the bodies of market requests and skips whatever else the node received.
    auto bodies = [this] {
        QList<QByteArray> out;
        for (const auto &r : node.received())
            if (r.rpcMethod == QLatin1String("zarn_getExchangeMarkets"))
                out << r.body;
        return out;
    };
    // Bodies are compared byte for byte, so key order and id count as well. The offset stays 0
    // while the limit grows by 25, meaning a further page is fetched by asking for the list again
    // from the start.
    const auto body = [](int limit) {
        return QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"zarn_getExchangeMarkets","params":{"query":"","offset":0,"limit":)")
               + QByteArray::number(limit) + QByteArray("}}");
    };
    ASSERT_EQ(bodies(), QList<QByteArray>{body(25)});
    ZarnExchangeController &exchange = exchangeControllerFor(home->state());
    EXPECT_EQ(exchange.loadState(), ZarnMarketLoadState::online);
    for (int limit : {50, 75}) {
        click(QStringLiteral("exchange-load-more-button"));
        ASSERT_TRUE(waitUntil([&] { return !exchange.loading(); }));
        flush();
        // Guards the next line, because last() must not be called on an empty list.
        ASSERT_FALSE(bodies().isEmpty());
        EXPECT_EQ(bodies().last(), body(limit));
    }
    // The exact list also rules out repeated or additional market requests.
    EXPECT_EQ(bodies(), (QList<QByteArray>{body(25), body(50), body(75)}));
}

TEST_F(HomeSpotPanelsTest, PoolCreationTilesOpenTheCatalogueForTheirSide)
{
    ZarnHome &h = openExchange(false);
    std::vector<ZarnCoinPickerRequest> asked;
    // Takes the place of the coin catalogue: it records the request and answers at once with no
    // coins chosen, so no picker has to be operated.
    setZarnCoinPickerStandIn([&asked](ZarnCoinPickerRequest r) -> QCoro::Task<std::vector<ZarnUniversalCoin>> {
        asked.push_back(r);
        co_return std::vector<ZarnUniversalCoin>{};
    });
    exchangeControllerFor(h.state()).setSegment(2);
    flush();
    auto *view = find<ZarnLiquidityPoolsView>(QStringLiteral("exchange-pools-view"));
    ASSERT_NE(view, nullptr);
    view->findChild<QAbstractButton *>(QStringLiteral("create-liquidity-pool-button"))->click();
    flush();
    QWidget *sheet = view->createSheet();
    ASSERT_NE(sheet, nullptr);
    // The selectors are searched for under the sheet itself, not through the home. Pressing first
    // and then second fixes the order of the recorded requests.
    sheet->findChild<QAbstractButton *>(QStringLiteral("pool-first-coin-selector"))->click();
    sheet->findChild<QAbstractButton *>(QStringLiteral("pool-second-coin-selector"))->click();
    flush();
    setZarnCoinPickerStandIn({});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].mode, ZarnCatalogMode::selectForPoolFirst);
    EXPECT_EQ(asked[1].mode, ZarnCatalogMode::selectForPoolSecond);
    EXPECT_FALSE(asked[0].multiSelect);
    // Closes the sheet's window if it is a dialog; otherwise the cast gives null and nothing is
    // done.
    if (auto *dialog = qobject_cast<QDialog *>(sheet->window()))
        dialog->reject();
    flush();
}

} // namespace
} // namespace zarn::test
