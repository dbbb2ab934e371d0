/*
 * Tests the rules of ZarnSwapController without any page: pricing and fee, refusals, confirmation,
 * slippage, quotes and picked catalogue coins. swapNow sets both sides and the amount, then runs
 * executeDirectSwap. That refuses with a notice or asks for confirmation, and after a yes checks
 * again before it moves balances and records an activity. The questions end up in confirms, the
 * notices in notices, and approve decides the answer. Amounts go in as text, the way a user would
 * type them.
 */
#include "home/home_test_support.h"
#include "home/swap_controller.h"
#include "support/async.h"
#include "support/turkish_on_screen.h"
#include "support/l10n_support.h"
#include "frame/l10n/locale.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// Starts each test with known balances and a controller whose pair is still the default, ZARN to
// USDT.
class HomeSwapTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        ZarnHomeState &s = bareState();
        // Cleared first so that only the four balances below exist and whole maps can be compared.
        s.balances().clear();
        s.balances().set(QStringLiteral("ZARN"), 1000);
        s.balances().set(QStringLiteral("BTC"), 0.5);
        s.balances().set(QStringLiteral("ETH"), 1);
        s.balances().set(QStringLiteral("USDT"), 500);
        QObject::connect(&s, &ZarnHomeState::noticeRequested, [this](const QString &t) { notices << t; });
        swap = std::make_unique<ZarnSwapController>(s);
    }
    void TearDown() override
    {
        // The controller works on the fixture's state, so it is released before the base class
        // clears up.
        swap.reset();
        HomeFixture::TearDown();
    }
    // Sets the amount last and runs the swap to its end, so callers can check the outcome on the
    // next line.
    void swapNow(const QString &from, const QString &to, const QString &amount)
    {
        swap->setFromAssetId(from);
        swap->setToAssetId(to);
        swap->setAmount(amount);
        runTask(swap->executeDirectSwap());
    }
    // Gives an empty string when there was no notice, as last() must not be called on an empty
    // list.
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.last(); }

    std::unique_ptr<ZarnSwapController> swap;
    QStringList notices;
};

TEST_F(HomeSwapTest, HundredZarnToUsdtConfirmsAppliesAndRecords)
{
    swapNow(QStringLiteral("zarn:native"), QStringLiteral("eip155:1/usdt"), QStringLiteral("100"));
    ASSERT_EQ(confirms.size(), 1);
    // The gross amount is 100 USDT. The 0.08 % fee leaves 99.92, and the default slippage of 1 %
    // puts the minimum at 99.92 × 0.99 = 98.9208.
    EXPECT_EQ(confirms[0], QStringLiteral("Takas Onayı · Testnet|Verilecek: 100.0000 ZARN\n"
                                          "Alınacak (tahmini): 99.9200 USDT\n"
                                          "Minimum alınacak: 98.9208 USDT\n"
                                          "Takas komisyonu: %0,08 (0.0800 USDT)\n"
                                          "Likidite ekleme: %0 · Likidite çıkarma: %0\n"
                                          "Rota: ZARN → USDT\n"
                                          "Testnet takasıdır; gerçek fon kullanılmaz."));
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("ZARN")), 900);
    // The full estimate is credited, not the minimum: 500 + 99.92.
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("USDT")), 599.92);
    ASSERT_FALSE(state->history().isEmpty());
    EXPECT_EQ(state->history().first(), QStringLiteral("TAKAS · 100.0000 ZARN → 99.9200 USDT"));
    ASSERT_FALSE(state->activities().empty());
    const ZarnHomeActivity &a = state->activities().front();
    EXPECT_EQ(a.kind, QStringLiteral("Takas"));
    EXPECT_EQ(a.coin, QStringLiteral("USDT"));
    EXPECT_EQ(a.network, QStringLiteral("ZARN X Testnet"));
    EXPECT_DOUBLE_EQ(a.quantity, 99.92);
    // The fee is counted in the coin received, here USDT.
    EXPECT_DOUBLE_EQ(a.fee, 0.08);
    EXPECT_EQ(lastNotice(), QStringLiteral("100.0000 ZARN → 99.9200 USDT testnet takası tamamlandı."));
    EXPECT_TRUE(swap->amount().isEmpty());
}

TEST_F(HomeSwapTest, BtcToEthTakesTheFeeFromTheGrossUnits)
{
    swapNow(QStringLiteral("bitcoin:native"), QStringLiteral("eip155:1/native"), QStringLiteral("0.001"));
    // One BTC is worth 20 ETH here, so 0.001 BTC gives 0.02 ETH gross. The fee of 0.08 % is
    // 0.000016, which leaves 0.019984 to add to the 1 ETH held.
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("ETH")), 1.019984);
    EXPECT_DOUBLE_EQ(state->activities().front().fee, 0.000016);
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("BTC")), 0.499);
}

