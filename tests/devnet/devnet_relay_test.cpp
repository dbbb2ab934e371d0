// The relay as the devnet serves it, read through the module's own relay client.
#include "accounts/relay/cross_device_account_client.h"
#include "accounts/relay/relay_configuration.h"
#include "devnet/services/fake_sync_relay.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"
#include "fakes/fake_clock.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/bip39.h"

#include <QDateTime>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

class DevnetRelay : public testing::Test {
protected:
    void SetUp() override
    {
        Platform::setHttp(std::make_shared<QtHttpTransport>());
        RelayConfiguration config = RelayConfiguration::builtIn();
        config.relayBaseUrl = relay.baseUrl().toString();
        config.extraRelayUrl.clear();
        config.loopbackRelayUrl = relay.baseUrl().toString();
        RelayConfiguration::set(config);
    }
    void TearDown() override
    {
        RelayConfiguration::reset();
        Platform::reset();
    }

    FakeSyncRelay relay;
    ZarnCrossDeviceAccountClient client;
};

// The app reconciles its local account with the relay at every local sign-in. Doing so
// once used to replace the relay's whole record: sessions then opened without an
// authenticator code, and the user's name led to an address the wallet no longer used.
TEST_F(DevnetRelay, ReconcilingAnAccountTheRelayHoldsKeepsItsAuthenticatorAndAddresses)
{
    const QString password = QStringLiteral("Devnet-Parola-7!");
    const QString secret = QStringLiteral("JBSWY3DPEHPK3PXP");
    const QString phrase = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    // The wizard registers the recovery phrase's address; its key proves the account later.
    const QString first = ZarnAddressEngine::deriveIdentity(ZarnBip39::mnemonicToSeed(phrase).span()).address;
    const QString wallet = QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'));
    ASSERT_TRUE(runTask(client.registerCrossDeviceAccount(QStringLiteral("acc_1"), password, first, secret, QStringLiteral("deniz"))).synced);
    ASSERT_TRUE(runTask(client.registerWalletAddresses(QStringLiteral("acc_1"), wallet, QStringLiteral("deniz"), {{QStringLiteral("ZARN"), wallet}})));

    const auto reconciled = runTask(client.reconcileLegacyLocalAccount(QStringLiteral("acc_1"), phrase, QStringLiteral("deniz"), password));
    ASSERT_TRUE(reconciled.ok) << reconciled.status.toStdString();

    EXPECT_EQ(relay.addressForName(QStringLiteral("deniz")), wallet);
    EXPECT_EQ(relay.account(QStringLiteral("deniz"))->record["walletAddresses"].value("ZARN", std::string()), wallet.toStdString());
    const auto login = runTask(client.verifyCrossDeviceLogin(password, QStringLiteral("deniz")));
    ASSERT_TRUE(login.ok) << login.message.value_or(QString()).toStdString();

    // The new credentials count, and a session still needs the code.
    const auto verifier = runTask(client.derivePasswordVerifierForRemoteAccount(password, QStringLiteral("deniz")));
    ASSERT_TRUE(verifier.passwordVerifierB64.has_value());
    auto establish = [&](const QString &code) {
        Json body{{"accountId", "deniz"}, {"deviceId", "dev_linux_00112233445566778899aabb"},
                  {"passwordVerifierB64", verifier.passwordVerifierB64->toStdString()}};
        if (!code.isEmpty())
            body["totpCode"] = code.toStdString();
        const auto answer = runTask(client._postJson(QStringLiteral("/api/v1/session/establish"), body));
        return answer ? answer->status : 0;
    };
    EXPECT_EQ(establish({}), 401);
    EXPECT_EQ(establish(FakeSyncRelay::totpCode(secret, QDateTime::currentSecsSinceEpoch())), 200);
}

// Sessions end: an access token after minutes (the device refreshes it), a session not
// refreshed for a month, and a revoked one is dropped after a day.
TEST(DevnetRelaySessions, AccessTokensAndSessionsExpireAndOldOnesArePruned)
{
    auto clock = std::make_shared<FakeClock>();
    Platform::setClock(clock);
    const auto reset = qScopeGuard([] { Platform::reset(); });
    FakeSyncRelay relay(FakeHttpServer::Options{false, 0, false, false});
    auto post = [&](const char *path, const Json &body) {
        RecordedRequest r;
        r.method = "POST";
        r.path = QString::fromLatin1(path);
        r.headers = {{"Content-Type", "application/json"}};
        r.body = QByteArray::fromStdString(body.dump());
        const FakeResponse answer = relay.handle(r);
        Json doc = Json::parse(answer.body.toStdString());
        doc["_status"] = answer.status;
        return doc;
    };
    ASSERT_EQ(post("/api/v1/account/register", Json{{"accountId", "acc_1"}, {"username", "ali"}, {"passwordSaltB64", "c2FsdA=="},
                                                    {"passwordVerifierB64", "dmVyaWZpZXI="}})["_status"],
              201);
    auto open = [&](const char *device) {
        return post("/api/v1/session/establish", Json{{"accountId", "ali"}, {"deviceId", device}, {"passwordVerifierB64", "dmVyaWZpZXI="}});
    };
    auto validate = [&](const Json &s, const char *device) {
        return post("/api/v1/session/validate",
                    Json{{"sessionId", s["sessionId"]}, {"accountId", "ali"}, {"deviceId", device}, {"accessToken", s["accessToken"]}});
    };
    Json session = open("dev_1");
    EXPECT_EQ(validate(session, "dev_1")["active"], true);

    clock->advance(std::chrono::milliseconds(FakeSyncRelay::kAccessTokenLifetimeMs + 1000));
    Json stale = validate(session, "dev_1");
    EXPECT_EQ(stale["_status"], 401);
    EXPECT_EQ(stale["code"], "ACCESS_TOKEN_EXPIRED");
    EXPECT_EQ(stale["revoked"], false);
    const Json refreshed = post("/api/v1/session/refresh", Json{{"sessionId", session["sessionId"]}, {"accountId", "ali"}, {"deviceId", "dev_1"},
                                                              {"refreshToken", session["refreshToken"]}});
    ASSERT_EQ(refreshed["ok"], true);
    EXPECT_NE(refreshed["accessToken"], session["accessToken"]);
    session["accessToken"] = refreshed["accessToken"];
    EXPECT_EQ(validate(session, "dev_1")["active"], true);

    clock->advance(std::chrono::milliseconds(FakeSyncRelay::kSessionIdleLifetimeMs + 1000));
    const Json idle = validate(session, "dev_1");
    EXPECT_EQ(idle["code"], "SESSION_EXPIRED");
    EXPECT_EQ(idle["revoked"], true);
    EXPECT_FALSE(idle.value("securityNotice", std::string()).empty());
    relay.pruneSessions(clock->nowUtcMs());
    EXPECT_TRUE(relay.sessions().empty());

    // Each sign-in revokes the one before; revoked ones go after a day, and an account
    // keeps no more than its newest few meanwhile.
    for (int i = 0; i < FakeSyncRelay::kMaxSessionsPerAccount + 4; ++i)
        ASSERT_EQ(open("dev_2")["ok"], true);
    EXPECT_EQ(int(relay.sessions().size()), FakeSyncRelay::kMaxSessionsPerAccount);
    clock->advance(std::chrono::milliseconds(FakeSyncRelay::kRevokedSessionKeptMs + 1000));
    relay.pruneSessions(clock->nowUtcMs());
    ASSERT_EQ(relay.sessions().size(), 1u);
    EXPECT_FALSE(relay.sessions().front().revoked);
}

} // namespace
} // namespace zarn::test
