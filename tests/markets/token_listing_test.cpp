/*
 * Tests the listing service without a screen: which token records it accepts, how it formats unit
 * amounts, and how it creates dynamic pools. Most records come from small functions standing in
 * for the node, and the last test goes through real RPC calls instead. capture() turns the result
 * or the exception of a listing task into a plain Outcome, and list() runs that to its end so a
 * test can simply compare fields. Listings and pools live in the service object, so tests and
 * table rows start from a fresh one.
 */
#include "markets/dynamic_token_listing_service.h"
#include "markets/engine_errors.h"

#include "chain/node_test_support.h"
#include "fakes/fake_clock.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace zarn;
using namespace zarn::test;
using Json = nlohmann::ordered_json;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Finishes without ever suspending, so a listing that uses it needs no clock or event.
QCoro::Task<std::optional<Json>> answerWith(std::optional<Json> record)
{
    co_return record;
}

// The clock is taken by value, so the suspended frame keeps it alive until the record is returned.
QCoro::Task<std::optional<Json>> answerLater(std::shared_ptr<FakeClock> clock, std::optional<Json> record)
{
    auto pause = clock->sleep(std::chrono::milliseconds(100));
    co_await std::move(pause);
    co_return record;
}

// An empty record plays a node that does not know the token. The counter is kept as a raw pointer
// and must outlive the returned function.
ZarnDynamicTokenListingService::Fetch fetchOf(std::optional<Json> record, int *calls = nullptr)
{
    return [record, calls](QString) {
        if (calls)
            ++*calls;
        return answerWith(record);
    };
}

// Satisfies every listing rule as it stands, so a test that changes one field knows which rule
// must answer. Callers that change the id must also ask for that id, since the two are compared.
Json goodRecord(const char *id = "tok_alpha_01", const char *symbol = "ALPHA")
{
    return Json{{"chain_id", "zarn-testnet-lab-1"}, {"token_id", id},       {"symbol", symbol},
                {"name", "Alpha Token"},            {"decimals", 8},        {"mint_authority", "NONE"},
                {"total_supply_units", "100000000000"}};
}

struct Outcome {
    std::optional<ZarnListedToken> token;
    QString error;
    // Stays empty on success and for exceptions that are not engine errors, which tells those
    // apart from a refusal by the service.
    std::optional<EngineError::Kind> kind;
    bool done = false;
};

