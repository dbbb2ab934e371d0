/*
 * Checks the pool controller against a harness that plays the home's part: it owns the balances
 * and pool records, answers the confirm question and collects notices and activities. An add is
 * checked, confirmed, then checked again against the current balances before records and balances
 * change. The tests compare both sides after each step, since a refused or declined action must
 * leave them alone. Pools are found by id because the shared registry decides their order and
 * number.
 */
#include "markets/liquidity_pools_controller.h"

#include "markets/dex_amm_engine.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zarn;
using namespace zarn::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// The activity callback fills this by position, so the field order must match its kind, coin,
// network, details, amount list. Four of the fields are QString, and swapping two of them would
// still compile.
struct Activity {
    QString kind, coin, network, details;
    double amount;
};

// The home's side: its balance map, the records it owns, and recording callbacks.
struct PoolsHarness {
    ZarnBalanceMap balances{{s("ZARN"), 1000.0}, {s("USDT"), 1000.0}, {s("BTC"), 1.0}};
    // Lives in the harness, not in the controller, so pool changes outlast any one controller made
    // from it.
    ZarnLiquidityPoolRecords records;
    QStringList notices;
    QStringList titles;
    QStringList messages;
    std::vector<Activity> activities;
    // Read each time the question is asked, so a test can change it after make() and affect the
    // next confirmation.
    bool answer = true;
    std::function<void()> duringConfirm; // what happens while the question is open

    // The callbacks capture this, and the controller works on this harness's balances and records.
    // The harness must therefore stay in place and outlive the controller.
    std::unique_ptr<ZarnLiquidityPoolsController> make()
    {
        auto confirm = [this](QString title, QString message) -> QCoro::Task<bool> {
            titles << title;
            messages << message;
            // Runs after the question is recorded and before it is answered, which is the gap in
            // which a balance can change under a pending action.
            if (duringConfirm)
                duringConfirm();
            co_return answer;
        };
        return std::make_unique<ZarnLiquidityPoolsController>(
            balances, records, confirm, [this](QString m) { notices << m; },
            [this](QString k, QString c, QString n, QString d, double a) { activities.push_back({k, c, n, d, a}); });
    }
};

// Returns -1 for an unknown id. Most callers cast the result straight to size_t, so pass only ids
// that are known to be seeded.
int indexOf(const ZarnLiquidityPoolsController &c, const QString &id)
{
    for (int i = 0; i < int(c.pools().size()); ++i)
        if (c.pools()[size_t(i)].poolId == id)
            return i;
    return -1;
}

} // namespace

