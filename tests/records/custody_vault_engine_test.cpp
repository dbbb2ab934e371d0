/*
 * Checks the vault engine in two groups. The first moves amounts between a wallet map and the
 * vault, and looks at which withdrawals need a second approval, what history and receipts remain,
 * and that a refused call changes nothing. A dual withdrawal takes two calls: createSmsChallenge
 * makes a code bound to recipient, coin and amount, then withdraw checks it and marks the
 * challenge used. The second group sends the overview RPC to a fake node and expects either a JSON
 * object or no value. The fixtures set Platform services and reset them in TearDown.
 */
#include "records/records_test_support.h"

#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "devnet/services/fake_own_node.h"
#include "fakes/fake_clock.h"
#include "plugins/network/qt_http_transport.h"
#include "platform/routing_http_transport.h"
#include "records/asset_vault_engine.h"

#include <QCryptographicHash>

#include <cmath>
#include <limits>
#include <set>

using namespace zarn;
using namespace zarn::test;
using Json = ZarnAssetVaultEngine::Json;

namespace {

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// One clock object serves both the Platform and the engine, so a receipt's time can be recomputed
// from clock->nowUtcUs(). GoogleTest builds a new fixture for each test, so balances and the
// running total start afresh.
class CustodyVault : public ::testing::Test {
protected:
    void SetUp() override
    {
        pinTimeZone();
        Platform::setClock(clock);
    }
    void TearDown() override { Platform::reset(); }

    // Turns a refusal into its code. A call that goes through gives a null string, which equals
    // QString(); an exception of another type is not caught here and fails the test.
    QString codeOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const ZarnVaultError &e) {
            return e.code();
        }
        return {};
    }
    // A vault holding these amounts, moved in from a wallet that had them.
    void fund(const QString &symbol, double amount)
    {
        // Tops up the wallet by what the deposit then takes, so the wallet ends where it began and
        // only the vault grows.
        wallet.set(symbol, wallet.value(symbol) + amount);
        engine.deposit(symbol, amount, std::nullopt, wallet);
    }

    // Declared before the engine because members are initialised in this order and the engine's
    // initialiser uses the clock.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    ZarnAssetVaultEngine engine{clock};
    ZarnBalanceMap wallet{{QStringLiteral("ZARN"), 0}, {QStringLiteral("BTC"), 0}};
};

// Two approvals are needed when the price is missing, not finite or not above zero, or when the
// value plus earlier standard withdrawals goes over 100 USD. The limit itself is still allowed: 60
// + 40 = 100 passes, 60 + 40.01 = 100.01 does not. In the overflow row both inputs are finite, but
// 1e308 * 1e10 becomes infinite.
TEST_F(CustodyVault, DualApprovalRule)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        std::vector<double> earlierStandardUsd;
        std::optional<double> price;
        double amount;
        bool dual;
    } cases[] = {
        {"exactly 100", {}, 1, 100, false},
        {"just over 100", {}, 1, 100.01, true},
        {"brings the total to exactly 100", {60}, 1, 40, false},
        {"takes the total over 100", {60}, 1, 40.01, true},
        {"no price", {}, std::nullopt, 0.0001, true},
        {"price 0", {}, 0, 1, true},
        {"negative price", {}, -2, 1, true},
        {"price not a number", {}, nan, 1, true},
        {"infinite price", {}, inf, 1, true},
        {"value overflows", {}, 1e308, 1e10, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZarnAssetVaultEngine fresh{clock};
        ZarnBalanceMap w{{QStringLiteral("USDT"), 1000}};
        // At price 1 amounts equal dollars. The deposit of 1000 does not count towards the limit,
        // or the "exactly 100" row would need both approvals.
        fresh.deposit(QStringLiteral("USDT"), 1000, 1, w);
        for (double usd : c.earlierStandardUsd)
            fresh.withdraw(QStringLiteral("USDT"), usd, 1, w, QStringLiteral("r"), false, nullptr, {});
        EXPECT_EQ(fresh.requiresDualApproval(c.price, c.amount), c.dual);
    }
}

