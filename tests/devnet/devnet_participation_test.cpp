// Mining on the local test network pays what its replies describe: while the node
// mines, each block books a reward out of the genesis supply to an account that
// started it, and the hub and the chain report exactly what was booked. A start names
// the wallet it mines for and is refused unless a signed-in account holds it, so one
// user's mining never pays another and nobody's start pays nobody. Against the process,
// through the app's own clients where it reads them.
#include "accounts/relay/cross_device_account_client.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "chain/node/rpc_service.h"
#include "devnet/services/fake_sync_relay.h"
#include "devnet_config.h"
#include "devnet/services/devnet_limits.h"
#include "devnet_process.h"
#include "fakes/fake_device_telemetry.h"
#include "frame/l10n/zarn_tr.h"
#include "mining/participation_hub_controller.h"
#include "security/runtime/live_security_runtime.h"
#include "mining/mobile_hybrid_mining_engine.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kReward = devnet::build::kPowRewardUnits;
const QString kGenesis = QStringLiteral("ZARN1c000000000000000000000000000000000000000");

// The own node's built-in loopback port goes to this run's devnet, as the app's hub
// posts there.
class ToDevnetNode final : public HttpTransport {
public:
    int nodePort = 0;
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (request.url.host() == QLatin1String("127.0.0.1")
            && request.url.port() == QUrl(QString::fromLatin1(ZarnTestnetEndpointResolver::kLoopbackEndpoint)).port())
            request.url.setPort(nodePort);
        auto inner = m_inner.send(std::move(request));
        co_return co_await std::move(inner);
    }

private:
    QtHttpTransport m_inner;
};

class DevnetParticipation : public DevnetClientTest {
protected:
    struct User {
        const char *name;
        QString accountId;
        Key key = Key::make();
    };

    bool start(DevnetProcess &devnet)
    {
        if (!devnet.start({}, 100))
            return false;
        pointClientsAtDevnet(devnet);
        relay = ZarnCrossDeviceAccountClient();
        chain = ZarnKw6BlockchainRpcClient();
        return true;
    }
    Json rpc(const DevnetProcess &devnet, const char *method, const Json &params)
    {
        return runTask(ZarnRpcService::postJsonRpcUncached(devnet.nodeUrl(), QString::fromLatin1(method), params, 1));
    }
    // The whole JSON-RPC answer, refusals included.
    Json envelope(const DevnetProcess &devnet, const char *method, const Json &params)
    {
        const HttpResponse r = sendToDevnet("POST", devnet.nodeUrl(), ZarnRpcService::encodeEnvelope(QString::fromLatin1(method), params, 1),
                                            {{"Content-Type", "application/json"}});
        return jsonOf(r);
    }
    static std::string refusalCode(const Json &answer)
    {
        return answer.value("error", Json::object()).value("data", Json::object()).value("error_code", std::string());
    }
    Json mine(const User &u) { return Json{{"user_explicit_consent", true}, {"account", u.key.address.toStdString()}}; }
    Json balance(const QString &address) { return runTask(chain.fetchAuthoritativeBalance(address)).value_or(Json::object()); }
    qint64 confirmed(const QString &address) { return balance(address).value("confirmed_pow_rewards_atomic", qint64(-1)); }
    qint64 pending(const QString &address) { return balance(address).value("pending_pow_rewards_atomic", qint64(-1)); }
    void registerUser(const User &u)
    {
        ASSERT_TRUE(runTask(relay.registerCrossDeviceAccount(u.accountId, kPassword, u.key.address, kSecret, QString::fromLatin1(u.name))).synced);
        ASSERT_TRUE(runTask(relay.registerWalletAddresses(u.accountId, u.key.address, QString::fromLatin1(u.name), {})).has_value());
    }
    // The account's session, opened and checked as the app does before it starts mining.
    void showSession(const char *name)
    {
        const auto verifier = runTask(relay.derivePasswordVerifierForRemoteAccount(kPassword, QString::fromLatin1(name)));
        const std::string device = std::string("dev_linux_") + name;
        const auto opened = runTask(relay._postJson(QStringLiteral("/api/v1/session/establish"),
                                                    Json{{"accountId", name}, {"deviceId", device},
                                                         {"passwordVerifierB64", verifier.passwordVerifierB64.value_or(QString()).toStdString()},
                                                         {"totpCode", FakeSyncRelay::totpCode(kSecret, QDateTime::currentSecsSinceEpoch()).toStdString()}}));
        const Json session = Json::parse(opened->body.toStdString(), nullptr, false);
        ASSERT_EQ(session.value("ok", false), true) << session.dump();
        const auto checked = runTask(relay._postJson(QStringLiteral("/api/v1/session/validate"),
                                                     Json{{"sessionId", session["sessionId"]}, {"accountId", name}, {"deviceId", device},
                                                          {"accessToken", session["accessToken"]}, {"action", "DEX_TRADE"}}));
        ASSERT_EQ(Json::parse(checked->body.toStdString(), nullptr, false).value("active", false), true);
    }
    // Blocks pass until nothing of the address's rewards is pending.
    bool settled(const QString &address) { return processEventsUntil([&] { return pending(address) == 0; }, 10000); }

