/*
 * Pins down the swap fee, first-liquidity, square-root, pool admission and pool registry rules as
 * exact integers and exact refusal codes. Most tests follow one path: a table of inputs goes to a
 * static policy or engine call, and refusals come back through a helper that turns an EngineError
 * into its text. The registry tests build their own registry from the seed pools, so their changes
 * stay out of the shared engine, which is just read. Within a registry test the steps depend on
 * each other, because the expected generation numbers count the changes made so far.
 */
#include "markets/approved_economic_policy.h"
#include "markets/dex_amm_engine.h"
#include "markets/engine_errors.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zarn;
using Json = nlohmann::ordered_json;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Runs f and returns the message of the EngineError it throws. If f returns normally the result is
// an empty string, so a comparison with a refusal code fails when the refusal did not happen.
// Exceptions of other types pass through to the test. The error's kind is written to the pointer
// just on a catch, so callers start from a value-initialised one.
template<typename F>
QString errorOf(F &&f, EngineError::Kind *kind = nullptr)
{
    try {
        f();
    } catch (const EngineError &e) {
        if (kind)
            *kind = e.kind();
        return e.message();
    }
    return {};
}

// Makes a pool with small positive reserves by default, so a table row spells out reserves just
// where they matter. The pool is built without a check here: invalid pairs and reserves must be
// constructible to be refused later by validPool or the registry.
ZarnAmmPoolState412 pool(const char *id, const char *a, const char *b, qint64 ra = 10, qint64 rb = 10, ExactInt stamp = 0)
{
    return ZarnAmmPoolState412(s(id), s(a), s(b), ra, rb, std::move(stamp));
}