// Before hashing, the recipient is trimmed, the symbol upper-cased and the amount written with
// eight decimals, so stray spaces or a lower-case symbol do not break the binding.
TEST_F(CustodyVault, BindingDigestAndApprovalCodes)
{
    // SHA-256 of "BTC|0.00200000|Normal Cüzdanım" (python hashlib).
    EXPECT_EQ(ZarnVaultSmsChallenge::computeBindingDigest(QStringLiteral(" Normal Cüzdanım "), QStringLiteral("btc"), 0.002),
              QStringLiteral("366b5edd6303197253fbccfb80bbb617b11f08ee9bd18a8e473bdc5df5fd84b2"));
    EXPECT_EQ(sha256Hex(QStringLiteral("BTC|0.00200000|Normal Cüzdanım")),
              QStringLiteral("366b5edd6303197253fbccfb80bbb617b11f08ee9bd18a8e473bdc5df5fd84b2"));

    const auto first = engine.createSmsChallenge(QStringLiteral("alıcı"), QStringLiteral("BTC"), 1);
    // Eight hex digits hold the digest's first 32 bits. The remainder lies in 0 to 899999, so
    // adding 100000 gives 100000 to 999999: six digits, no leading zero. The formula is checked on
    // the engine's first challenge; a repeat with the same binding must give another code, so
    // create no challenge before it.
    const quint64 n = first.bindingDigest.left(8).toULongLong(nullptr, 16);
    EXPECT_EQ(first.code, QString::number((n + ZarnAssetVaultEngine::kCodeMultiplier) % 900000 + 100000));
    EXPECT_FALSE(first.used);
    const auto second = engine.createSmsChallenge(QStringLiteral("alıcı"), QStringLiteral("BTC"), 1);
    EXPECT_EQ(second.bindingDigest, first.bindingDigest);
    EXPECT_NE(second.code, first.code);

    // Codes may repeat, as only 900000 exist: 10000 evenly spread draws would give roughly 55
    // clashes. The bound of 9000 leaves room for that but catches a short cycle.
    std::set<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        const auto c = engine.createSmsChallenge(QStringLiteral("r%1").arg(i % 7), QStringLiteral("ETH"), i * 0.5);
        const int code = c.code.toInt();
        ASSERT_EQ(c.code.size(), 6) << c.code.toStdString();
        ASSERT_TRUE(code >= 100000 && code <= 999999) << code;
        seen.insert(c.code);
    }
    EXPECT_GT(seen.size(), 9000u);
}