    const QString kPassword = QStringLiteral("Devnet-Parola-7!");
    const QString kSecret = QStringLiteral("JBSWY3DPEHPK3PXP");
    ZarnCrossDeviceAccountClient relay;
    ZarnKw6BlockchainRpcClient chain;
};

TEST_F(DevnetParticipation, MiningBooksItsRewardsFromTheGenesisAndTheRepliesShowWhatWasBooked)
{
    const User a{"alice", QStringLiteral("acc_a")};
    const Key other = Key::make();
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    registerUser(a);
    const qint64 supply = devnet::build::kGenesisSupplyUnits;
    EXPECT_EQ(confirmed(a.key.address), 0);

    showSession(a.name);
    const Json started = rpc(devnet, "zarn_startPowMining", mine(a));
    EXPECT_GT(started.value("hashes_per_sec", 0.0), 0.0) << started.dump();
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(a.key.address) >= 3 * kReward; }, 20000));
    rpc(devnet, "zarn_stopPowMining", Json{{"account", a.key.address.toStdString()}});
    ASSERT_TRUE(settled(a.key.address));
    const qint64 earned = confirmed(a.key.address);
    EXPECT_EQ(earned % kReward, 0);

    // Booked like transfers: in the history, out of the genesis supply, nothing made.
    qint64 listed = 0;
    const auto history = wholeTxHistory(chain, a.key.address);
    ASSERT_TRUE(history.has_value());
    for (const Json &row : *history)
        if (row.value("tx_id", std::string()).rfind("reward_", 0) == 0 && row.value("status", std::string()) == "FINALIZED")
            listed += row.value("amount", qint64(0));
    EXPECT_EQ(listed, earned);
    EXPECT_EQ(balance(a.key.address).value("zarnAtomic", qint64(-1)), kFaucetUnits + earned);
    EXPECT_EQ(balance(kGenesis).value("zarnAtomic", qint64(-1)), supply - kFaucetUnits - earned);

    // What the app reads as earnings is that sum: the chain's reward fields and the hub.
    const auto read = runTask(ZarnMobileHybridMiningEngine::fetchCanonicalRewardsAndParity(&chain, a.key.address));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::llround(read->powConfirmed * 1e8), earned);
    EXPECT_EQ(read->posConfirmed, 0);
    const Json hub = rpc(devnet, "zarn_getWalletParticipationHub", Json{{"account", a.key.address.toStdString()}, {"history_limit", 10}});
    EXPECT_EQ(hub.value("verified_testnet_rewards_units", qint64(-1)), earned);
    EXPECT_EQ(hub.value("pow_active", true), false);
    EXPECT_EQ(rpc(devnet, "zarn_getWalletParticipationHub", Json{{"account", other.address.toStdString()}}).value("verified_testnet_rewards_units", qint64(-1)), 0);

    // Stopped, it pays nothing more; started again, it goes on after a kill.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(confirmed(a.key.address), earned);
    rpc(devnet, "zarn_startPowMining", mine(a));
    EXPECT_EQ(rpc(devnet, "zarn_getWalletParticipationHub", Json{{"account", a.key.address.toStdString()}}).value("pow_active", false), true);
    devnet.stop(SIGKILL);
    DevnetProcess again(folder());
    ASSERT_TRUE(start(again)) << again.errors().toStdString();
    EXPECT_GE(confirmed(a.key.address), earned);
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(a.key.address) >= earned + 2 * kReward; }, 20000));
    rpc(again, "zarn_stopPowMining", Json{{"account", a.key.address.toStdString()}});
    ASSERT_TRUE(settled(a.key.address));
    EXPECT_EQ(balance(a.key.address).value("zarnAtomic", qint64(-1)) + balance(kGenesis).value("zarnAtomic", qint64(-1)), supply);
    EXPECT_EQ(balance(a.key.address).value("zarnAtomic", qint64(-1)), kFaucetUnits + confirmed(a.key.address));
}