TEST(AmmPolicy, GrossFloorFeeInKeyOrder)
{
    // Comparing the dumped text rather than single fields also fixes the key order, since
    // ordered_json keeps insertion order. The fee is gross / 1250 rounded down: 1000000 / 1250 =
    // 800, and the principal is the remaining 999200.
    const auto map = ZarnDexAmmEngine412::quoteApprovedGrossFloorFee(1'000'000);
    EXPECT_EQ(map.dump(), R"({"gross_atoms":1000000,"fee":800,"principal":999200,"fee_basis":"GROSS",)"
                          R"("fee_rounding":"FLOOR","fee_change_authority":"NONE"})");
    struct Case {
        qint64 gross, fee, principal;
    };
    // The rows sit on both sides of a rounding step: 1249 still pays 0, 1250 pays 1, and 2499 pays
    // 1 because 1.9992 is cut, not rounded. Fee and principal add up to the gross in each row. The
    // 64-bit maximum shows that a multiplication on the way must not overflow.
    const Case cases[] = {{1, 0, 1}, {1249, 0, 1249}, {1250, 1, 1249}, {2499, 1, 2498}, {1'000'000, 800, 999'200},
                          {std::numeric_limits<qint64>::max(), 7'378'697'629'483'820, 9'215'993'339'225'291'987}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gross);
        const auto m = ZarnDexAmmEngine412::quoteApprovedGrossFloorFee(c.gross);
        EXPECT_EQ(m.at("fee").get<qint64>(), c.fee);
        EXPECT_EQ(m.at("principal").get<qint64>(), c.principal);
    }
    // Zero is refused like a negative amount, with an Argument error rather than a zero fee.
    for (qint64 gross : {qint64(0), qint64(-1), std::numeric_limits<qint64>::min()}) {
        SCOPED_TRACE(gross);
        EngineError::Kind kind{};
        EXPECT_EQ(errorOf([&] { ZarnDexAmmEngine412::quoteApprovedGrossFloorFee(gross); }, &kind),
                  s("GROSS_ATOMS_POSITIVE_REQUIRED"));
        EXPECT_EQ(kind, EngineError::Kind::Argument);
    }
    // Beyond 64 bits the amounts are written as decimal text.
    const ExactInt big = ExactInt(1) << 100;
    EXPECT_EQ(ZarnApprovedEconomicPolicy412::calculateGrossFloorSwapFee(big).at("fee"),
              Json(exactText(big / 1250).toStdString()));
}

TEST(AmmPolicy, FirstLiquidityLocksAThousandUnits)
{
    // The total is the integer square root of the product of both reserves: sqrt(1001 * 1001) =
    // 1001. Of these, 1000 are locked and the provider gets 1, the smallest share that can be
    // issued.
    EXPECT_EQ(ZarnApprovedEconomicPolicy412::mintInitialLiquidity(1001, 1001).dump(),
              R"({"total_lp":1001,"permanently_locked_lp":1000,"lock_sink":"0x0000000000000000000000000000000000000000",)"
              R"("locked_lp_withdrawable":false,"provider_lp":1,"lp_add_fee_bps":0,"lp_remove_fee_bps":0})");
    // The product here is 1e24, beyond 64 bits, so it has to be formed in ExactInt before the root
    // is taken.
    const auto large = ZarnApprovedEconomicPolicy412::initialLiquidity(1'000'000'000'000LL, 1'000'000'000'000LL);
    EXPECT_EQ(large.totalLp, ExactInt(1'000'000'000'000LL));
    EXPECT_EQ(large.providerLp, ExactInt(1'000'000'000'000LL - 1000));

    struct Refusal {
        qint64 a, b;
        const char *code;
        EngineError::Kind kind;
    };
    // A total of exactly 1000 is refused because nothing would remain for the provider. The second
    // row reaches the same total from uneven reserves: sqrt(1 * 1000000) = 1000. Nonpositive
    // reserves are an Argument error, while a total that is too small is a State error.
    const Refusal refusals[] = {
        {1000, 1000, "INITIAL_LP_BELOW_MINIMUM_LOCK_1000", EngineError::Kind::State},
        {1, 1'000'000, "INITIAL_LP_BELOW_MINIMUM_LOCK_1000", EngineError::Kind::State},
        {0, 5000, "RESERVES_POSITIVE_REQUIRED", EngineError::Kind::Argument},
        {5000, -1, "RESERVES_POSITIVE_REQUIRED", EngineError::Kind::Argument},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(testing::Message() << r.a << " " << r.b);
        EngineError::Kind kind{};
        EXPECT_EQ(errorOf([&] { ZarnApprovedEconomicPolicy412::mintInitialLiquidity(r.a, r.b); }, &kind), s(r.code));
        EXPECT_EQ(kind, r.kind);
    }
}

TEST(AmmPolicy, IntegerSquareRootIsExact)
{
    const std::pair<int, int> small[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {17, 4}, {99, 9}};
    for (const auto &[n, root] : small)
        EXPECT_EQ(ZarnApprovedEconomicPolicy412::isqrt(n), ExactInt(root)) << n;
    // These values bracket one root with r = max64: r * r is the first number whose root is r, one
    // less gives r - 1, and r * r + 2r is the last before (r + 1) * (r + 1). A root taken through
    // double would lose these differences.
    const ExactInt max64 = std::numeric_limits<qint64>::max();
    EXPECT_EQ(ZarnApprovedEconomicPolicy412::isqrt(max64 * max64), max64);
    EXPECT_EQ(ZarnApprovedEconomicPolicy412::isqrt(max64 * max64 - 1), max64 - 1);
    EXPECT_EQ(ZarnApprovedEconomicPolicy412::isqrt(max64 * max64 + 2 * max64), max64);
    // The seed pool ZARN-BTC: floor(sqrt(1e14 * 1428571428)).
    EXPECT_EQ(ZarnApprovedEconomicPolicy412::isqrt(ExactInt(100'000'000'000'000LL) * 1'428'571'428LL),
              ExactInt(377'964'472'933LL));
    EXPECT_EQ(errorOf([] { ZarnApprovedEconomicPolicy412::isqrt(-1); }), s("NEGATIVE_ISQRT_FORBIDDEN"));
}

TEST(AmmPools, AdmissionRule)
{
    struct Case {
        const char *id;
        ZarnAmmPoolState412 pool;
        bool valid;
    };
    const QString id128(128, QLatin1Char('a'));
    const QString id129(129, QLatin1Char('a'));
    // A valid pool pairs ZARN with BTC or USDT, matches its key, and has two positive reserves.
    // Symbols are case sensitive. The ids ZARN-USDT and ZARN-BTC are tied to exactly that pair in
    // that order, while another id such as alt:zarn_btc.2 may list ZARN second.
    const Case cases[] = {
        {"ZARN-USDT", pool("ZARN-USDT", "ZARN", "USDT"), true},
        {"ZARN-USDT", pool("ZARN-USDT", "USDT", "ZARN"), false},
        {"ZARN-BTC", pool("ZARN-BTC", "ZARN", "USDT"), false},
        {"alt:zarn_btc.2", pool("alt:zarn_btc.2", "BTC", "ZARN"), true},
        {"x", pool("x", "BTC", "USDT"), false},
        {"x", pool("x", "zarn", "BTC"), false},
        {"x", pool("x", "ZARN", "ETH"), false},
        {"x", pool("x", "ZARN", "ZARN"), false},
        {"has blank", pool("has blank", "ZARN", "BTC"), false},
        {"x", pool("y", "ZARN", "BTC"), false},
        {"", pool("", "ZARN", "BTC"), false},
        {"x", pool("x", "ZARN", "BTC", 0, 5), false},
        {"x", pool("x", "ZARN", "BTC", 5, -5), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ZarnDexAmmEngine412::validPool(s(c.id), c.pool), c.valid);
    }
    // The id length limit is inclusive: 128 characters pass and 129 fail, with otherwise equal
    // pools.
    EXPECT_TRUE(ZarnDexAmmEngine412::validPool(id128, ZarnAmmPoolState412(id128, s("ZARN"), s("BTC"), 1, 1)));
    EXPECT_FALSE(ZarnDexAmmEngine412::validPool(id129, ZarnAmmPoolState412(id129, s("ZARN"), s("BTC"), 1, 1)));
}

TEST(AmmPools, SharedEngineHoldsTheTwoSeedPools)
{
    const auto &pools = ZarnDexAmmEngine412::shared().pools();
    // Keys come back in insertion order, so this list comparison depends on the order in which the
    // seeds are added.
    EXPECT_EQ(pools.keys(), (QStringList{s("ZARN-USDT"), s("ZARN-BTC")}));
    EXPECT_EQ(pools.generation(), ExactInt(1));
    ASSERT_NE(pools[s("ZARN-BTC")], nullptr);
    EXPECT_EQ(pools[s("ZARN-BTC")]->reserveBUnits(), 1'428'571'428);
    // The double view is the unit count divided by 1e8: 1428571428 units read as 14.28571428.
    EXPECT_DOUBLE_EQ(pools[s("ZARN-BTC")]->reserveB(), 14.28571428);
    EXPECT_EQ(pools[s("ZARN-USDT")]->reserveAUnits(), 100'000'000'000'000LL);
    // Repeated calls must hand out the same registry object, not a fresh copy of the seeds.
    EXPECT_EQ(&ZarnDexAmmEngine412::shared().pools(), &pools);
}

TEST(AmmPools, RegistryBatchesAreAllOrNothing)
{
    ZarnPreviewPoolRegistry registry(ZarnDexAmmEngine412::seedPools());
    EXPECT_EQ(registry.generation(), ExactInt(1));

    // A failed batch leaves the registry exactly as it was.
    struct Batch {
        std::vector<ZarnPreviewPoolRegistry::Entry> entries;
        const char *code;
    };
    // The first batch has two good entries before the bad one, so adding entries while checking
    // them would leave a and b behind. Duplicates are refused both within a batch and against
    // pools already held. The third batch carries reserves of 1, which would show up below if it
    // overwrote the seed pool.
    const Batch failing[] = {
        {{{s("a"), pool("a", "ZARN", "BTC")}, {s("b"), pool("b", "ZARN", "USDT")}, {s("c"), pool("c", "BTC", "USDT")}},
         "INVALID_ZARN_POOL_REGISTRATION"},
        {{{s("a"), pool("a", "ZARN", "BTC")}, {s("a"), pool("a", "ZARN", "USDT")}}, "DUPLICATE_ZARN_POOL_ID"},
        {{{s("ZARN-USDT"), pool("ZARN-USDT", "ZARN", "USDT", 1, 1)}}, "DUPLICATE_ZARN_POOL_ID"},
        {{{s("a"), pool("b", "ZARN", "BTC")}}, "INVALID_ZARN_POOL_REGISTRATION"},
    };
    for (const auto &batch : failing) {
        SCOPED_TRACE(batch.code);
        EXPECT_EQ(errorOf([&] { registry.addAll(batch.entries); }), s(batch.code));
        EXPECT_EQ(registry.keys(), (QStringList{s("ZARN-USDT"), s("ZARN-BTC")}));
        EXPECT_EQ(registry.generation(), ExactInt(1));
        EXPECT_EQ(registry[s("ZARN-USDT")]->reserveAUnits(), 100'000'000'000'000LL);
    }

    // An empty batch changes nothing and so leaves the generation alone.
    registry.addEntries({});
    EXPECT_EQ(registry.generation(), ExactInt(1));

    registry.assign(s("alt-1"), pool("alt-1", "USDT", "ZARN"));
    EXPECT_EQ(registry.generation(), ExactInt(2));
    EXPECT_EQ(registry.keys().last(), s("alt-1"));

    // For a key already held, putIfAbsent returns a reference to the stored pool and ignores the
    // factory. For a missing key it refuses instead of calling the factory, so the flag stays
    // false in both cases.
    bool called = false;
    EXPECT_EQ(&registry.putIfAbsent(s("alt-1"), [&] { called = true; return pool("alt-1", "ZARN", "BTC"); }),
              registry[s("alt-1")]);
    EXPECT_EQ(errorOf([&] { registry.putIfAbsent(s("alt-2"), [&] { called = true; return pool("alt-2", "ZARN", "BTC"); }); }),
              s("POOL_REGISTRY_FACTORY_UNSUPPORTED"));
    EXPECT_FALSE(called);
    EXPECT_FALSE(registry.containsKey(s("alt-2")));

    const auto removed = registry.remove(s("ZARN-USDT"));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->tokenB(), s("USDT"));
    EXPECT_EQ(registry.generation(), ExactInt(3));
    // Removing a missing key yields an empty result and does not count as a change.
    EXPECT_FALSE(registry.remove(s("ZARN-USDT")));
    EXPECT_EQ(registry.generation(), ExactInt(3));
    EXPECT_EQ(registry.keys(), (QStringList{s("ZARN-BTC"), s("alt-1")}));
    EXPECT_EQ(registry[s("alt-1")]->tokenA(), s("USDT"));

    registry.clear();
    EXPECT_TRUE(registry.isEmpty());
    // Clearing counts one step per pool removed: two pools were left, so 3 becomes 5.
    EXPECT_EQ(registry.generation(), ExactInt(5));
}

TEST(AmmPools, RegistryHoldsAtMostTwoThousandPools)
{
    ZarnPreviewPoolRegistry registry(ZarnDexAmmEngine412::seedPools());
    std::vector<ZarnPreviewPoolRegistry::Entry> entries;
    // With the 2 seed pools, 1999 more would make 2001, one above the limit. The whole batch is
    // refused, and dropping one entry brings the total to exactly 2000.
    for (int i = 0; i < 1999; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        entries.push_back({id, ZarnAmmPoolState412(id, s("ZARN"), s("BTC"), 1, 1)});
    }
    EXPECT_EQ(errorOf([&] { registry.addAll(entries); }), s("ROUTE_POOL_LIMIT"));
    EXPECT_EQ(registry.size(), 2);
    entries.pop_back();
    registry.addAll(entries);
    EXPECT_EQ(registry.size(), 2000);
    // A batch raises the generation by one however many pools it adds, here from 1 to 2 for 1998
    // pools.
    EXPECT_EQ(registry.generation(), ExactInt(2));
    EXPECT_EQ(errorOf([&] { registry.assign(s("one-more"), pool("one-more", "ZARN", "USDT")); }), s("ROUTE_POOL_LIMIT"));
    // Removing a pool frees its place at once, so the same assignment that was just refused now
    // succeeds.
    registry.remove(s("p0"));
    registry.assign(s("one-more"), pool("one-more", "ZARN", "USDT"));
    EXPECT_EQ(registry.size(), 2000);
}

} // namespace