TEST_F(CustodyVault, DepositsAndStandardWithdrawalsMoveBalancesAndKeepTheirTrail)
{
    wallet.set(QStringLiteral("BTC"), 2);
    // Makes the time 09:00:00.123456. The receipt hashes the full microseconds while the export
    // cuts them to .123, so the test can tell the two forms apart.
    clock->advanceUs(123456);
    const auto dep = engine.deposit(QStringLiteral("BTC"), 1.5, 40, wallet);
    EXPECT_EQ(wallet.value(QStringLiteral("BTC")), 0.5);
    EXPECT_EQ(engine.balanceOf(QStringLiteral("BTC")), 1.5);
    EXPECT_EQ(engine.balanceOf(QStringLiteral("btc")), 0) << "symbols are looked up unchanged";
    EXPECT_EQ(dep.kind, QStringLiteral("Yatırma"));
    EXPECT_EQ(dep.status, QStringLiteral("Tamamlandı (Testnet)"));
    EXPECT_EQ(dep.verifiedUsdValue, 60.0);
    // The receipt covers the time of the deposit, so this matches only while the clock has not
    // moved since then.
    EXPECT_EQ(dep.receiptSha256,
              sha256Hex(QStringLiteral("DEPOSIT|BTC|1.50000000|%1").arg(clock->nowUtcUs())));

    // Within 1e-12 of the balance passes and leaves 0, never below.
    EXPECT_EQ(codeOf([&] { engine.deposit(QStringLiteral("BTC"), 0.5 + 1e-13, 40, wallet); }), QString());
    EXPECT_EQ(wallet.value(QStringLiteral("BTC")), 0.0);

    const auto w = engine.withdraw(QStringLiteral("BTC"), 1, 40, wallet, QStringLiteral("r"), false, nullptr, {});
    EXPECT_EQ(w.status, QStringLiteral("Standart Onaylı Çekim (Testnet)"));
    EXPECT_FALSE(w.dualApprovalUsed);
    EXPECT_EQ(engine.cumulativeStandardWithdrawalsUsd(), 40);
    EXPECT_EQ(wallet.value(QStringLiteral("BTC")), 1.0);
    EXPECT_EQ(engine.history().size(), 3);
    EXPECT_EQ(engine.history().front().kind, QStringLiteral("Çekim"));
    // 1.5 + 0.5 - 1 leaves about 1 BTC, worth 40 USD. The tolerance absorbs the extra 1e-13 of the
    // second deposit, at most 4e-12 USD.
    EXPECT_NEAR(engine.totalVaultUsd({{QStringLiteral("BTC"), 40}, {QStringLiteral("ETH"), 0}}), 40.0, 1e-9);

    const Json exported = engine.exportVaultHistoryJson();
    ASSERT_EQ(exported.size(), 3u);
    EXPECT_EQ(exported[2]["timestamp"], "2026-03-01T09:00:00.123Z");
    std::vector<std::string> keys;
    for (auto it = exported[0].begin(); it != exported[0].end(); ++it)
        keys.push_back(it.key());
    // Comparing vectors checks the order of the keys too, so the Json type has to keep insertion
    // order rather than sort by name.
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "kind", "symbol", "amount", "verifiedUsdValue",
                                              "dualApprovalUsed", "receiptSha256", "status"}));
}