TEST_F(DevnetParticipation, EachUsersMiningPaysThatUserOnlyAndAStartWithNobodyToPayIsRefused)
{
    const User a{"alice", QStringLiteral("acc_a")};
    const User b{"bob", QStringLiteral("acc_b")};
    const User c{"carol", QStringLiteral("acc_c")}; // registered, never signed in
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    for (const User *u : {&a, &b, &c})
        registerUser(*u);
    showSession(a.name);
    showSession(b.name); // the session checked last is bob's

    // Nobody to pay: none named (the start of an older app), a wallet no account holds,
    // an account that is not signed in, a text that is no own-chain address.
    const Key stranger = Key::make();
    for (const Json &params : {Json{{"user_explicit_consent", true}}, mine(User{"x", {}, stranger}), mine(c),
                               Json{{"user_explicit_consent", true}, {"account", "zarn-local-user"}},
                               Json{{"user_explicit_consent", true}, {"account", a.key.address.toUpper().toStdString()}}}) {
        SCOPED_TRACE(params.dump());
        const Json refused = envelope(devnet, "zarn_startPowMining", params);
        EXPECT_FALSE(refused.contains("result")) << refused.dump();
        EXPECT_EQ(refusalCode(refused), "MINING_PAYOUT_ACCOUNT_UNKNOWN") << refused.dump();
    }

    // Both mine: each one's rewards go to that one, and the other's stop leaves them be.
    rpc(devnet, "zarn_startPowMining", mine(a));
    rpc(devnet, "zarn_startPowMining", mine(b));
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(a.key.address) >= 2 * kReward && confirmed(b.key.address) >= 2 * kReward; }, 20000));
    for (const User *u : {&a, &b})
        EXPECT_EQ(rpc(devnet, "zarn_getWalletParticipationHub", Json{{"account", u->key.address.toStdString()}}).value("pow_active", false), true);
    rpc(devnet, "zarn_stopPowMining", Json{{"account", a.key.address.toStdString()}});
    ASSERT_TRUE(settled(a.key.address));
    const qint64 aliceEarned = confirmed(a.key.address);
    const qint64 bobBefore = confirmed(b.key.address);
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(b.key.address) >= bobBefore + 2 * kReward; }, 20000));
    EXPECT_EQ(confirmed(a.key.address), aliceEarned);
    EXPECT_EQ(confirmed(c.key.address), 0);
    EXPECT_EQ(confirmed(stranger.address), 0);
    EXPECT_EQ(rpc(devnet, "zarn_getWalletParticipationHub", Json{{"account", a.key.address.toStdString()}}).value("pow_active", true), false);

    // After a kill: bob's mining goes on paying bob, alice's stays stopped, a start
    // with nobody to pay is refused as before and one for a signed-in account pays it.
    devnet.stop(SIGKILL);
    DevnetProcess again(folder());
    ASSERT_TRUE(start(again)) << again.errors().toStdString();
    const qint64 bobAtRestart = confirmed(b.key.address);
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(b.key.address) >= bobAtRestart + 2 * kReward; }, 20000));
    EXPECT_EQ(confirmed(a.key.address), aliceEarned);
    EXPECT_EQ(refusalCode(envelope(again, "zarn_startPowMining", Json{{"user_explicit_consent", true}})), "MINING_PAYOUT_ACCOUNT_UNKNOWN");
    EXPECT_EQ(refusalCode(envelope(again, "zarn_startPowMining", mine(c))), "MINING_PAYOUT_ACCOUNT_UNKNOWN");
    rpc(again, "zarn_startPowMining", mine(a));
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(a.key.address) >= aliceEarned + kReward; }, 20000));

    // A stop that names nobody ends every one's mining; what was paid adds up.
    rpc(again, "zarn_stopPowMining", Json::object());
    for (const User *u : {&a, &b})
        ASSERT_TRUE(settled(u->key.address));
    const qint64 paid = confirmed(a.key.address) + confirmed(b.key.address);
    EXPECT_EQ(balance(kGenesis).value("zarnAtomic", qint64(-1)), devnet::build::kGenesisSupplyUnits - 3 * kFaucetUnits - paid);
}