// Awaiting inside the try block makes the task's exception surface here. The Outcome is written
// through a raw pointer, so it must stay in place until done is true.
QCoro::Task<void> capture(QCoro::Task<ZarnListedToken> task, Outcome *out)
{
    try {
        out->token = co_await std::move(task);
    } catch (const EngineError &e) {
        // Handlers are tried in order, so engine errors are taken here, with their kind, before
        // the general handler can see them.
        out->error = e.message();
        out->kind = e.kind();
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

Outcome list(ZarnDynamicTokenListingService &service, ZarnDynamicTokenListingService::Fetch fetch, const QString &id)
{
    Outcome out;
    // Runs to completion before returning, which is why a pointer to the local Outcome is enough.
    runTask(capture(service.verifyAndListTokenViaRpc(std::move(fetch), id), &out));
    return out;
}

// Starts with the pools of the shared engine, whose tokens ZARN, USDT and BTC are then known
// assets, but with no listed tokens and no dynamic pools.
ZarnDynamicTokenListingService freshService()
{
    return ZarnDynamicTokenListingService(ZarnDexAmmEngine412::shared().pools().values());
}

TEST(TokenListing, ListsAVerifiedRecordEverywhere)
{
    auto service = freshService();
    const auto out = list(service, fetchOf(goodRecord()), s("  tok_alpha_01 "));
    ASSERT_TRUE(out.token) << out.error.toStdString();
    EXPECT_EQ(out.token->tokenId, s("tok_alpha_01"));
    EXPECT_EQ(out.token->symbol, s("ALPHA"));
    EXPECT_EQ(out.token->decimals, 8);
    EXPECT_EQ(out.token->mintAuthority, s("NONE"));
    ASSERT_EQ(service.listedTokens().size(), 1u);
    EXPECT_TRUE(service.isKnownAsset(s("ALPHA")));
    // Catalogue keys join symbol and chain id, and the prefix index below points to these keys.
    EXPECT_EQ(service.catalog().entries().count(s("ALPHA:zarn-testnet-lab-1")), 1u);
    EXPECT_EQ(service.catalog().prefixIndex().at(s("ALPH")), QStringList{s("ALPHA:zarn-testnet-lab-1")});
    // The whole five-letter symbol is not stored as a prefix; ALPH is the longest one checked
    // here.
    EXPECT_EQ(service.catalog().prefixIndex().count(s("ALPHA")), 0u);

    // The second listing of the id is refused before the node is asked.
    int calls = 0;
    const auto again = list(service, fetchOf(goodRecord(), &calls), s("tok_alpha_01"));
    EXPECT_EQ(again.error, s("DUPLICATE_TOKEN_ID:tok_alpha_01"));
    EXPECT_EQ(again.kind, EngineError::Kind::State);
    EXPECT_EQ(calls, 0);
    // A new id gets past the first duplicate check. The clash shows up only once the record has
    // been fetched, because the symbol is not known before that.
    const auto sameSymbol = list(service, fetchOf(goodRecord("tok_alpha_02")), s("tok_alpha_02"));
    EXPECT_EQ(sameSymbol.error, s("DUPLICATE_TOKEN_SYMBOL:ALPHA"));
}

TEST(TokenListing, RecordRulesInTheirOrder)
{
    using K = EngineError::Kind;
    // An empty change means that the node has no record. A null error means that the token must be
    // listed, and the kind of that row is then ignored.
    struct Case {
        const char *what;
        const char *id;
        std::function<void(Json &)> change;
        const char *error;
        K kind;
    };
    // Several rows sit on a limit. Seven characters are too short for an id and eight are enough.
    // 19 decimals are refused, while 18.9 is cut to 18 and passes. Missing decimals and decimals
    // given as text both count as -1. Symbol and mint authority are upper-cased before they are
    // compared, so " wzarn " is caught as reserved and "none" is accepted.
    const Case cases[] = {
        {"seven characters", "tok_123", {}, "FAKE_OR_INVALID_TOKEN_ID_FORMAT", K::Argument},
        {"a blank inside", "tok 12345", {}, "FAKE_OR_INVALID_TOKEN_ID_FORMAT", K::Argument},
        {"a dot", "tok.12345", {}, "FAKE_OR_INVALID_TOKEN_ID_FORMAT", K::Argument},
        {"exactly eight", "tok_1234", [](Json &r) { r["token_id"] = "tok_1234"; }, nullptr, K::Argument},
        {"not on the node", "tok_alpha_01", nullptr, "TOKEN_NOT_FOUND_ON_RPC:tok_alpha_01", K::State},
        {"upper-case chain", "tok_alpha_01", [](Json &r) { r["chain_id"] = "ZARN-TESTNET-LAB-1"; },
         "WRONG_NETWORK_TOKEN_REJECTED:ZARN-TESTNET-LAB-1", K::State},
        {"main network", "tok_alpha_01", [](Json &r) { r["chain_id"] = "zarn-mainnet-v1"; },
         "WRONG_NETWORK_TOKEN_REJECTED:zarn-mainnet-v1", K::State},
        {"no chain", "tok_alpha_01", [](Json &r) { r.erase("chain_id"); }, "WRONG_NETWORK_TOKEN_REJECTED:", K::State},
        {"other id", "tok_alpha_01", [](Json &r) { r["token_id"] = "tok_other_1"; },
         "FAKE_TOKEN_ID_MISMATCH:tok_other_1!=tok_alpha_01", K::State},
        {"leading digit", "tok_alpha_01", [](Json &r) { r["symbol"] = "1ABC"; }, "INVALID_TOKEN_SYMBOL:1ABC", K::Argument},
        {"one letter", "tok_alpha_01", [](Json &r) { r["symbol"] = "A"; }, "INVALID_TOKEN_SYMBOL:A", K::Argument},
        {"reserved after upper-casing", "tok_alpha_01", [](Json &r) { r["symbol"] = " wzarn "; },
         "RESERVED_NATIVE_SYMBOL_FORBIDDEN:WZARN", K::State},
        {"one-character name", "tok_alpha_01", [](Json &r) { r["name"] = "A"; }, "INVALID_TOKEN_NAME", K::Argument},
        {"65-character name", "tok_alpha_01", [](Json &r) { r["name"] = std::string(65, 'n'); }, "INVALID_TOKEN_NAME",
         K::Argument},
        {"no decimals", "tok_alpha_01", [](Json &r) { r.erase("decimals"); }, "INVALID_DECIMALS:-1", K::Argument},
        {"decimals as text", "tok_alpha_01", [](Json &r) { r["decimals"] = "8"; }, "INVALID_DECIMALS:-1", K::Argument},
        {"19 decimals", "tok_alpha_01", [](Json &r) { r["decimals"] = 19; }, "INVALID_DECIMALS:19", K::Argument},
        {"fractional decimals truncate", "tok_alpha_01", [](Json &r) { r["decimals"] = 18.9; }, nullptr, K::Argument},
        {"mint authority", "tok_alpha_01", [](Json &r) { r["mint_authority"] = "zarn1owner"; },
         "ARBITRARY_MINT_AUTHORITY_FORBIDDEN:ZARN1OWNER", K::State},
        {"no mint authority", "tok_alpha_01", [](Json &r) { r.erase("mint_authority"); },
         "ARBITRARY_MINT_AUTHORITY_FORBIDDEN:", K::State},
        {"lower-case none", "tok_alpha_01", [](Json &r) { r["mint_authority"] = "none"; }, nullptr, K::State},
        {"zero supply", "tok_alpha_01", [](Json &r) { r["total_supply_units"] = 0; }, "INVALID_TOTAL_SUPPLY", K::Argument},
        {"unreadable supply", "tok_alpha_01", [](Json &r) { r["total_supply_units"] = "abc"; }, "INVALID_TOTAL_SUPPLY",
         K::Argument},
        {"octal-looking supply is decimal", "tok_alpha_01", [](Json &r) { r["total_supply_units"] = "010"; }, nullptr,
         K::Argument},
        {"numeric supply", "tok_alpha_01", [](Json &r) { r["total_supply_units"] = 5; }, nullptr, K::Argument},
        {"negative supply", "tok_alpha_01", [](Json &r) { r["total_supply_units"] = "-5"; }, "INVALID_TOTAL_SUPPLY",
         K::Argument},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto service = freshService();
        std::optional<Json> record;
        // The badly formed ids have no change either, so their fetch would return nothing. That
        // they report the format error and not TOKEN_NOT_FOUND_ON_RPC shows that the format is
        // checked first.
        if (c.change) {
            record = goodRecord();
            c.change(*record);
        }
        const auto out = list(service, fetchOf(record), s(c.id));
        if (!c.error) {
            EXPECT_TRUE(out.token) << out.error.toStdString();
            continue;
        }
        EXPECT_EQ(out.error, s(c.error));
        EXPECT_EQ(out.kind, c.kind);
        // A refused record must leave no trace, neither in the list nor in the catalogue that is
        // filled along with it.
        EXPECT_TRUE(service.listedTokens().empty());
        EXPECT_TRUE(service.catalog().entries().empty());
    }
}

TEST(TokenListing, TwoListingsOfOneTokenInFlight)
{
    auto clock = std::make_shared<FakeClock>();
    auto service = freshService();
    auto fetch = [clock](QString) { return answerLater(clock, goodRecord()); };
    Outcome first, second;
    // Both tasks run up to the sleep inside the fetch before either has listed anything, so both
    // get past the check for a known id.
    auto a = capture(service.verifyAndListTokenViaRpc(fetch, s("tok_alpha_01")), &first);
    auto b = capture(service.verifyAndListTokenViaRpc(fetch, s("tok_alpha_01")), &second);
    EXPECT_FALSE(first.done);
    // The fake clock moves only when told to, so this one step lets both replies arrive.
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(processEventsUntil([&] { return first.done && second.done; }));
    EXPECT_TRUE(first.token);
    // The id check was passed before the wait, so the second listing is stopped by the symbol
    // check made after its record arrived. Without a check after the wait, the token would be
    // listed twice.
    EXPECT_EQ(second.error, s("DUPLICATE_TOKEN_SYMBOL:ALPHA"));
    EXPECT_EQ(service.listedTokens().size(), 1u);
}

TEST(TokenListing, FetchErrorsPassThrough)
{
    auto service = freshService();
    auto failing = [](QString) -> QCoro::Task<std::optional<Json>> {
        throw NodeStateError(QStringLiteral("GENESIS_HASH_MISMATCH"));
        // Never reached, but a co_return makes this lambda a coroutine, so the exception travels
        // inside the task instead of leaving the call directly.
        co_return std::nullopt;
    };
    try {
        runTask(service.verifyAndListTokenViaRpc(failing, s("tok_alpha_01")));
        // Without this line a listing that wrongly succeeded would skip the handler and go
        // unnoticed here.
        ADD_FAILURE() << "listed";
    } catch (const NodeStateError &e) {
        // The error keeps its own type on the way through the service; another type would escape
        // the handler and fail the test.
        EXPECT_EQ(describeEngineError(e), s("Durum hatası: GENESIS_HASH_MISMATCH"));
    }
    EXPECT_TRUE(service.listedTokens().empty());
}

TEST(TokenListing, FormatUnits)
{
    const ZarnListedToken two{s("tok_x"), s("TX"), s("X"), 2};
    const ZarnListedToken eighteen{s("tok_y"), s("TY"), s("Y"), 18};
    const ZarnListedToken none{s("tok_z"), s("TZ"), s("Z"), 0};
    EXPECT_EQ(two.formatUnits(12345), s("123.45"));
    EXPECT_EQ(two.formatUnits(5), s("0.05"));
    // At most eight decimal places are shown, even for a token with 18. The 123 units in the next
    // check are far below the eighth place and come out as zero.
    EXPECT_EQ(eighteen.formatUnits(boost::multiprecision::pow(ExactInt(10), 18)), s("1.00000000"));
    EXPECT_EQ(eighteen.formatUnits(ExactInt(123)), s("0.00000000"));
    // 2 to the power of 80 does not fit in 64 bits, so this fails if the amount passes through a
    // machine integer. With 0 decimals there is no point at all.
    EXPECT_EQ(none.formatUnits(ExactInt(1) << 80), exactText(ExactInt(1) << 80));
}

TEST(DynamicPools, DerivedIdsAndPairRules)
{
    auto service = freshService();
    // Golden: printf '%s' 'ZARN_DEX_PAIR_V1::USDT:ZARN' | sha256sum
    const auto created = service.createDynamicLiquidityPool(s(" zarn"), s("USDT"), 5'000'000, 5'000'000);
    // The hashed text has the symbols in alphabetical order although the call named ZARN first, so
    // both orders share one id. The pool itself keeps the order of the call, as the next two
    // checks show.
    EXPECT_EQ(created.poolId, s("zarnx_pair_2b7022c4f730ee5c10ad7b1e"));
    EXPECT_EQ(created.pool.tokenA(), s("ZARN"));
    EXPECT_EQ(created.pool.tokenB(), s("USDT"));
    EXPECT_EQ(created.pool.stamp(), ExactInt(0));
    EXPECT_EQ(created.permanentlyLockedLp, ExactInt(1000));
    // With equal reserves the total LP equals one reserve, 5,000,000. Of these 1,000 are locked
    // for good and 4,999,000 go to the provider.
    EXPECT_EQ(created.providerLp, ExactInt(5'000'000 - 1000));
    // The engine's own pool for this pair is listed first. It did not block the creation, so the
    // duplicate rule looks at dynamic pools.
    EXPECT_EQ(service.routePlanner().pairIndex().at(s("USDT:ZARN")), (QStringList{s("ZARN-USDT"), created.poolId}));

    // Returns the refusal text, or an empty string when the pool was created. The default reserves
    // are large enough that the pair rules decide.
    auto stateError = [&](const char *a, const char *b, qint64 ra = 5'000'000, qint64 rb = 5'000'000) {
        try {
            service.createDynamicLiquidityPool(s(a), s(b), ra, rb);
        } catch (const EngineError &e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(stateError("USDT", "ZARN"), s("DUPLICATE_PAIR_REJECTED:USDT:ZARN"));
    EXPECT_EQ(stateError("ZARN", "zarn"), s("IDENTICAL_PAIR_TOKENS_REJECTED"));
    // A blank symbol is refused with the same code as two equal ones.
    EXPECT_EQ(stateError(" ", "ZARN"), s("IDENTICAL_PAIR_TOKENS_REJECTED"));
    EXPECT_EQ(stateError("ZARN", "ETH"), s("UNLISTED_TOKEN_IN_PAIR:ZARN/ETH"));
    // Reserves of 1000 and 1000 give 1000 LP, all of which the lock would take. 1001 and 1001
    // below are the smallest equal reserves that leave the provider something, namely 1.
    EXPECT_EQ(stateError("BTC", "USDT", 1000, 1000), s("INITIAL_LP_BELOW_MINIMUM_LOCK_1000"));
    EXPECT_EQ(stateError("BTC", "USDT", 0, 5000), s("RESERVES_POSITIVE_REQUIRED"));
    // The refused pair stays free.
    const auto later = service.createDynamicLiquidityPool(s("BTC"), s("USDT"), 1001, 1001);
    EXPECT_EQ(later.poolId, s("zarnx_pair_dbbbd450db02abb7032a0c2d"));
    EXPECT_EQ(later.providerLp, ExactInt(1));
    ASSERT_EQ(service.dynamicPools().size(), 2u);
    // Dynamic pools stay out of the AMM engine's registry.
    EXPECT_EQ(ZarnDexAmmEngine412::shared().pools().size(), 2);

    // A listed token is a known asset.
    list(service, fetchOf(goodRecord()), s("tok_alpha_01"));
    // The symbol is upper-cased before the look-up, so "alpha" finds the token listed just above.
    EXPECT_EQ(service.createDynamicLiquidityPool(s("alpha"), s("ZARN"), 2000, 2000).pool.tokenA(), s("ALPHA"));
}

// Adds nothing of its own; it gives the test below a node under a suite name of its own.
class TokenListingOverNode : public NodeFixture {};

TEST_F(TokenListingOverNode, ListsATokenReadBackFromTheNode)
{
    node.tokens[s("tok_node_0001")] = goodRecord("tok_node_0001", "NODE1");
    auto service = freshService();
    const QString endpoint = node.endpoint();
    auto fetch = [endpoint](QString id) { return ZarnRpcService::fetchTokenByIdViaRpc(id, endpoint); };
    // The same rules now see a record that has been through a real request and reply, not one
    // handed over in memory.
    const ZarnListedToken token = runNodeTask(service.verifyAndListTokenViaRpc(fetch, s("tok_node_0001")));
    EXPECT_EQ(token.symbol, s("NODE1"));
    EXPECT_EQ(token.name, s("Alpha Token"));
    EXPECT_EQ(node.callsOf(s("zarn_getToken")), 1);

    try {
        runNodeTask(service.verifyAndListTokenViaRpc(fetch, s("tok_missing_1")));
        ADD_FAILURE() << "listed";
    } catch (const EngineStateError &e) {
        EXPECT_EQ(e.message(), s("TOKEN_NOT_FOUND_ON_RPC:tok_missing_1"));
    }
    // The failed second listing leaves the first one in place.
    EXPECT_EQ(service.listedTokens().size(), 1u);
}

} // namespace
