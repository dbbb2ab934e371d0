/*
 * Drives the coin detail trading page and its controller through their widgets, against a fake
 * node and a clock that a test can move by hand. The fixture's options() ties the page to fixture
 * fields: the balances by pointer, the question, the session check and the favourite callback by
 * lambdas that record each call. A test sets the answers it wants, opens the page, clicks or
 * submits, lets events run, and then reads labels, notices and records. Together the trade tests
 * pin one order: amount and balance, then session, then question, then a notice that leaves the
 * balances as they were.
 */
#include "markets/coin_detail_trading_controller.h"
#include "markets/ui/candlestick_chart.h"
#include "markets/ui/coin_detail_trading_page.h"

#include "frame/kit/bottom_sheet.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "market_test_support.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/turkish_on_screen.h"
#include "frame/seams/balance_map.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace zarn;
using namespace zarn::test;

namespace {

using Json = nlohmann::ordered_json;

// The arguments follow the order open, high, low, close, volume. The tests mostly give the close a
// telling value, because the page's price comes from it.
Json candle(double o, double h, double l, double c, double v)
{
    return Json{{"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}};
}

// Wraps a ready value in a task, so a callback can hand it back where the page expects to wait.
// The parameter is taken by value, so the coroutine owns what it returns even if the fixture field
// changes meanwhile.
QCoro::Task<ZarnSingleDeviceSessionCheckResult> answer(ZarnSingleDeviceSessionCheckResult r) { co_return r; }
QCoro::Task<bool> approve(bool yes) { co_return yes; }

class CoinDetail : public MarketFixture {
protected:
    void SetUp() override
    {
        MarketFixture::SetUp();
        useDirectNode();
    }

    ZarnCoinDetailTradingController::Options options()
    {
        ZarnCoinDetailTradingController::Options o;
        o.pair = QStringLiteral("BTC/USDT");
        o.title = QStringLiteral("Bitcoin (BTC)");
        o.pairs = QStringList{QStringLiteral("ZARN/USDT"), QStringLiteral("BTC/USDT"), QStringLiteral("ETH/USDT")};
        o.advancedMode = true;
        // The page gets a pointer, not a copy, so the fixture's map must outlive it. Pages are
        // locals of the test body and are gone before the fixture's members are destroyed.
        o.balances = &balances;
        // With no candles from the node these prices stand in: BTC at 100 against USDT at 1 gives
        // the trade price of 100 that the amounts below are worked out from.
        o.referencePrices = {{QStringLiteral("BTC"), 100.0}, {QStringLiteral("USDT"), 1.0}};
        // approveAnswer is read when the question is asked, not when the options are built, so a
        // test can refuse one submit and accept the next on the same page.
        o.confirm = [this](QString title, QString message) {
            asked.push_back({title, message});
            return approve(approveAnswer);
        };
        o.onToggleFavorite = [this](QString pair) { toggled << pair; };
        // Counting the calls lets a test prove that a trade was stopped before this step. The
        // session field is read at each call, so it can be changed between submits.
        o.sessionCheck = [this] {
            ++sessionChecks;
            return answer(session);
        };
        return o;
    }
    std::unique_ptr<ZarnCoinDetailTradingPage> open()
    {
        auto page = std::make_unique<ZarnCoinDetailTradingPage>(options());
        page->resize(900, 900);
        page->show();
        settle(*page);
        return page;
    }
    // Lets loads that need no clock time finish.
    static void settle(ZarnCoinDetailTradingPage &page)
    {
        // The result is ignored on purpose of the callers: when the fake clock holds an answer
        // back, this gives up at the limit with the page still loading, and
        // AnOverTakenAnswerChangesNothing starts from exactly that state.
        processEventsUntil([&] { return !page.controller().loading(); }, 500);
    }
    // Looks through all descendants by object name and type, and gives null when there is no
    // match. The object names are therefore part of what these tests fix.
    template<typename T>
    static T *find(QWidget &root, const QString &key)
    {
        return root.findChild<T *>(key);
    }
    // Filters the node's log down to candle requests, so other calls the page makes do not disturb
    // the counts. The entries are copies and stay valid after clearReceived().
    std::vector<FakeOwnNode::Received> ohlcvCalls() const
    {
        std::vector<FakeOwnNode::Received> out;
        for (const auto &r : node.received())
            if (r.rpcMethod == QLatin1String("zarn_getMarketOhlcv"))
                out.push_back(r);
        return out;
    }

    // The amounts sit on the edges of the checks: 100 USDT pays for 1 BTC at 100 but not for its
    // fee, and 2 BTC can be sold to the last unit.
    ZarnBalanceMap balances{{QStringLiteral("USDT"), 100.0}, {QStringLiteral("BTC"), 2.0}};
    std::vector<std::pair<QString, QString>> asked;
    bool approveAnswer = true;
    QStringList toggled;
    int sessionChecks = 0;
    ZarnSingleDeviceSessionCheckResult session = ZarnSingleDeviceSessionCheckResult::confirmed(QStringLiteral("SESSION_ACTIVE"), 1);
};

TEST_F(CoinDetail, TimeframeChipAsksTheNodeOnce)
{
    node.ohlcvCandles[{QStringLiteral("BTC/USDT"), QStringLiteral("1h")}] = Json::array({candle(65000, 65500, 64000, 65432.1, 12.5)});
    auto page = open();
    ASSERT_EQ(ohlcvCalls().size(), 1u);
    // Comparing the whole text means that an added, missing or differently typed parameter fails
    // too, not just a wrong timeframe.
    EXPECT_EQ(paramsOf(ohlcvCalls()[0]).dump(), R"({"pair":"BTC/USDT","timeframe":"15m","limit":120})");
    // Empties the log, so the next count covers the click alone and a second request for the same
    // chip would show.
    node.clearReceived();
    auto *chip = find<QPushButton>(*page, QStringLiteral("tf-1h"));
    ASSERT_TRUE(chip);
    QTest::mouseClick(chip, Qt::LeftButton);
    settle(*page);
    ASSERT_EQ(ohlcvCalls().size(), 1u);
    EXPECT_EQ(paramsOf(ohlcvCalls()[0]).dump(), R"({"pair":"BTC/USDT","timeframe":"1h","limit":120})");
    EXPECT_TRUE(chip->isChecked());
    EXPECT_FALSE(find<QPushButton>(*page, QStringLiteral("tf-15m"))->isChecked());
    EXPECT_EQ(find<QLabel>(*page, QStringLiteral("coin-detail-price"))->text(), QStringLiteral("65432.10 USDT"));
    EXPECT_EQ(find<QLabel>(*page, QStringLiteral("coin-detail-volume"))->text(), zarnTrf(QStringLiteral("24s Hacim: {0}"), {zarnNumber(12.5, 2)}));
    // The change runs from the candle's open to its close: (65432.1 - 65000) / 65000 is 0.6648
    // percent, shown as +0.66.
    EXPECT_EQ(find<QLabel>(*page, QStringLiteral("coin-detail-change"))->text(), zarnTrf(QStringLiteral("24s Değişim: {0}"), {QStringLiteral("+") + zarnPercent(0.66, 2)}));
    EXPECT_EQ(page->chart()->data().candles.size(), 1u);
    EXPECT_EQ(page->chart()->data().emptyMessage, zarnTr(u8("Test düğümünden doğrulanmış OHLCV verisi (1 mum).")));
    page->grab().save(QStringLiteral("/tmp/zarn_coin_detail.png"));
}

TEST_F(CoinDetail, AnOverTakenAnswerChangesNothing)
{
    // Each pair gets its own close, 70000 or 3500, so the close alone tells whose answer the page
    // is showing.
    node.ohlcvCandles[{QStringLiteral("BTC/USDT"), QStringLiteral("15m")}] = Json::array({candle(1, 1, 1, 70000, 1)});
    node.ohlcvCandles[{QStringLiteral("ETH/USDT"), QStringLiteral("15m")}] = Json::array({candle(1, 1, 1, 3500, 1)});
    // The delay is keyed by pair alone, while the candles are keyed by pair and timeframe. It runs
    // on the fake clock, so the BTC answer stays away until the clock is advanced.
    node.ohlcvHeadDelayMs[QStringLiteral("BTC/USDT")] = 1500;
    auto page = open();
    EXPECT_TRUE(page->controller().loading());
    EXPECT_EQ(page->chart()->data().emptyMessage, ZarnCoinDetailTradingController::loadingMessage());
    EXPECT_EQ(find<QLabel>(*page, QStringLiteral("coin-detail-price"))->text(), u8("— USDT"));
    auto *selector = find<QComboBox>(*page, QStringLiteral("coin-detail-pair-selector"));
    selector->setCurrentText(QStringLiteral("ETH/USDT"));
    // Setting the text from code does not make a combo box emit textActivated, which Qt keeps for
    // a user's choice. The signal is sent by hand so that the page sees a selection.
    Q_EMIT selector->textActivated(QStringLiteral("ETH/USDT"));
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller().candles().empty(); }, 1000));
    EXPECT_EQ(page->controller().candles()[0].close, 3500);
    clock->advance(std::chrono::milliseconds(1500)); // the slow BTC answer arrives now
    // Events are run twice so that an answer released by the clock has a chance to reach the
    // controller. Stopping too early would let the checks below pass without testing anything.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // One request for BTC and one for ETH: the late answer did not cause a new load.
    EXPECT_EQ(ohlcvCalls().size(), 2u);
    EXPECT_EQ(page->controller().candles()[0].close, 3500);
    EXPECT_EQ(page->controller().pair(), QStringLiteral("ETH/USDT"));

