// Mining on the local test network pays what its replies describe: while the node
// mines, each block books a reward out of the genesis supply to the account that
// started it, and the hub and the chain report exactly what was booked. Against the
// process, through the app's own clients where it reads them.
#include "accounts/relay/cross_device_account_client.h"
#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "chain/node/rpc_service.h"
#include "devnet/services/fake_sync_relay.h"
#include "devnet_config.h"
#include "devnet/services/devnet_limits.h"
#include "devnet_process.h"
#include "security/runtime/live_security_runtime.h"
#include "mining/mobile_hybrid_mining_engine.h"
#include "platform/qt_http_transport.h"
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

class DevnetParticipation : public DevnetClientTest {
protected:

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
    Json balance(const QString &address) { return runTask(chain.fetchAuthoritativeBalance(address)).value_or(Json::object()); }
    qint64 confirmed(const QString &address) { return balance(address).value("confirmed_pow_rewards_atomic", qint64(-1)); }
    // The account's session, checked as the app checks it before it starts mining.
    void showSession(const char *name, const QString &password, const QString &secret)
    {
        const auto verifier = runTask(relay.derivePasswordVerifierForRemoteAccount(password, QString::fromLatin1(name)));
        const std::string device = std::string("dev_linux_") + name;
        const auto opened = runTask(relay._postJson(QStringLiteral("/api/v1/session/establish"),
                                                    Json{{"accountId", name}, {"deviceId", device},
                                                         {"passwordVerifierB64", verifier.passwordVerifierB64.value_or(QString()).toStdString()},
                                                         {"totpCode", FakeSyncRelay::totpCode(secret, QDateTime::currentSecsSinceEpoch()).toStdString()}}));
        const Json session = Json::parse(opened->body.toStdString(), nullptr, false);
        ASSERT_EQ(session.value("ok", false), true) << session.dump();
        const auto checked = runTask(relay._postJson(QStringLiteral("/api/v1/session/validate"),
                                                     Json{{"sessionId", session["sessionId"]}, {"accountId", name}, {"deviceId", device},
                                                          {"accessToken", session["accessToken"]}, {"action", "DEX_TRADE"}}));
        ASSERT_EQ(Json::parse(checked->body.toStdString(), nullptr, false).value("active", false), true);
    }

    ZarnCrossDeviceAccountClient relay;
    ZarnKw6BlockchainRpcClient chain;
};

TEST_F(DevnetParticipation, MiningBooksItsRewardsFromTheGenesisAndTheRepliesShowWhatWasBooked)
{
    constexpr qint64 kReward = devnet::build::kPowRewardUnits;
    const QString password = QStringLiteral("Devnet-Parola-7!");
    const QString secret = QStringLiteral("JBSWY3DPEHPK3PXP");
    const Key a = Key::make();
    const Key other = Key::make();
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    ASSERT_TRUE(runTask(relay.registerCrossDeviceAccount(QStringLiteral("acc_a"), password, a.address, secret, QStringLiteral("alice"))).synced);
    ASSERT_TRUE(runTask(relay.registerWalletAddresses(QStringLiteral("acc_a"), a.address, QStringLiteral("alice"), {})).has_value());
    const QString genesis = QStringLiteral("ZARN1c000000000000000000000000000000000000000");
    const qint64 supply = devnet::build::kGenesisSupplyUnits;
    EXPECT_EQ(confirmed(a.address), 0);

    showSession("alice", password, secret);
    // The app's request as it sends it: consent, no wallet.
    const Json started = rpc(devnet, "zarn_startPowMining", Json{{"user_explicit_consent", true}});
    EXPECT_GT(started.value("hashes_per_sec", 0.0), 0.0) << started.dump();
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(a.address) >= 3 * kReward; }, 20000));
    rpc(devnet, "zarn_stopPowMining", Json::object());
    ASSERT_TRUE(processEventsUntil([&] { return balance(a.address).value("pending_pow_rewards_atomic", qint64(-1)) == 0; }, 10000));
    const qint64 earned = confirmed(a.address);
    EXPECT_EQ(earned % kReward, 0);

    // Booked like transfers: in the history, out of the genesis supply, nothing made.
    qint64 listed = 0;
    for (const Json &row : runTask(chain.fetchTxHistory(a.address))->value("transactions", Json::array()))
        if (row.value("tx_id", std::string()).rfind("reward_", 0) == 0 && row.value("status", std::string()) == "FINALIZED")
            listed += row.value("amount", qint64(0));
    EXPECT_EQ(listed, earned);
    EXPECT_EQ(balance(a.address).value("zarnAtomic", qint64(-1)), kFaucetUnits + earned);
    EXPECT_EQ(balance(genesis).value("zarnAtomic", qint64(-1)), supply - kFaucetUnits - earned);

    // What the app reads as earnings is that sum: the chain's reward fields and the hub.
    const auto read = runTask(ZarnMobileHybridMiningEngine::fetchCanonicalRewardsAndParity(&chain, a.address));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::llround(read->powConfirmed * 1e8), earned);
    EXPECT_EQ(read->posConfirmed, 0);
    const Json hub = rpc(devnet, "zarn_getWalletParticipationHub", Json{{"account", a.address.toStdString()}, {"history_limit", 10}});
    EXPECT_EQ(hub.value("verified_testnet_rewards_units", qint64(-1)), earned);
    EXPECT_EQ(hub.value("pow_active", true), false);
    EXPECT_EQ(rpc(devnet, "zarn_getWalletParticipationHub", Json{{"account", other.address.toStdString()}}).value("verified_testnet_rewards_units", qint64(-1)), 0);

    // Stopped, it pays nothing more; started again, it goes on after a kill.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(confirmed(a.address), earned);
    showSession("alice", password, secret);
    rpc(devnet, "zarn_startPowMining", Json{{"user_explicit_consent", true}});
    EXPECT_EQ(rpc(devnet, "zarn_getWalletParticipationHub", Json{{"account", a.address.toStdString()}}).value("pow_active", false), true);
    devnet.stop(SIGKILL);
    DevnetProcess again(folder());
    ASSERT_TRUE(start(again)) << again.errors().toStdString();
    EXPECT_GE(confirmed(a.address), earned);
    ASSERT_TRUE(processEventsUntil([&] { return confirmed(a.address) >= earned + 2 * kReward; }, 20000));
    rpc(again, "zarn_stopPowMining", Json::object());
    ASSERT_TRUE(processEventsUntil([&] { return balance(a.address).value("pending_pow_rewards_atomic", qint64(-1)) == 0; }, 10000));
    EXPECT_EQ(balance(a.address).value("zarnAtomic", qint64(-1)) + balance(genesis).value("zarnAtomic", qint64(-1)), supply);
    EXPECT_EQ(balance(a.address).value("zarnAtomic", qint64(-1)), kFaucetUnits + confirmed(a.address));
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
    showSession("alice", password, secret);
    rpc(*devnet, "zarn_startPowMining", Json{{"user_explicit_consent", true}});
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