TEST_F(HomeSwapTest, RefusalsChangeNothing)
{
    struct Case {
        const char *from;
        const char *to;
        const char *amount;
        const char *notice;
    };
    // USDT on two networks counts as one asset even though the ids differ. Exponents, trailing
    // letters and a ninth decimal get the same notice as zero. The last two cases ask for slightly
    // more than the 1000 ZARN and the 0.5 BTC held.
    const Case cases[] = {
        {"eip155:1/usdt", "zarn:native", "9.99", "Minimum takas tutarı 10 USDT olmalıdır."},
        {"eip155:1/usdt", "eip155:56/usdt", "20", "Takas için iki farklı varlık seçin."},
        {"zarn:native", "eip155:1/native", "100", "ZARN için yalnızca BTC ve USDT havuzları desteklenir. Desteklenmeyen çiftler kapalıdır."},
        {"zarn:native", "solana:mainnet/native", "100", "ZARN için yalnızca BTC ve USDT havuzları desteklenir. Desteklenmeyen çiftler kapalıdır."},
        {"zarn:native", "eip155:1/usdt", "", "Takas için sıfırdan büyük bir miktar girin."},
        {"zarn:native", "eip155:1/usdt", "0", "Takas için sıfırdan büyük bir miktar girin."},
        {"zarn:native", "eip155:1/usdt", "-5", "Takas için sıfırdan büyük bir miktar girin."},
        {"zarn:native", "eip155:1/usdt", "1e3", "Takas için sıfırdan büyük bir miktar girin."},
        {"zarn:native", "eip155:1/usdt", "12abc", "Takas için sıfırdan büyük bir miktar girin."},
        {"zarn:native", "eip155:1/usdt", "10.000000001", "Takas için sıfırdan büyük bir miktar girin."},
        {"zarn:native", "eip155:1/usdt", "1000.01", "Yetersiz ZARN bakiyesi."},
        {"bitcoin:native", "eip155:1/usdt", "0.6", "Yetersiz BTC bakiyesi."},
    };
    // A copy of the whole map, so a change to any coin shows, not only to the two being swapped.
    const ZarnBalanceMap before = state->balances();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " " + c.amount);
        notices.clear();
        swapNow(QString::fromUtf8(c.from), QString::fromUtf8(c.to), QString::fromUtf8(c.amount));
        EXPECT_EQ(lastNotice(), QString::fromUtf8(c.notice));
        // The text stays as typed after a refusal, so the user can correct it.
        EXPECT_EQ(swap->amount(), QString::fromUtf8(c.amount));
        EXPECT_EQ(state->balances(), before);
    }
    // All these refusals come before the question, so the user is never asked about a swap that
    // cannot go ahead.
    EXPECT_TRUE(confirms.isEmpty());
    EXPECT_TRUE(state->activities().empty());

    // The minimum itself passes, with a comma as decimal sign too.
    swapNow(QStringLiteral("eip155:1/usdt"), QStringLiteral("zarn:native"), QStringLiteral("10,0"));
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("USDT")), 490);
    // The fee is taken in ZARN this time: 10 - 0.008 = 9.992 on top of 1000.
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("ZARN")), 1009.992);
}

TEST_F(HomeSwapTest, AnswerAndAuthorisationDecideTheOutcome)
{
    approve = false;
    const ZarnBalanceMap before = state->balances();
    swapNow(QStringLiteral("zarn:native"), QStringLiteral("eip155:1/usdt"), QStringLiteral("100"));
    EXPECT_EQ(confirms.size(), 1);
    // Saying no ends the swap silently, without a notice.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(state->balances(), before);

    // USDT is priced with 6 decimals: a finer amount is refused by the pricing with its own text.
    approve = true;
    swapNow(QStringLiteral("eip155:1/usdt"), QStringLiteral("zarn:native"), QStringLiteral("10.1234567"));
    // Unlike the refusals above, this one comes after the question: the count rises to two
    // although nothing is swapped.
    EXPECT_EQ(confirms.size(), 2);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_FALSE(notices[0].contains(QStringLiteral("tamamlandı")));
    EXPECT_EQ(state->balances(), before);
    EXPECT_TRUE(state->activities().empty());
}