TEST_F(CustodyVault, RefusalsChangeNothing)
{
    fund(QStringLiteral("BTC"), 10);
    // Rows that use this challenge copy it first, because withdraw takes a pointer and can mark it
    // used, which would carry over into later rows.
    const auto challenge = engine.createSmsChallenge(QStringLiteral("alıcı"), QStringLiteral("BTC"), 10);
    // fund leaves no BTC in the wallet and 10 in the vault, so depositing 1 is too much for the
    // one and withdrawing 10.001 for the other. At 50000 USD, 10 BTC is worth 500000, far over the
    // limit, so those rows reach the dual approval checks.
    const struct {
        const char *name;
        std::function<void()> call;
        const char *code;
    } cases[] = {
        {"deposit 0", [&] { engine.deposit(QStringLiteral("BTC"), 0, 1, wallet); }, "VAULT_DEPOSIT_AMOUNT_POSITIVE_REQUIRED"},
        {"deposit NaN", [&] { engine.deposit(QStringLiteral("BTC"), std::nan(""), 1, wallet); }, "VAULT_DEPOSIT_AMOUNT_POSITIVE_REQUIRED"},
        {"deposit over wallet", [&] { engine.deposit(QStringLiteral("BTC"), 1, 1, wallet); }, "INSUFFICIENT_WALLET_BALANCE"},
        {"withdraw -1", [&] { engine.withdraw(QStringLiteral("BTC"), -1, 1, wallet, {}, true, nullptr, {}); }, "VAULT_WITHDRAW_AMOUNT_POSITIVE_REQUIRED"},
        {"withdraw over vault", [&] { engine.withdraw(QStringLiteral("BTC"), 10.001, 1, wallet, {}, true, nullptr, {}); }, "INSUFFICIENT_VAULT_BALANCE"},
        {"no biometric", [&] { auto c = challenge; engine.withdraw(QStringLiteral("BTC"), 10, 50000, wallet, QStringLiteral("alıcı"), false, &c, c.code); }, "DUAL_APPROVAL_BIOMETRIC_REQUIRED"},
        {"no code", [&] { engine.withdraw(QStringLiteral("BTC"), 10, 50000, wallet, QStringLiteral("alıcı"), true, nullptr, {}); }, "DUAL_APPROVAL_SMS_REQUIRED"},
        {"used code", [&] { auto c = challenge; c.used = true; engine.withdraw(QStringLiteral("BTC"), 10, 50000, wallet, QStringLiteral("alıcı"), true, &c, c.code); }, "SMS_CHALLENGE_ALREADY_USED"},
        {"other amount", [&] { auto c = challenge; engine.withdraw(QStringLiteral("BTC"), 9.5, 50000, wallet, QStringLiteral("alıcı"), true, &c, c.code); }, "SMS_BINDING_MISMATCH_INVALIDATED"},
        {"other coin", [&] { auto c = challenge; engine.withdraw(QStringLiteral("ZARN"), 0, 50000, wallet, QStringLiteral("alıcı"), true, &c, c.code); }, "VAULT_WITHDRAW_AMOUNT_POSITIVE_REQUIRED"},
        {"other recipient", [&] { auto c = challenge; engine.withdraw(QStringLiteral("BTC"), 10, 50000, wallet, QStringLiteral("başka"), true, &c, c.code); }, "SMS_BINDING_MISMATCH_INVALIDATED"},
        {"unverified price needs dual", [&] { engine.withdraw(QStringLiteral("BTC"), 0.001, std::nullopt, wallet, {}, true, nullptr, {}); }, "DUAL_APPROVAL_SMS_REQUIRED"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Copies, not references, so the call cannot change what it is compared with.
        const auto vaultBefore = engine.vaultBalances();
        const auto walletBefore = wallet;
        const auto historyBefore = engine.history().size();
        EXPECT_EQ(codeOf(c.call), QString::fromLatin1(c.code));
        EXPECT_EQ(engine.vaultBalances(), vaultBefore);
        EXPECT_EQ(wallet, walletBefore);
        EXPECT_EQ(engine.history().size(), historyBefore);
    }
    EXPECT_EQ(engine.cumulativeStandardWithdrawalsUsd(), 0);
}

TEST_F(CustodyVault, ADualWithdrawalConsumesItsCodeOnce)
{
    // After the first 10 leave, a second 10 would still be covered, so the reuse at the end can be
    // refused only for the spent code.
    fund(QStringLiteral("BTC"), 20);
    auto challenge = engine.createSmsChallenge(QStringLiteral("  alıcı "), QStringLiteral("btc"), 10);
    // 000000 can never be the real code, since codes start at 100000. The same challenge then
    // succeeds with the right one.
    EXPECT_EQ(codeOf([&] {
                  engine.withdraw(QStringLiteral("BTC"), 10, 50000, wallet, QStringLiteral("alıcı"), true, &challenge,
                                  QStringLiteral("000000"));
              }),
              QStringLiteral("SMS_CODE_INVALID"));
    EXPECT_FALSE(challenge.used) << "a wrong code may be typed again";
    // Spaces around the typed code are ignored. The used mark is written through the pointer into
    // the caller's challenge, so the same object must be passed again for reuse to be noticed.
    const auto entry = engine.withdraw(QStringLiteral("BTC"), 10, 50000, wallet, QStringLiteral("alıcı"), true,
                                       &challenge, QLatin1Char(' ') + challenge.code + QLatin1Char(' '));
    EXPECT_TRUE(challenge.used);
    EXPECT_TRUE(entry.dualApprovalUsed);
    EXPECT_EQ(entry.status, QStringLiteral("Çift Onaylı Çekim (Biyometri + Authenticator/ZARN TRUST · Testnet)"));
    EXPECT_EQ(engine.cumulativeStandardWithdrawalsUsd(), 0) << "a dual withdrawal adds nothing to the running total";
    EXPECT_EQ(codeOf([&] {
                  engine.withdraw(QStringLiteral("BTC"), 10, 50000, wallet, QStringLiteral("alıcı"), true, &challenge,
                                  challenge.code);
              }),
              QStringLiteral("SMS_CHALLENGE_ALREADY_USED"));

    // No value without a price.
    auto c2 = engine.createSmsChallenge(QStringLiteral("alıcı"), QStringLiteral("BTC"), 1);
    // Without a price 1 BTC cannot be valued, so both approvals are required however small the
    // amount.
    const auto unpriced = engine.withdraw(QStringLiteral("BTC"), 1, std::nullopt, wallet, QStringLiteral("alıcı"), true, &c2, c2.code);
    EXPECT_FALSE(unpriced.verifiedUsdValue);
}

// A sync replaces the balances as a whole: symbols it does not name drop to 0. History is replaced
// only by a non-empty list.
TEST_F(CustodyVault, SyncedStateReplacesBalancesAndANonEmptyHistory)
{
    fund(QStringLiteral("BTC"), 3);
    engine.withdraw(QStringLiteral("BTC"), 1, 10, wallet, QStringLiteral("r"), false, nullptr, {});
    engine.applySyncedVaultState({}, {});
    const ZarnBalanceMap zeroed = engine.vaultBalances();
    for (const auto &[symbol, amount] : zeroed.entries())
        EXPECT_EQ(amount, 0) << symbol.toStdString();
    EXPECT_EQ(engine.history().size(), 2) << "an empty synced history keeps the local one";

    // The first record leaves out or mistypes fields to show the fallbacks: missing kind and
    // status get default texts, a missing timestamp becomes the current time, the text "3" is not
    // read as a number and gives 0, and 1 is not taken for true. The second keeps its values, down
    // to the microsecond.
    engine.applySyncedVaultState({{QStringLiteral("doge"), 4}, {QStringLiteral("BTC"), 1}},
                                 {Json{{"symbol", "eth"}, {"amount", "3"}, {"dualApprovalUsed", 1}},
                                  Json{{"timestamp", "2026-02-01T10:00:00.000123Z"}, {"kind", "Çekim"}, {"amount", 2},
                                       {"verifiedUsdValue", 20}, {"dualApprovalUsed", true}, {"status", "x"}}});
    EXPECT_EQ(engine.balanceOf(QStringLiteral("DOGE")), 4);
    EXPECT_EQ(engine.balanceOf(QStringLiteral("BTC")), 1);
    EXPECT_EQ(engine.vaultBalances().symbols().first(), QStringLiteral("ZARN"));
    const auto h = engine.history();
    ASSERT_EQ(h.size(), 2);
    EXPECT_EQ(h[0].kind, QStringLiteral("Yatırma"));
    EXPECT_EQ(h[0].status, QStringLiteral("Tamamlandı"));
    EXPECT_EQ(h[0].symbol, QStringLiteral("ETH"));
    EXPECT_EQ(h[0].amount, 0);
    EXPECT_FALSE(h[0].dualApprovalUsed);
    EXPECT_EQ(h[0].timestamp, DemoTime::fromUs(clock->nowUtcUs(), true));
    EXPECT_EQ(h[1].timestamp.toIsoString(), QStringLiteral("2026-02-01T10:00:00.000123Z"));
    EXPECT_TRUE(h[1].dualApprovalUsed);
    EXPECT_EQ(h[1].verifiedUsdValue, 20.0);
    EXPECT_EQ(engine.cumulativeStandardWithdrawalsUsd(), 10) << "a sync leaves the running total alone";
}

// With empty settings the resolver prefers its default local endpoint, and the route sends that
// address on to wherever the fake node listens. Requests still pass through the real Qt transport.
class CustodyVaultRpc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZarnTestnetEndpointResolver::setSettings({});
        auto routing = std::make_shared<RoutingHttpTransport>(std::make_shared<QtHttpTransport>());
        routing->addRoute(QUrl(QStringLiteral("http://127.0.0.1:8549")), node.baseUrl());
        Platform::setHttp(routing);
    }
    void TearDown() override
    {
        ZarnTestnetEndpointResolver::resetSettings();
        Platform::reset();
    }
    std::optional<Json> call() { return runTask(engine.callVaultRpc(Json{{"user_id", "zarn-local-user"}})); }

    FakeOwnNode node;
    ZarnAssetVaultEngine engine;
};