// The app's hub against the devnet: a signed-in user's start mines for that user; a
// wallet no signed-in account holds is refused, and the hub says why.
TEST_F(DevnetParticipation, TheHubMinesForItsOwnWalletOrSaysWhyItCannot)
{
    const User a{"alice", QStringLiteral("acc_a")};
    const User c{"carol", QStringLiteral("acc_c")};
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    auto transport = std::make_shared<ToDevnetNode>();
    transport->nodePort = devnet.port();
    Platform::setHttp(transport);
    Platform::setDeviceTelemetry(std::make_shared<FakeDeviceTelemetry>());
    registerUser(a);
    registerUser(c);
    showSession(a.name);

    QStringList notices;
    const auto hubFor = [&](const User &u) {
        ZarnParticipationHubController::Params p;
        p.walletAddress = u.key.address;
        p.rpcClient = &chain;
        p.confirm = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
        p.notify = [&](QString m) { notices << m; };
        p.actingAccount = u.accountId;
        p.sessionCheck = []() -> QCoro::Task<ZarnSingleDeviceSessionCheckResult> {
            co_return ZarnSingleDeviceSessionCheckResult::confirmed(QStringLiteral("SESSION_ACTIVE"), 1);
        };
        auto hub = std::make_unique<ZarnParticipationHubController>(p);
        hub->setMode(ZarnMobileMiningMode::hybridPosPow);
        return hub;
    };

    const auto carol = hubFor(c);
    runTask(carol->startPow());
    EXPECT_FALSE(carol->powActive());
    const QString why = zarnTr(QString::fromUtf8(
        "PoW başlatılmadı: ödülün gideceği adres bu ağda oturumu açık bir hesaba ait değil. Yeniden giriş yapıp tekrar deneyin."));
    EXPECT_EQ(notices.value(notices.size() - 1), why);
    EXPECT_EQ(carol->history().value(0), why);

    const auto alice = hubFor(a);
    runTask(alice->startPow());
    ASSERT_TRUE(alice->powActive()) << notices.join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(a.key.address) >= kReward; }, 20000));
    EXPECT_EQ(confirmed(c.key.address), 0);
    runTask(alice->stopPow());
    EXPECT_EQ(rpc(devnet, "zarn_getWalletParticipationHub", Json{{"account", a.key.address.toStdString()}}).value("pow_active", true), false);
}