    // After close nothing changes either.
    node.ohlcvHeadDelayMs[QStringLiteral("ETH/USDT")] = 1000;
    // A close of 9 would give away an answer that was applied after the page had closed.
    node.ohlcvCandles[{QStringLiteral("ETH/USDT"), QStringLiteral("1h")}] = Json::array({candle(1, 1, 1, 9, 1)});
    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("tf-1h")), Qt::LeftButton);
    // Closing hides the page but the unique_ptr still owns it, so its controller can be read
    // afterwards.
    page->close();
    clock->advance(std::chrono::milliseconds(1000));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->controller().candles()[0].close, 3500);
}

TEST_F(CoinDetail, SelectorFavouriteAndEasyMode)
{
    auto o = options();
    // This pair is not among the three in the options, so the selector puts it first and counts 3
    // + 1 = 4. It also has no slash, and the quote symbol then falls back to USDT.
    o.pair = QStringLiteral("PEPE");
    o.advancedMode = false;
    ZarnCoinDetailTradingPage page(o);
    auto *selector = find<QComboBox>(page, QStringLiteral("coin-detail-pair-selector"));
    ASSERT_EQ(selector->count(), 4);
    EXPECT_EQ(selector->itemText(0), QStringLiteral("PEPE"));
    EXPECT_EQ(page.controller().baseSymbol(), QStringLiteral("PEPE"));
    EXPECT_EQ(page.controller().quoteSymbol(), QStringLiteral("USDT"));
    // The page is not shown in this test, so isVisible() would be false for every child.
    // isVisibleTo() asks whether the chip would appear if the page did.
    EXPECT_FALSE(find<QWidget>(page, QStringLiteral("ind-MA"))->isVisibleTo(&page));
    // Both indicators are switched on in the controller, past the hidden chips. The chart data
    // itself must therefore hold the overlays back, not just the missing buttons.
    page.controller().showMa = true;
    page.controller().setIndicator(QStringLiteral("RSI"), true);
    EXPECT_FALSE(page.chart()->data().showMa) << "easy mode shows no overlays";
    EXPECT_FALSE(page.chart()->data().showRsi);
    EXPECT_TRUE(page.chart()->data().showVolume);
    auto *fav = find<QWidget>(page, QStringLiteral("coin-detail-favorite-btn"));
    QTest::mouseClick(fav, Qt::LeftButton);
    EXPECT_EQ(fav->toolTip(), u8("Favorilerden çıkar"));
    QTest::mouseClick(fav, Qt::LeftButton);
    EXPECT_EQ(fav->toolTip(), u8("Favorilere ekle"));
    EXPECT_EQ(toggled, (QStringList{"PEPE", "PEPE"}));
    EXPECT_TRUE(find<QPushButton>(page, QStringLiteral("coin-detail-buy-button"))->isEnabled());
    EXPECT_EQ(find<QPushButton>(page, QStringLiteral("coin-detail-sell-button"))->text(), zarnTr(QStringLiteral("SAT")));

    struct Case {
        std::optional<double> v;
        int decimals;
        const char *text;
    };
    // The decimals asked for are not kept for a large value: 65432.1 with 4 gives two places,
    // while 0.5 with 4 keeps all four. No value and NaN both give a dash.
    for (const Case &c : std::vector<Case>{{65432.1, 4, "65432.10"}, {0.5, 4, "0.5000"}, {12.5, 2, "12.50"},
                                           {std::nullopt, 4, "—"}, {std::nan(""), 4, "—"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZarnCoinDetailTradingController::fmtNum(c.v, c.decimals), u8(c.text));
    }
}

TEST_F(CoinDetail, IndicatorChipsReadInTheLanguageAndKeepTheirKeys)
{
    useMergedBundles(QStringLiteral("en"));
    auto o = options();
    o.advancedMode = true;
    {
        // The page lives in its own block, so it is destroyed before the language changes back
        // below.
        ZarnCoinDetailTradingPage page(o);
        const struct {
            const char *key;
            const char *shown;
        } chips[] = {{"ind-MA", "MA"}, {"ind-Bollinger Bantları", "Bollinger Bands"}, {"ind-Hacim", "Volume"}};
        // The object names keep the Turkish source words while the text is translated. Code that
        // finds a chip by name works the same in any language.
        for (const auto &c : chips) {
            SCOPED_TRACE(c.key);
            auto *chip = find<QPushButton>(page, QString::fromUtf8(c.key));
            ASSERT_NE(chip, nullptr);
            EXPECT_EQ(chip->text(), QString::fromUtf8(c.shown));
        }
        find<QPushButton>(page, QString::fromUtf8("ind-Bollinger Bantları"))->click();
        EXPECT_TRUE(page.controller().showBollinger);
    }
    // The locale is one object for the whole process, so the language is set back to Turkish for
    // the tests that follow.
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
}

TEST_F(CoinDetail, TradeChecksInOrder)
{
    auto page = open(); // no candles: the reference price 100 of BTC
    auto &c = page->controller();
    ASSERT_EQ(c.tradePrice(), 100);
    struct Case {
        const char *name;
        ZarnTradeSide side;
        const char *amount;
        const char *notice;
    };
    // The first row fails on the fee alone: 100 + 0.08 is more than 100. 1e400 is beyond a double,
    // and the 21 nines overflow once scaled by 10^8. That row also exceeds the 2 BTC held, so its
    // notice shows that the amount is checked before the balance.
    const std::vector<Case> cases = {
        {"buy 1 at 100 with 100 USDT", ZarnTradeSide::buy, "1", "Yetersiz USDT bakiyesi."},
        {"empty", ZarnTradeSide::buy, "", "Geçerli bir miktar girin."},
        {"no number", ZarnTradeSide::buy, "abc", "Geçerli bir miktar girin."},
        {"negative", ZarnTradeSide::buy, "-1", "Geçerli bir miktar girin."},
        {"not a number", ZarnTradeSide::buy, "NaN", "Geçerli bir miktar girin."},
        {"infinite", ZarnTradeSide::buy, "1e400", "Geçerli bir miktar girin."},
        {"units beyond 64 bits", ZarnTradeSide::sell, "999999999999999999999", "Geçerli bir miktar girin."},
        {"sell more than held", ZarnTradeSide::sell, "2.5", "Yetersiz BTC bakiyesi."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const auto out = runTask(c.submitTrade(k.side, QString::fromUtf8(k.amount), c.tradePrice()));
        ASSERT_TRUE(out.notice);
        EXPECT_EQ(*out.notice, u8(k.notice));
        EXPECT_FALSE(out.closeSheet);
    }
    EXPECT_EQ(sessionChecks, 0) << "no session check before the local checks pass";
    EXPECT_TRUE(asked.empty());

    // A comma is accepted as the decimal sign.
    EXPECT_EQ(ZarnCoinDetailTradingController::quote(QStringLiteral("1,5"), 100).quantity, 1.5);
    const auto buyOne = ZarnCoinDetailTradingController::quote(QStringLiteral("1"), 100);
    // Units count the total in steps of 10^-8, not the quantity: 1 x 100 x 10^8 is 10,000,000,000.
    // The fee is 0.08 percent of that total.
    EXPECT_EQ(buyOne.units, 10000000000);
    EXPECT_DOUBLE_EQ(buyOne.fee, 0.08);
    // 0.00001 x 1 is 1,000 units, and 0.08 percent of it is 0.8 of a unit, which is cut to 0.
    EXPECT_EQ(ZarnCoinDetailTradingController::quote(QStringLiteral("0.00001"), 1).fee, 0) << "1,000 units pay no fee";
    // A price of zero is refused with the same notice as a bad amount.
    EXPECT_EQ(runTask(c.submitTrade(ZarnTradeSide::buy, QStringLiteral("1"), 0)).notice, u8("Geçerli bir miktar girin."));

    // Selling exactly the balance passes to the session check.
    session = ZarnSingleDeviceSessionCheckResult::revokedResult(QStringLiteral("SESSION_REVOKED_BY_NEW_DEVICE"),
                                                                u8("Oturumunuz başka bir cihazda açıldı."));
    EXPECT_EQ(runTask(c.submitTrade(ZarnTradeSide::sell, QStringLiteral("2"), 100)).notice, u8("Oturumunuz başka bir cihazda açıldı."));
    // A revoked session shows the message it carries, as above; this one carries a code and no
    // message, so the controller supplies its own text.
    session = ZarnSingleDeviceSessionCheckResult::refused(QStringLiteral("SESSION_SERVER_UNREACHABLE"));
    EXPECT_EQ(runTask(c.submitTrade(ZarnTradeSide::sell, QStringLiteral("2"), 100)).notice,
              u8("Sunucu oturumu doğrulanamadığı için borsa işlemi engellendi (Fail-Closed)."));
    // Just the two sells of 2 BTC got as far as the session check, and neither went on to the
    // question.
    EXPECT_EQ(sessionChecks, 2);
    EXPECT_TRUE(asked.empty());
}

TEST_F(CoinDetail, SheetAsksFiveLinesAndNeverTrades)
{
    auto page = open();
    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("coin-detail-buy-button")), Qt::LeftButton);
    ZarnBottomSheet *sheet = page->tradeSheet();
    ASSERT_TRUE(sheet);
    auto *field = find<QLineEdit>(*sheet, QStringLiteral("coin-detail-trade-amount-field"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(find<QLabel>(*sheet, QStringLiteral("coin-detail-trade-title"))->text(), QStringLiteral("BTC AL (BTC/USDT)"));
    EXPECT_EQ(find<QLabel>(*sheet, QStringLiteral("coin-detail-trade-available"))->text(), u8("Kullanılabilir: 100.0000 USDT"));
    // 0.5 x 100 gives the estimate of 50, and 0.08 percent of that gives the fee of 0.04. Both
    // labels follow the typing, before anything is submitted.
    QTest::keyClicks(field, QStringLiteral("0,5"));
    EXPECT_EQ(find<QLabel>(*sheet, QStringLiteral("coin-detail-trade-estimate"))->text(), QStringLiteral("50.0000 USDT"));
    EXPECT_EQ(find<QLabel>(*sheet, QStringLiteral("coin-detail-trade-fee"))->text(), zarnTrf(QStringLiteral("Alım komisyonu ({0}): {1} {2}"), {zarnPercent(0.08, 2), QStringLiteral("0.0400"), QStringLiteral("USDT")}));
    sheet->grab().save(QStringLiteral("/tmp/zarn_trade_sheet.png"));

    approveAnswer = false;
    QTest::mouseClick(find<QPushButton>(*sheet, QStringLiteral("coin-detail-trade-submit-btn")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !asked.empty(); }, 500));
    EXPECT_EQ(asked[0].first, u8("Alım Onayı · BTC/USDT"));
    EXPECT_EQ(asked[0].second, u8("AL: 0.5000 BTC\n"
                                  "Tutar: 50.0000 USDT\n"
                                  "Alım komisyonu: %0,08 (0.0400 USDT)\n"
                                  "Komisyon oranı protokol sabitidir; kimse değiştiremez.\n"
                                  "Testnet işlemidir; gerçek fon kullanılmaz."));
    EXPECT_TRUE(page->tradeSheet()) << "a no leaves the sheet open";
    EXPECT_TRUE(page->notices().isEmpty());

    approveAnswer = true;
    // A copy taken before the accepted submit, to compare with afterwards.
    const QList<QPair<QString, double>> before = balances.entries();
    QTest::mouseClick(find<QPushButton>(*sheet, QStringLiteral("coin-detail-trade-submit-btn")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !page->notices().isEmpty(); }, 500));
    EXPECT_EQ(page->notices().last(),
              u8("Yerel demo alım/satım (BTC/USDT · BTC) güvenlik nedeniyle kapatıldı; yalnızca gerçek blockchain "
                 "mutabakatlı işlemler kabul edilir. Bakiyeniz korundu."));
    // The sheet may be hidden first and deleted later, so either state counts as closed.
    EXPECT_TRUE(processEventsUntil([&] { return !page->tradeSheet() || !page->tradeSheet()->isVisible(); }, 500));
    EXPECT_EQ(balances.entries(), before);
}