TEST(LiquidityPools, SeededFromTheAmmRegistry)
{
    PoolsHarness h;
    auto c = h.make();
    ASSERT_EQ(c->pools().size(), ZarnDexAmmEngine412::shared().pools().values().size());
    const auto &usdt = c->pools()[size_t(indexOf(*c, s("ZARN-USDT")))];
    EXPECT_DOUBLE_EQ(usdt.reserveA, 1'000'000);
    EXPECT_DOUBLE_EQ(usdt.totalLiquidity, 1'000'000);
    const auto &btc = c->pools()[size_t(indexOf(*c, s("ZARN-BTC")))];
    EXPECT_NEAR(btc.reserveB, 14.28571428, 1e-9);
    // Fits the mean of the two reserves: with 1'000'000 on side A, (1'000'000 + 14.28571428) / 2 =
    // 500'007.14285714. The ZARN-USDT total above fits the same rule.
    EXPECT_NEAR(btc.totalLiquidity, 500'007.14285714, 1e-6);

    ZarnLiquidityPoolRecords empty;
    // A default-constructed registry still yields two pools, with a round total for ZARN-BTC
    // unlike the one from the shared registry.
    empty.seedOnce(ZarnPreviewPoolRegistry());
    ASSERT_EQ(empty.pools().size(), 2u);
    EXPECT_EQ(empty.pools()[1].poolId, s("ZARN-BTC"));
    EXPECT_DOUBLE_EQ(empty.pools()[1].totalLiquidity, 100'000);
}

TEST(LiquidityPools, AmountParsingAndFilter)
{
    struct Case {
        const char *text;
        double expected;
    };
    // A comma works as the decimal separator and outer spaces are dropped. Text that is no number
    // gives 0, the same as an empty field.
    const Case cases[] = {{"1,5", 1.5}, {" 50 ", 50}, {"abc", 0}, {"", 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_DOUBLE_EQ(ZarnLiquidityPoolsController::parseAmount(s(k.text)), k.expected);
    }
    // 1e400 is above the largest double, about 1.8e308, and becomes infinity, not 0. That is why
    // an add later refuses it for lack of balance and not as an invalid amount.
    EXPECT_TRUE(std::isinf(ZarnLiquidityPoolsController::parseAmount(s("1e400"))));

    PoolsHarness h;
    auto c = h.make();
    const auto ids = [&](const char *q, bool mine) {
        QStringList out;
        // visiblePools returns indexes into pools(), not records, so they stay usable as arguments
        // for add and remove.
        for (int i : c->visiblePools(s(q), mine))
            out << c->pools()[size_t(i)].poolId;
        return out;
    };
    EXPECT_EQ(ids(" BTC ", false), QStringList{s("ZARN-BTC")});
    EXPECT_TRUE(ids("zarn", false).contains(s("ZARN-USDT")));
    EXPECT_TRUE(ids("zarn", false).contains(s("ZARN-BTC")));
    // No LP is held yet, so the filter for the user's own pools leaves nothing.
    EXPECT_TRUE(ids("", true).isEmpty());
}

TEST(LiquidityPools, AddFiftyZarnMintsFiftyLp)
{
    PoolsHarness h;
    auto c = h.make();
    const int i = indexOf(*c, s("ZARN-USDT"));
    // The ratio works out as 1 for this pool, so 50 ZARN takes 50 USDT with it and both balances
    // drop from 1000 to 950.
    ASSERT_TRUE(runTask(c->addLiquidity(i, s("50"), c->addRatio(i))));
    const auto &r = c->pools()[size_t(i)];
    // LP is minted in proportion to the pool: 50 * 1'000'000 / 1'000'000 = 50.
    EXPECT_DOUBLE_EQ(r.userLp, 50);
    EXPECT_DOUBLE_EQ(r.totalLiquidity, 1'000'050);
    // 50 of 1'000'050 is about 0.005 percent, which two decimals show as zero although the user
    // does hold LP.
    EXPECT_EQ(QString::number(ZarnLiquidityPoolsController::sharePercent(r), 'f', 2), s("0.00"));
    EXPECT_DOUBLE_EQ(h.balances.value(s("ZARN")), 950);
    EXPECT_DOUBLE_EQ(h.balances.value(s("USDT")), 950);
    EXPECT_EQ(h.titles, QStringList{s("Likidite Ekle · ZARN-USDT")});
    EXPECT_EQ(h.messages.value(0),
              s("50.00 ZARN + 50.0000 USDT havuza eklenecek.\nLP ekleme ücreti: 0 · Testnet işlemi."));
    ASSERT_EQ(h.activities.size(), 1u);
    EXPECT_EQ(h.activities[0].details, s("ZARN-USDT havuzuna likidite eklendi"));
    EXPECT_EQ(h.activities[0].network, s("ZARN Havuzları"));
    EXPECT_EQ(h.notices, QStringList{s("ZARN-USDT havuzuna likidite eklendi.")});
    // Holding LP now brings the pool into the user's own list, which was empty before any add.
    EXPECT_EQ(c->visiblePools({}, true), std::vector<int>{i});
}

TEST(LiquidityPools, RefusedOrDeclinedAddsChangeNothing)
{
    struct Case {
        const char *amount;
        bool answer;
        const char *notice; // "" = no notice
        int confirms;
    };
    // NaN and 0 fail the amount check. Infinity passes it and fails on the balance, as does
    // 1000,01, which is 0.01 above the 1000 held. Only the valid amount gets as far as the
    // question, and declining it gives no notice.
    const Case cases[] = {
        {"abc", true, "Geçerli bir miktar girin.", 0},
        {"NaN", true, "Geçerli bir miktar girin.", 0},
        {"0", true, "Geçerli bir miktar girin.", 0},
        {"1e400", true, "Yetersiz testnet bakiyesi.", 0},
        {"1000,01", true, "Yetersiz testnet bakiyesi.", 0},
        {"50", false, "", 1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.amount);
        PoolsHarness h;
        h.answer = k.answer;
        auto c = h.make();
        const int i = indexOf(*c, s("ZARN-USDT"));
        // A copy, not a reference: a reference would follow the pool, and the comparison below
        // could never fail.
        const auto before = c->pools()[size_t(i)];
        EXPECT_FALSE(runTask(c->addLiquidity(i, s(k.amount), c->addRatio(i))));
        EXPECT_EQ(h.titles.size(), k.confirms);
        EXPECT_EQ(h.notices, *k.notice ? QStringList{s(k.notice)} : QStringList{});
        EXPECT_DOUBLE_EQ(c->pools()[size_t(i)].reserveA, before.reserveA);
        EXPECT_DOUBLE_EQ(c->pools()[size_t(i)].userLp, 0);
        EXPECT_DOUBLE_EQ(h.balances.value(s("ZARN")), 1000);
        EXPECT_TRUE(h.activities.empty());
    }
}

TEST(LiquidityPools, BalancesChangedWhileConfirmingAreReadAgain)
{
    // The home's pull lowers the balance below the amount: refused, nothing moves.
    {
        PoolsHarness h;
        auto c = h.make();
        // The first check passes with 1000 against 50; only a second look after the answer can see
        // that 10 is too little.
        h.duringConfirm = [&] { h.balances.set(s("ZARN"), 10); };
        const int i = indexOf(*c, s("ZARN-USDT"));
        EXPECT_FALSE(runTask(c->addLiquidity(i, s("50"), c->addRatio(i))));
        EXPECT_EQ(h.notices, QStringList{s("Yetersiz testnet bakiyesi.")});
        EXPECT_DOUBLE_EQ(h.balances.value(s("ZARN")), 10);
        EXPECT_DOUBLE_EQ(c->pools()[size_t(i)].userLp, 0);
        EXPECT_TRUE(h.activities.empty());
    }
    // The pull raises it: the debit comes off the current value, not the old one.
    {
        PoolsHarness h;
        auto c = h.make();
        h.duringConfirm = [&] { h.balances.set(s("ZARN"), 5000); };
        const int i = indexOf(*c, s("ZARN-USDT"));
        EXPECT_TRUE(runTask(c->addLiquidity(i, s("50"), c->addRatio(i))));
        // 5000 - 50 = 4950. A debit worked out from the balance read before the question would
        // leave 950 and lose the increase.
        EXPECT_DOUBLE_EQ(h.balances.value(s("ZARN")), 4950);
    }
}

TEST(LiquidityPools, RecordsSurviveANewView)
{
    PoolsHarness h;
    {
        auto c = h.make();
        const int i = indexOf(*c, s("ZARN-USDT"));
        ASSERT_TRUE(runTask(c->addLiquidity(i, s("50"), c->addRatio(i))));
    }
    // A second controller on the same records must not seed them again: that would put reserveA
    // back to 1'000'000 and drop the user's 50 LP.
    auto again = h.make();
    const auto &r = again->pools()[size_t(indexOf(*again, s("ZARN-USDT")))];
    EXPECT_DOUBLE_EQ(r.userLp, 50);
    EXPECT_DOUBLE_EQ(r.reserveA, 1'000'050);
    EXPECT_DOUBLE_EQ(h.balances.value(s("ZARN")), 950);
}

TEST(LiquidityPools, RemoveAllOfAShare)
{
    PoolsHarness h;
    auto c = h.make();
    const int i = indexOf(*c, s("ZARN-USDT"));
    ASSERT_TRUE(runTask(c->addLiquidity(i, s("50"), c->addRatio(i))));
    const auto before = c->pools()[size_t(i)];
    // Quoted before the removal, because afterwards userLp is 0 and there is no share left to
    // quote.
    const auto q = c->quoteRemove(i, 100);
    // The payout is the reserve times the user's part of the total: 1'000'050 * 50 / 1'000'050 =
    // 50, which brings the ZARN balance back to 1000.
    EXPECT_DOUBLE_EQ(q.outA, before.reserveA * 50 / 1'000'050);
    ASSERT_TRUE(runTask(c->removeLiquidity(i, 100)));
    EXPECT_DOUBLE_EQ(c->pools()[size_t(i)].userLp, 0);
    EXPECT_DOUBLE_EQ(h.balances.value(s("ZARN")), 950 + q.outA);
    // Index 0 holds the question asked for the add.
    EXPECT_EQ(h.titles.value(1), s("Likidite Çıkar · ZARN-USDT"));
    EXPECT_EQ(h.activities.back().kind, s("Likidite Çıkar"));
    EXPECT_EQ(h.notices.back(), s("ZARN-USDT havuzundan likidite çıkarıldı."));

    // Declined: nothing moves.
    PoolsHarness d;
    auto dc = d.make();
    const int j = indexOf(*dc, s("ZARN-USDT"));
    ASSERT_TRUE(runTask(dc->addLiquidity(j, s("50"), dc->addRatio(j))));
    // Set only after the add has been confirmed, so the removal alone is declined.
    d.answer = false;
    EXPECT_FALSE(runTask(dc->removeLiquidity(j, 50)));
    EXPECT_DOUBLE_EQ(dc->pools()[size_t(j)].userLp, 50);
    EXPECT_DOUBLE_EQ(d.balances.value(s("ZARN")), 950);
}

TEST(LiquidityPools, CreationQuotes)
{
    PoolsHarness h;
    auto c = h.make();
    const auto zarn = ZarnLiquidityPoolsController::defaultCoin(s("zarn"));
    const auto usdt = ZarnLiquidityPoolsController::defaultCoin(s("USDT"));
    EXPECT_EQ(zarn.id, s("zarn:native"));
    EXPECT_EQ(usdt.networks.size(), 5);

    // Amounts are fine here; the quote is closed because the pair already has a pool.
    const auto opened = c->quoteCreate(zarn, usdt, s("1500"), s("1500"));
    EXPECT_TRUE(opened.closed);
    EXPECT_EQ(opened.warning, s("Bu varlık çifti (ZARN-USDT) için zaten aktif bir havuz mevcut."));
    EXPECT_EQ(opened.ratioText, s("1 ZARN = 1.000000 USDT"));
    // 1500 LP less the 1000 that stay locked leaves 500.
    EXPECT_EQ(QString::number(opened.estimatedShare, 'f', 2), s("500.00"));
    const auto reversed = c->quoteCreate(usdt, zarn, s("1500"), s("1500"));
    // An existing pool is found in either coin order, while pairId keeps the order that was asked
    // for.
    EXPECT_TRUE(reversed.exists);
    EXPECT_EQ(reversed.pairId, s("USDT-ZARN"));

    // A copy of USDT with another id and symbol gives a coin that has no pool with ZARN yet.
    ZarnUniversalCoin eth = usdt;
    eth.id = s("core:eth");
    eth.symbol = s("ETH");
    const auto small = c->quoteCreate(zarn, eth, s("900"), s("900"));
    EXPECT_FALSE(small.closed);
    // 900 is below the locked 1000, so the estimate stops at 0 instead of going to -100, and the
    // quote stays open.
    EXPECT_EQ(QString::number(small.estimatedShare, 'f', 2), s("0.00"));
    EXPECT_EQ(c->quoteCreate(zarn, eth, s("0"), s("5")).ratioText, s("Geçerli miktar girin"));

    ZarnUniversalCoin external = eth;
    external.selectedNetwork = s("Ethereum (ERC-20)");
    // A coin that cannot be traded on the testnet closes the quote, and createPool then returns
    // false before any question is asked.
    external.tradeableOnTestnet = false;
    const auto refused = c->quoteCreate(zarn, external, s("1500"), s("1500"));
    EXPECT_TRUE(refused.closed);
    EXPECT_FALSE(refused.warning.isEmpty());
    EXPECT_FALSE(runTask(c->createPool(zarn, external, s("1500"), s("1500"))));
    EXPECT_TRUE(h.titles.isEmpty());
}

TEST(LiquidityPools, CreatedPoolPaysOutNothingNeverPaidIn)
{
    PoolsHarness h;
    auto c = h.make();
    const auto zarn = ZarnLiquidityPoolsController::defaultCoin(s("ZARN"));
    ZarnUniversalCoin eth = ZarnLiquidityPoolsController::defaultCoin(s("USDT"));
    eth.id = s("core:eth");
    eth.symbol = s("ETH");

    const size_t count = c->pools().size();
    // Infinite amounts too: they would be stored as reserves and shown as "inf".
    for (const char *bad : {"0", "NaN", "1e400", "inf", "-1e400"}) {
        SCOPED_TRACE(bad);
        // Each bad amount is tried on both sides, because a check on the first coin alone would
        // let the second through.
        EXPECT_FALSE(runTask(c->createPool(zarn, eth, s(bad), s("1500"))));
        EXPECT_EQ(h.notices.back(), s("Geçerli başlangıç miktarları girin."));
        EXPECT_FALSE(runTask(c->createPool(zarn, eth, s("1500"), s(bad))));
        EXPECT_EQ(h.notices.back(), s("Geçerli başlangıç miktarları girin."));
        EXPECT_EQ(c->quoteCreate(zarn, eth, s(bad), s("1500")).ratioText, s("Geçerli miktar girin"));
    }
    ASSERT_EQ(c->pools().size(), count);
    ASSERT_TRUE(runTask(c->createPool(zarn, eth, s("1500"), s("1500"))));
    ASSERT_EQ(c->pools().size(), count + 1);
    // A new pool is appended, so its index equals the count from before.
    const int i = int(count);
    const auto &r = c->pools()[size_t(i)];
    EXPECT_EQ(r.poolId, s("ZARN-ETH"));
    EXPECT_DOUBLE_EQ(r.totalLiquidity, 1500);
    // The creator gets no LP in the record, although a quote for such amounts estimates a share.
    // Creation debits no balance, so any LP credited here could be turned into coins that were
    // never paid in.
    EXPECT_DOUBLE_EQ(r.userLp, 0);
    EXPECT_EQ(h.titles.back(), s("Havuz Oluştur · Testnet"));
    EXPECT_EQ(h.messages.back().split(QLatin1Char('\n')).value(3),
              s("Başlangıç rezervleri: 1500.00 ZARN + 1500.0000 ETH"));
    EXPECT_EQ(h.activities.back().details, s("ZARN-ETH havuzu oluşturuldu (Minimum 1000 LP kilitli)"));
    EXPECT_EQ(h.notices.back(), s("ZARN-ETH havuzu testnet üzerinde eklendi."));
    // Balances untouched, and removing from the new pool pays out nothing.
    EXPECT_DOUBLE_EQ(h.balances.value(s("ZARN")), 1000);
    // Not even a zero entry for ETH may appear in the wallet.
    EXPECT_FALSE(h.balances.contains(s("ETH")));
    EXPECT_DOUBLE_EQ(c->quoteRemove(i, 100).outA, 0);
    EXPECT_FALSE(runTask(c->removeLiquidity(i, 100)));
    EXPECT_DOUBLE_EQ(h.balances.value(s("ZARN")), 1000);
}

// The creation sheet never fills in more than the wallet holds.
TEST(LiquidityPools, TheSuggestedCreationAmountIsWithinTheBalance)
{
    PoolsHarness h;
    h.balances.set(s("ZARN"), 5000);
    // The extra digits are cut, not rounded: rounding BTC to eight places would give 0.12345679,
    // more than the wallet holds.
    h.balances.set(s("USDT"), 12.345);
    h.balances.set(s("BTC"), 0.123456789);
    h.balances.set(s("ETH"), 0);
    auto c = h.make();
    const struct {
        const char *symbol;
        const char *suggested;
    } cases[] = {
        {"ZARN", "1500"},       // enough: the usual offer
        {"USDT", "12.34"},      // less: all of it, cut to the coin's places
        {"BTC", "0.12345678"},
        {"ETH", ""},            // nothing held: nothing filled in
        {"SOL", ""},            // not in the wallet at all
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.symbol);
        const QString suggested = c->suggestedCreateAmount(s(k.symbol));
        EXPECT_EQ(suggested, s(k.suggested));
        // An empty suggestion parses to 0, so for ETH this compares 0 with 0.
        EXPECT_LE(ZarnLiquidityPoolsController::parseAmount(suggested), h.balances.value(s(k.symbol)));
    }
}