TEST_F(HomeSwapTest, BalanceChangedDuringTheConfirmationStopsTheSwap)
{
    // Stands for a balance that drops while the question is open: 1000 ZARN are enough when it is
    // asked, 50 are not when it is answered. The lambda looks state up only when it runs, so it
    // reaches the new state made below.
    ZarnConfirm spending = [this](QString, QString) -> QCoro::Task<bool> {
        state->balances().set(QStringLiteral("ZARN"), 50);
        co_return true;
    };
    state = std::make_unique<ZarnHomeState>(spending, locker(), 0, services());
    state->balances().set(QStringLiteral("ZARN"), 1000);
    // The new state was not cleared as in SetUp, so its USDT balance is read rather than assumed.
    const double usdt = state->balances().value(QStringLiteral("USDT"));
    // The earlier connection belonged to the state just replaced, so the notices have to be
    // connected again.
    QObject::connect(state.get(), &ZarnHomeState::noticeRequested, [this](const QString &t) { notices << t; });
    // The old controller was built on the replaced state and must not be used any more.
    swap = std::make_unique<ZarnSwapController>(*state);
    swapNow(QStringLiteral("zarn:native"), QStringLiteral("eip155:1/usdt"), QStringLiteral("100"));
    EXPECT_EQ(lastNotice(), QStringLiteral("Bakiye değişti; lütfen tekrar deneyin."));
    // Still the 50 set during the question: the swap itself took nothing.
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("ZARN")), 50);
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("USDT")), usdt);
    EXPECT_TRUE(state->activities().empty());
}

TEST_F(HomeSwapTest, MaxCutsTheBalanceToCentsSoTheSwapPasses)
{
    struct Case {
        double balance;
        const char *filled;
    };
    // The amount is cut to two decimals, never rounded up past the balance: 12.999999 gives 12.99,
    // not 13.00. 0.29 guards against cutting the raw product, as 0.29 × 100 is 28.999999999999996
    // in a double and would end up as 0.28.
    const Case cases[] = {{0.125, "0.12"}, {0.29, "0.29"}, {1000, "1000.00"}, {0.009, "0.00"}, {12.999999, "12.99"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filled);
        state->balances().set(QStringLiteral("BTC"), c.balance);
        swap->setFromAssetId(QStringLiteral("bitcoin:native"));
        // Read after the asset is set, so only the step made by fillMax is counted.
        const int before = swap->revision();
        swap->fillMax();
        EXPECT_EQ(swap->amount(), QString::fromUtf8(c.filled));
        EXPECT_EQ(swap->revision(), before + 1);
    }
    state->balances().set(QStringLiteral("BTC"), 0.125);
    swap->setToAssetId(QStringLiteral("eip155:1/usdt"));
    swap->fillMax();
    runTask(swap->executeDirectSwap());
    // 0.125 - 0.12 is not exact in a double, hence the tolerance.
    EXPECT_NEAR(state->balances().value(QStringLiteral("BTC")), 0.005, 1e-12);
    // 0.12 BTC at 70000 USDT are 8400; the fee of 6.72 leaves 8393.28.
    EXPECT_EQ(lastNotice(), QStringLiteral("0.1200 BTC → 8393.2800 USDT testnet takası tamamlandı."));
}

