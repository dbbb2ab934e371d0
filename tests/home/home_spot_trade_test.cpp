/*
 * Runs spot trades through ZarnSpotTradeController on a bare home state and checks what they leave
 * behind. A test sets the mode, limit price and amount as text, then runs trade(true) to buy or
 * trade(false) to sell. The outcome is read from the shared state (balances, history, open orders,
 * activities) and from the notices the state emitted. The questions asked on the way are collected
 * in confirms.
 */
#include "home/home_test_support.h"
#include "home/spot_trade_controller.h"
#include "support/async.h"
#include "support/turkish_on_screen.h"
#include "support/l10n_support.h"
#include "frame/l10n/locale.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

class HomeSpotTradeTest : public HomeFixture {
protected:
    void SetUp() override
    {
        // The base class is set up first. The notice connection is made before the controller
        // exists, so no notice of a trade can be missed.
        HomeFixture::SetUp();
        ZarnHomeState &s = bareState();
        s.balances().set(QStringLiteral("ZARN"), 100);
        s.balances().set(QStringLiteral("USDT"), 100);
        QObject::connect(&s, &ZarnHomeState::noticeRequested, [this](const QString &t) { notices << t; });
        spot = std::make_unique<ZarnSpotTradeController>(s);
    }
    void TearDown() override
    {
        // The controller was built on the state, so it goes before the base class clears up.
        spot.reset();
        HomeFixture::TearDown();
    }
    double bal(const char *s) const { return state->balances().value(QString::fromLatin1(s)); }
    std::unique_ptr<ZarnSpotTradeController> spot;
    QStringList notices;
};

TEST_F(HomeSpotTradeTest, MarketBuyAndSellMoveBalancesWithTheFee)
{
    spot->setAmount(QStringLiteral("10"));
    runTask(spot->trade(true));
    // The price is 1 USDT and the fee 0.08 %: 10 ZARN cost 10 + 0.008.
    EXPECT_DOUBLE_EQ(bal("USDT"), 100 - 10.008);
    EXPECT_DOUBLE_EQ(bal("ZARN"), 110);
    EXPECT_EQ(state->history().first(), QStringLiteral("AL · 10.0000 ZARN · Ücret 0.0080 USDT (demo)"));
    EXPECT_EQ(state->activities().front().kind, QStringLiteral("Al"));
    EXPECT_EQ(notices.last(), QStringLiteral("Demo işlem tamamlandı."));
    EXPECT_TRUE(spot->amount().isEmpty());

    spot->setAmount(QStringLiteral("10"));
    runTask(spot->trade(false));
    // A sale takes the fee out of the proceeds, again in USDT: 10 - 0.008 = 9.992 come back.
    EXPECT_DOUBLE_EQ(bal("USDT"), 100 - 10.008 + 9.992);
    EXPECT_DOUBLE_EQ(bal("ZARN"), 100);
}

TEST_F(HomeSpotTradeTest, LimitBuyNeedsTheBalanceButChangesNone)
{
    spot->setLimitMode(true);
    spot->setLimitPrice(QStringLiteral("2"));
    spot->setAmount(QStringLiteral("5"));
    // 5 ZARN at 2 USDT need 10 plus a fee of 0.008. A balance of 10.007 is just short, 10.008 just
    // enough.
    state->balances().set(QStringLiteral("USDT"), 10.007);
    runTask(spot->trade(true));
    EXPECT_EQ(notices.last(), QStringLiteral("Yetersiz bakiye"));
    state->balances().set(QStringLiteral("USDT"), 10.008);
    // The amount is not set again: a refused trade has to leave it in place for this second try.
    runTask(spot->trade(true));
    EXPECT_DOUBLE_EQ(bal("USDT"), 10.008);
    EXPECT_DOUBLE_EQ(bal("ZARN"), 100);
    EXPECT_EQ(state->openOrderLines().first(), QStringLiteral("AL · 5.0000 ZARN @ 2.0000 USDT · Bekliyor (demo)"));
    EXPECT_EQ(state->activities().front().kind, QStringLiteral("Limit"));
}

TEST_F(HomeSpotTradeTest, FeeUnitsAndRefusals)
{
    struct Case {
        const char *amount;
        const char *price; // limit mode when set
        const char *notice; // empty: no notice
        // Expected fee in USDT; -1 marks a case that must record no activity.
        double fee;
    };
    // The fee is cut down to units of 0.00000001. 0.00001249 × 0.0008 is 0.9992 of a unit and
    // gives 0, while 0.0000125 gives exactly one. Nine decimals are refused without a notice.
    const Case cases[] = {
        {"0.00001249", nullptr, "Demo işlem tamamlandı.", 0},
        {"0.0000125", nullptr, "Demo işlem tamamlandı.", 0.00000001},
        {"0.000000001", nullptr, "", -1},
        {"abc", nullptr, "Sıfırdan büyük geçerli bir miktar girin.", -1},
        {"5", "0", "Geçerli limit fiyatı girin.", -1},
        {"5", "x", "Geçerli limit fiyatı girin.", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount);
        notices.clear();
        // Counted anew for each case, because the accepted ones add an activity.
        const auto before = state->activities().size();
        spot->setLimitMode(c.price != nullptr);
        spot->setLimitPrice(c.price ? QString::fromLatin1(c.price) : QString());
        spot->setAmount(QString::fromLatin1(c.amount));
        runTask(spot->trade(true));
        EXPECT_EQ(notices.isEmpty() ? QString() : notices.last(), QString::fromUtf8(c.notice));
        if (c.fee >= 0) {
            ASSERT_EQ(state->activities().size(), before + 1);
            EXPECT_DOUBLE_EQ(state->activities().front().fee, c.fee);
        } else {
            EXPECT_EQ(state->activities().size(), before);
        }
    }
}

// Each kind of trade asks in the user's language: the question was Turkish labels
// joined to the amounts.
TEST_F(HomeSpotTradeTest, QuestionsReadInTheLanguage)
{
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        useMergedBundles(QString::fromLatin1(language));
        confirms.clear();
        for (const bool limit : {false, true}) {
            spot->setLimitMode(limit);
            spot->setLimitPrice(QStringLiteral("2"));
            for (const bool buy : {true, false}) {
                // Set before each trade, since a completed one empties the field.
                spot->setAmount(QStringLiteral("1"));
                runTask(spot->trade(buy));
            }
        }
        // Two modes times two sides give four questions; without this count an empty list would
        // pass the loop below.
        ASSERT_EQ(confirms.size(), 4);
        for (const QString &text : confirms)
            EXPECT_FALSE(readsTurkish(text)) << text.toStdString();
    }
}

} // namespace
} // namespace zarn::test