TEST_F(CustodyVaultRpc, PostsTheOverviewCallAndTakesOnlyAnObjectResult)
{
    ASSERT_EQ(ZarnTestnetEndpointResolver::preferredEndpoint(), QStringLiteral("http://127.0.0.1:8549/rpc"));
    const auto overview = call();
    ASSERT_TRUE(overview);
    // An empty object is still a valid overview; a missing or non-object result is not.
    EXPECT_EQ(*overview, Json::object());
    ASSERT_EQ(node.received().size(), 1u);
    EXPECT_EQ(node.received()[0].body,
              QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"zarn_getVaultOverview","params":{"user_id":"zarn-local-user"}})"));
    EXPECT_EQ(node.received()[0].path, QStringLiteral("/rpc"));
    EXPECT_EQ(node.received()[0].method, QByteArray("POST"));

    using Kind = FakeOwnNode::BodyKind;
    const struct {
        const char *name;
        FakeOwnNode::Fault fault;
    } faults[] = {
        {"HTTP 500", {.status = 500}},
        {"array", {.body = Kind::NonObject}},
        {"no result", {.body = Kind::ResultMissing}},
        {"result is an array", {.body = Kind::Raw, .raw = R"({"jsonrpc":"2.0","id":1,"result":[]})"}},
        {"invalid UTF-8", {.body = Kind::InvalidUtf8}},
        {"not JSON", {.body = Kind::Raw, .raw = "<html>"}},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.name);
        FakeOwnNode::Fault fault = f.fault;
        // The fault applies to one request, so each row starts with a healthy node and the call
        // after the loop shows that failures leave nothing behind.
        fault.times = 1;
        node.setFault(QStringLiteral("zarn_getVaultOverview"), fault);
        EXPECT_FALSE(call());
    }
    node.vaultOverview = Json{{"vaults", 2}};
    EXPECT_EQ(call(), (Json{{"vaults", 2}}));
}