// The trade sheet, its question and the notice after it read in the user's language:
// they were Turkish words joined to the amounts and symbols.
TEST_F(CoinDetail, TradeSheetQuestionAndNoticeReadInTheLanguage)
{
    // Declared before the loop, so it is destroyed last, after the pages of all three languages
    // are gone.
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        MissedTexts missed;
        missed.ignore(QStringLiteral("Bitcoin (BTC)")); // the coin's own name
        useMergedBundles(QString::fromLatin1(language));
        // The record belongs to the fixture and would carry over from one language to the next.
        // The notices need no clearing, since each language opens a new page.
        asked.clear();
        auto page = open();
        for (const char *side : {"coin-detail-sell-button", "coin-detail-buy-button"}) {
            QTest::mouseClick(find<QPushButton>(*page, QString::fromLatin1(side)), Qt::LeftButton);
            ZarnBottomSheet *sheet = page->tradeSheet();
            ASSERT_TRUE(sheet);
            // 500 is too much on both sides: 500 BTC against 2 held, and 50,000 USDT against 100.
            // The notice comes while the sheet is still open, so both can be checked on one
            // screen.
            QTest::keyClicks(find<QLineEdit>(*sheet, QStringLiteral("coin-detail-trade-amount-field")), QStringLiteral("500"));
            QTest::mouseClick(find<QPushButton>(*sheet, QStringLiteral("coin-detail-trade-submit-btn")), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return !page->notices().isEmpty(); }, 500));
            missed.checkScreen(sheet->window());
            // 0.5 passes on both sides: it is within the 2 BTC held, and the buy costs 50.04 of
            // 100 USDT. setText() replaces the 500, where typing would add to it.
            find<QLineEdit>(*sheet, QStringLiteral("coin-detail-trade-amount-field"))->setText(QStringLiteral("0.5"));
            QTest::mouseClick(find<QPushButton>(*sheet, QStringLiteral("coin-detail-trade-submit-btn")), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return !page->tradeSheet() || !page->tradeSheet()->isVisible(); }, 500));
        }
        // The refused amounts ask nothing, so there is one question per side. Each side leaves two
        // notices, the refusal and the closing one, which makes four.
        ASSERT_EQ(asked.size(), 2u);
        ASSERT_EQ(page->notices().size(), 4);
        // The home's question translates what it is asked.
        QStringList said = page->notices();
        for (const auto &[title, message] : asked)
            said << zarnTr(title) << zarnTr(message);
        for (const QString &text : said)
            EXPECT_FALSE(readsTurkish(text)) << text.toStdString();
        EXPECT_TRUE(missed.turkish().isEmpty()) << missed.turkish().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(missed.texts().isEmpty()) << missed.report().toStdString();
    }
}

} // namespace