TEST_F(HomeSwapTest, QuotesFollowPairSlippageAndCatalogueCoins)
{
    swap->setAmount(QStringLiteral("100"));
    // Setting an amount is enough to get quotes, because the default pair is an allowed one.
    EXPECT_EQ(swap->dexQuotes().size(), 3u);

    swap->setToAssetId(QStringLiteral("eip155:1/native"));
    EXPECT_FALSE(swap->pairAllowed());
    EXPECT_TRUE(swap->dexQuotes().empty());

    swap->setFromAssetId(QStringLiteral("eip155:1/usdt"));
    swap->setToAssetId(QStringLiteral("eip155:56/usdt"));
    EXPECT_TRUE(swap->dexQuotes().empty());

    swap->setFromAssetId(QStringLiteral("zarn:native"));
    swap->setToAssetId(QStringLiteral("eip155:1/usdt"));
    struct Case {
        const char *text;
        const char *error; // empty: accepted
        // The tolerance in force after the input; a refused text leaves the earlier 1.0 standing.
        double slippage;
    };
    // 0,04 is a valid number below the minimum and gets its own message, while 0 gets the one for
    // values out of range. Spaces around the number are ignored, and 0,05 itself is accepted.
    const Case cases[] = {
        {"0,04", "En az %0,05 girilebilir.", 1.0},
        {"60", "Geçersiz değer: %0,05 ile %50,0 arasında olmalıdır.", 1.0},
        {"abc", "Geçersiz değer: %0,05 ile %50,0 arasında olmalıdır.", 1.0},
        {"0", "Geçersiz değer: %0,05 ile %50,0 arasında olmalıdır.", 1.0},
        {" 2,5 ", "", 2.5},
        {"0,05", "", 0.05},
    };
    swap->chooseCustomSlippage();
    // Switching to the custom field fills it with the tolerance in force.
    EXPECT_EQ(swap->customSlippageInput(), QStringLiteral("1.0"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const int before = swap->revision();
        swap->setCustomSlippageInput(QString::fromUtf8(c.text));
        EXPECT_EQ(swap->customSlippageError().value_or(QString()), QString::fromUtf8(c.error));
        EXPECT_DOUBLE_EQ(swap->slippagePercent(), c.slippage);
        // The revision goes up only for accepted input; a refused text leaves it unchanged.
        EXPECT_EQ(swap->revision(), before + (*c.error ? 0 : 1));
        // An accepted value would carry over to the next case, so the tolerance goes back to 1.0.
        // The comma keeps both calls under the if.
        if (!*c.error)
            swap->choosePresetSlippage(1.0), swap->chooseCustomSlippage();
    }
    swap->setCustomSlippageInput(QStringLiteral("0,05"));
    EXPECT_TRUE(swap->dexQuotes().empty()); // below the router's range
    // Choosing a preset leaves the custom mode, and with 0.5 the three quotes come back.
    swap->choosePresetSlippage(0.5);
    EXPECT_FALSE(swap->customSlippage());
    EXPECT_EQ(swap->dexQuotes().size(), 3u);

    // A catalogue coin that maps to no demo asset blocks quotes and the swap, also after turning.
    MarketCoin doge;
    doge.id = QStringLiteral("dogecoin");
    doge.symbol = QStringLiteral("DOGE");
    // The first argument picks the side: false sets the coin to receive, true the coin to give.
    swap->applyPickedCoin(false, doge);
    EXPECT_EQ(swap->toSymbol(), QStringLiteral("DOGE"));
    EXPECT_TRUE(swap->dexQuotes().empty());
    // Turning carries the picked coin over to the from side, so the block has to hold there too.
    swap->turnDirection();
    EXPECT_EQ(swap->fromSymbol(), QStringLiteral("DOGE"));
    runTask(swap->executeDirectSwap());
    EXPECT_EQ(lastNotice(), QStringLiteral("Katalog varlıklarında takas kapalıdır."));

    // A catalogue id of a demo asset picks that asset and clears the coin.
    MarketCoin btc;
    btc.id = QStringLiteral("bitcoin");
    btc.symbol = QStringLiteral("BTC");
    swap->applyPickedCoin(true, btc);
    EXPECT_FALSE(swap->fromCoin());
    EXPECT_EQ(swap->fromAssetId(), QStringLiteral("bitcoin:native"));
}

TEST_F(HomeSwapTest, PickerClosedWithoutChoiceChangesNothing)
{
    QStringList seenKeys;
    swap->setHeldKeys([] { return QStringList{QStringLiteral("ZARN"), QStringLiteral("BTC")}; });
    // Keeps the keys it was given and answers with no coin, like a picker that was closed.
    // seenKeys is a local held by reference, so the picker must run only within this test.
    swap->setCoinPicker([&seenKeys](QStringList held, bool) -> QCoro::Task<std::optional<MarketCoin>> {
        seenKeys = held;
        co_return std::nullopt;
    });
    const int before = swap->revision();
    runTask(swap->chooseDexAsset(true));
    EXPECT_EQ(seenKeys, (QStringList{QStringLiteral("ZARN"), QStringLiteral("BTC")}));
    // An unchanged revision shows that closing the picker does not even count as an edit.
    EXPECT_EQ(swap->revision(), before);
    EXPECT_EQ(swap->fromAssetId(), QStringLiteral("zarn:native"));
}

// The swap's question and its notice read in the user's language: the question was
// Turkish labels joined to the amounts, translated line by line or not at all.
TEST_F(HomeSwapTest, QuestionAndNoticeReadInTheLanguage)
{
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        useMergedBundles(QString::fromLatin1(language));
        confirms.clear();
        notices.clear();
        // The three languages together take 300 of the 1000 ZARN, so no round fails for lack of
        // balance.
        swapNow(QStringLiteral("zarn:native"), QStringLiteral("eip155:1/usdt"), QStringLiteral("100"));
        ASSERT_EQ(confirms.size(), 1);
        ASSERT_FALSE(notices.isEmpty());
        // The amount keeps its decimal point and four decimals in each of these languages, German
        // included.
        EXPECT_TRUE(confirms[0].contains(QStringLiteral("99.9200"))) << confirms[0].toStdString();
        for (const QString &text : confirms + notices)
            EXPECT_FALSE(readsTurkish(text)) << text.toStdString();
    }
}

} // namespace
} // namespace zarn::test