TEST_F(CustodyVaultRpc, AnOversizedOrStalledBodyGivesNothingWithinTheDeadline)
{
    auto fakeClock = std::make_shared<FakeClock>();
    fakeClock->setAutoAdvance(true);
    Platform::setClock(fakeClock);
    Platform::setHttp(node.directTransport());
    using Kind = FakeOwnNode::BodyKind;
    // The padding alone is 1048576 bytes, exactly 1 MiB, so the JSON around it takes the body over
    // the cap.
    const QByteArray big = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"pad\":\"" + QByteArray(1024 * 1024, 'x') + "\"}}";
    const struct {
        const char *name;
        FakeOwnNode::Fault fault;
    } faults[] = {
        {"streamed past 1 MiB", {.body = Kind::Raw, .raw = big}},
        {"declared past 1 MiB", {.declaredLength = 50LL * 1024 * 1024}},
        {"body stalls 10 s", {.bodyDelayMs = 10000}},
        {"head stalls 10 s", {.headDelayMs = 10000}},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.name);
        FakeOwnNode::Fault fault = f.fault;
        fault.times = 1;
        node.setFault(QStringLiteral("zarn_getVaultOverview"), fault);
        const qint64 before = fakeClock->monotonicMs();
        EXPECT_FALSE(call());
        // Measured on the fake clock: a 10 s stall has to be given up within 5000 ms.
        EXPECT_LE(fakeClock->monotonicMs() - before, 5000);
    }
    // Just under the cap still counts.
    const QByteArray fits = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"pad\":\"" + QByteArray(1000 * 1000, 'x') + "\"}}";
    // 1000000 bytes of padding plus the short wrapper stay below 1048576, so this large body must
    // be accepted.
    node.setFault(QStringLiteral("zarn_getVaultOverview"), {.body = Kind::Raw, .raw = fits, .times = 1});
    EXPECT_TRUE(call());
}

} // namespace