// An account's own-chain address becomes grants and mining payouts, and each reward's
// record repeats it: one that is not "ZARN1" and 40 lower-case hexadecimal digits is
// refused wherever an account names it. With the largest records it accepts (a state
// push as large as a request, rewards every 20 ms), the folder starts again after a
// stop and after a kill.
TEST_F(DevnetParticipation, AnAddressThatIsNoOwnChainAddressIsRefusedAndTheLargestAcceptedStateStartsAgain)
{
    constexpr qint64 kReward = devnet::build::kPowRewardUnits;
    const QString password = QStringLiteral("Devnet-Parola-7!");
    const QString secret = QStringLiteral("JBSWY3DPEHPK3PXP");
    const Key a = Key::make();
    const auto begin = [&](DevnetProcess &d) {
        if (!d.start({}, 20))
            return false;
        pointClientsAtDevnet(d);
        relay = ZarnCrossDeviceAccountClient();
        chain = ZarnKw6BlockchainRpcClient();
        return true;
    };
    auto devnet = std::make_unique<DevnetProcess>(folder());
    ASSERT_TRUE(begin(*devnet)) << devnet->errors().toStdString();
    ASSERT_TRUE(runTask(relay.registerCrossDeviceAccount(QStringLiteral("acc_a"), password, a.address, secret, QStringLiteral("alice"))).synced);
    ASSERT_TRUE(runTask(relay.registerWalletAddresses(QStringLiteral("acc_a"), a.address, QStringLiteral("alice"), {})).has_value());
    const HttpHeaders json = {{"Content-Type", "application/json"}};
    const auto post = [&](const char *path, const Json &body) {
        return sendToDevnet("POST", devnet->mainUrl() + QString::fromLatin1(path), QByteArray::fromStdString(body.dump()), json);
    };
    const auto state = [&] {
        return jsonOf(sendToDevnet("GET", devnet->mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_a"), {}, {}));
    };

    struct Bad {
        const char *name;
        Json address;
    };
    const std::vector<Bad> bad = {
        {"900 KB long", "ZARN1" + std::string(900000, 'a')},
        {"upper-case digits", "ZARN1" + std::string(40, 'A')},
        {"a digit short", "ZARN1" + std::string(39, 'a')},
        {"no hexadecimal digits", "ZARN1" + std::string(40, 'g')},
        {"a lower-case prefix", "zarn1" + std::string(40, 'a')},
        {"no text", Json{{"address", a.address.toStdString()}}},
    };
    struct Route {
        const char *name;
        const char *path;
        std::function<Json(const Json &)> body;
    };
    const std::vector<Route> routes = {
        {"address registration", "/api/v52/wallet/register-address", [](const Json &v) { return Json{{"accountId", "acc_a"}, {"zarnAddress", v}}; }},
        {"wallet address registration", "/api/v52/wallet/register-address",
         [](const Json &v) { return Json{{"accountId", "acc_a"}, {"walletAddresses", {{"ZARN", v}}}}; }},
        {"state push", "/api/v1/account/state", [](const Json &v) { return Json{{"accountId", "acc_a"}, {"zarnAddress", v}}; }},
        {"account registration", "/api/v1/account/register",
         [](const Json &v) {
             return Json{{"accountId", "acc_b"}, {"username", "bora"}, {"passwordSaltB64", "c2FsdA=="}, {"passwordVerifierB64", "dmVyaWZpZXI="},
                         {"publicZarnAddress", v}};
         }},
    };
    for (const auto &route : routes) {
        for (const auto &b : bad) {
            SCOPED_TRACE(std::string(route.name) + ", " + b.name);
            const HttpResponse r = post(route.path, route.body(b.address));
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(jsonOf(r).value("error", std::string()), "INVALID_ZARN_ADDRESS") << r.body.left(200).toStdString();
        }
    }
    EXPECT_EQ(state()["account"].value("zarnAddress", std::string()), a.address.toStdString());
    EXPECT_EQ(sendToDevnet("GET", devnet->mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_b"), {}, {}).status, 404);
    const HttpResponse faucet = post("/devnet/v1/faucet", Json{{"address", "ZARN1" + std::string(40, 'A')}});
    EXPECT_EQ(jsonOf(faucet).value("error", std::string()), "INVALID_ADDRESS");

    // The largest state push a request carries, then rewards every block.
    Json push{{"accountId", "acc_a"}, {"zarnAddress", a.address.toStdString()}, {"settings", {{"note", ""}}}};
    push["settings"]["note"] = std::string(std::size_t(devnet_limits::kMaxRequestBytes) - push.dump().size(), 'n');
    ASSERT_EQ(post("/api/v1/account/state", push).status, 200);
    const Json held = state();
    showSession("alice");
    rpc(*devnet, "zarn_startPowMining", Json{{"user_explicit_consent", true}, {"account", a.address.toStdString()}});
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(a.address) >= 20 * kReward; }, 20000));
    rpc(*devnet, "zarn_stopPowMining", Json::object());
    ASSERT_TRUE(processEventsUntil([&] { return balance(a.address).value("pending_pow_rewards_atomic", qint64(-1)) == 0; }, 10000));
    const qint64 earned = confirmed(a.address);
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "after a stop" : "after a kill");
        devnet->stop(signal);
        if (signal == SIGTERM) {
            EXPECT_EQ(devnet->process().exitCode(), 0);
        }
        devnet = std::make_unique<DevnetProcess>(folder());
        ASSERT_TRUE(begin(*devnet)) << devnet->errors().toStdString();
        EXPECT_EQ(confirmed(a.address), earned);
        EXPECT_TRUE(state() == held);
    }
}

} // namespace
} // namespace zarn::test
