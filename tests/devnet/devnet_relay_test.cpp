// The relay as the devnet serves it, read through the module's own relay client.
#include "accounts/relay/cross_device_account_client.h"
#include "accounts/relay/relay_configuration.h"
#include "devnet/services/fake_sync_relay.h"
#include "platform/platform.h"
#include "platform/qt_http_transport.h"
#include "support/async.h"

#include <QDateTime>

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
    const QString first = QStringLiteral("ZARN1") + QString(40, QLatin1Char('a'));
    const QString wallet = QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'));
    ASSERT_TRUE(runTask(client.registerCrossDeviceAccount(QStringLiteral("acc_1"), password, first, secret, QStringLiteral("deniz"))).synced);
    ASSERT_TRUE(runTask(client.registerWalletAddresses(QStringLiteral("acc_1"), wallet, QStringLiteral("deniz"), {{QStringLiteral("ZARN"), wallet}})));

    const auto reconciled = runTask(client.reconcileLegacyLocalAccount(
        QStringLiteral("acc_1"), QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"),
        QStringLiteral("deniz"), password));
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

} // namespace
} // namespace zarn::test
