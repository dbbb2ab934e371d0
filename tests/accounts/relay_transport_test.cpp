/*
 * Checks which relay the account client and the session guard end up talking to, and which
 * requests must not be sent. The candidates come from RelayConfiguration, which is global and is
 * reset after each test; a relay that answers is remembered by the client and goes first from then
 * on, so the order of calls inside a test matters. What arrived is read from the fake relays'
 * request logs, and what was attempted from the recording transport. Most tests replace the
 * fixture's single configured relay with a loopback candidate and an optional extra one.
 */
#include "accounts/relay_test_support.h"

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

const QString kPassword = QStringLiteral("Parola-99");
// A plain HTTP address on a host that is not loopback. Should the client try it after all,
// RecordingTransport logs the attempt and answers with a network error itself.
const QString kRemoteCleartext = QStringLiteral("http://relay.zarn-lab.example:8549");

class RelayTransportTest : public RelayFixture {
protected:
    // No build-time relay URL: the loopback relay first, then the extra one.
    void useCandidates(const QString &loopback, const QString &extra = {})
    {
        // The base URL has to be cleared: the fixture's SetUp points it at the fake relay, and a
        // base URL that is not blank is the sole candidate, so the two set here would be ignored.
        configure([&](RelayConfiguration &c) {
            c.relayBaseUrl.clear();
            c.loopbackRelayUrl = loopback;
            c.extraRelayUrl = extra;
        });
    }
    // Runs beside the fixture's relay on its own URL, so a test can tell from an outcome's base
    // URL which candidate answered.
    FakeSyncRelay second;
};

TEST_F(RelayTransportTest, CandidateListFollowsTheSettings)
{
    struct Case {
        QString base;
        QString loopback;
        QString extra;
        QStringList expected;
    };
    // Row one: the base URL is trimmed, loses its closing slash and pushes out the other two. Row
    // three: a base of two blanks counts as unset, so the loopback relay and then the extra one
    // remain, both cleaned up the same way.
    const std::vector<Case> cases = {
        {QStringLiteral(" https://relay.example/ "), QStringLiteral("http://127.0.0.1:8549"), QStringLiteral("https://extra.example"),
         {QStringLiteral("https://relay.example")}},
        {QString(), QStringLiteral("http://127.0.0.1:8549/"), QString(), {QStringLiteral("http://127.0.0.1:8549")}},
        {QStringLiteral("  "), QStringLiteral("http://127.0.0.1:8549"), QStringLiteral(" https://extra.example/ "),
         {QStringLiteral("http://127.0.0.1:8549"), QStringLiteral("https://extra.example")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base.toStdString() + " | " + c.extra.toStdString());
        // Sets all three fields for each row, because the configuration is shared and a field left
        // out would keep the previous row's value.
        configure([&](RelayConfiguration &config) {
            config.relayBaseUrl = c.base;
            config.loopbackRelayUrl = c.loopback;
            config.extraRelayUrl = c.extra;
        });
        EXPECT_EQ(client.candidateBaseUrls(), c.expected);
        // No request has been made here, so no relay is remembered and the order tried equals the
        // configured order.
        EXPECT_EQ(client._orderedCandidates(), c.expected);
    }
}

TEST_F(RelayTransportTest, ConfiguredRelayIsTheOnlyOneAndNeedsNoDiscovery)
{
    // Compared with a true value instead of tested for presence: an optional that holds false
    // would also be present, but means the name is taken.
    EXPECT_EQ(runTask(client.isUsernameAvailableRemotely(QStringLiteral("ayşe"))), std::optional<bool>(true));
    EXPECT_TRUE(relay.requestsTo(QStringLiteral("/health")).empty());
    ASSERT_EQ(relay.requests().size(), 1u);
    // The "ş" is percent-encoded on the wire, so the query value has to be decoded before it is
    // compared.
    EXPECT_EQ(relay.requests()[0].query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), QStringLiteral("ayşe"));
    // The answer to an ordinary request is enough to make the relay the remembered one; no health
    // probe took part.
    EXPECT_EQ(client.rememberedBaseUrl(), std::optional<QString>(relay.baseUrl().toString()));
}

TEST_F(RelayTransportTest, WithoutSettingTheFirstRequestDiscoversTheLoopbackRelay)
{
    useCandidates(relay.baseUrl().toString());
    EXPECT_TRUE(runTask(client.isUsernameAvailableRemotely(QStringLiteral("deniz"))).has_value());
    // One health probe and then the request itself. The assertion ends the test before the two
    // index accesses if either is absent.
    ASSERT_EQ(relay.requests().size(), 2u);
    EXPECT_EQ(relay.requests()[0].path, QStringLiteral("/health"));
    EXPECT_EQ(relay.requests()[1].path, QStringLiteral("/api/v1/account/available"));
    // Remembered now: no second discovery.
    runTask(client.isUsernameAvailableRemotely(QStringLiteral("deniz")));
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/health")).size(), 1u);
}

TEST_F(RelayTransportTest, OnlyJsonRepliesCountWhateverTheirStatus)
{
    useCandidates(relay.baseUrl().toString(), second.baseUrl().toString());
    relay.route("GET", QStringLiteral("/api/v52/wallet/address-directory"), [](const RecordedRequest &) { return FakeResponse::html(); });
    second.routeJson("GET", QStringLiteral("/api/v52/wallet/address-directory"), {{"ok", false}}, 500);

    // The HTML page is skipped like an unreachable relay; the JSON 500 is an answer.
    const ZarnRelayOutcome outcome = runTask(client._getJson(QStringLiteral("/api/v52/wallet/address-directory")));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 500);
    EXPECT_EQ(outcome->baseUrl, second.baseUrl().toString());
    EXPECT_EQ(client.rememberedBaseUrl(), std::optional<QString>(second.baseUrl().toString()));
    EXPECT_FALSE(runTask(client.fetchAddressDirectory())) << "the operation reads the 500 itself";

    // The remembered relay goes first from now on.
    relay.clearRequests();
    // Uses another path than the stubbed one, which shows that the remembered relay applies to the
    // client as a whole and not to a single path. The log was cleared first, because the skipped
    // HTML reply had left a request in it.
    runTask(client._getJson(QStringLiteral("/api/v52/network/identity")));
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(RelayTransportTest, GateRefusalSkipsTheCandidateWithoutARequest)
{
    useCandidates(relay.baseUrl().toString(), second.baseUrl().toString());
    // This host and port was reached over HTTPS before: cleartext to it is a downgrade.
    gate.authorizeEndpoint(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(relay.port())));
    // The client holds a pointer to this same gate, so the HTTPS contact noted above also governs
    // its requests. The first candidate is refused before anything is sent, and the second one
    // answers.
    const auto outcome = runTask(client._postJson(QStringLiteral("/api/v1/account/reserve"), Json{{"accountId", "a"}, {"username", "b"}}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->baseUrl, second.baseUrl().toString());
    EXPECT_TRUE(relay.requestsTo(QStringLiteral("/api/v1/account/reserve")).empty());
}

TEST_F(RelayTransportTest, DiscoveryPrefersListOrderOverSpeed)
{
    useCandidates(relay.baseUrl().toString(), second.baseUrl().toString());
    // With the first relay's health reply held back by 150 ms, the second one answers sooner;
    // taking the quickest reply would pick the wrong relay.
    relay.injectFault({FakeFault::DelayHead, std::chrono::milliseconds(150), 0, {}, QStringLiteral("/health")});
    EXPECT_EQ(runTask(client.discoverActiveRelayBaseUrl()), std::optional<QString>(relay.baseUrl().toString()));

    // Nobody healthy: nothing found and the remembered relay stays.
    relay.healthy = false;
    // The string "yes" is not the boolean true, so this reply does not count as healthy even
    // though it is JSON.
    second.routeJson("GET", QStringLiteral("/health"), {{"ok", "yes"}});
    EXPECT_FALSE(runTask(client.discoverActiveRelayBaseUrl()));
    EXPECT_EQ(client.rememberedBaseUrl(), std::optional<QString>(relay.baseUrl().toString()));
}

// Registration, verification and reconciliation carry the verifier and authenticator
// material: they never go over cleartext HTTP to another machine.
TEST_F(RelayTransportTest, CredentialsNeverTravelInTheClearToARemoteRelay)
{
    // The remote address is the only candidate, so there is nothing to fall back on and the
    // refusal has to show up in each call's result.
    useCandidates(kRemoteCleartext);
    const auto registration =
        runTask(client.registerCrossDeviceAccount(QStringLiteral("acc_1"), kPassword, {}, QStringLiteral("JBFHX9CSUMMI2IFV"), QStringLiteral("ali")));
    EXPECT_EQ(registration.error.value_or(QString()), QStringLiteral("HTTP_TOKEN_TRANSMISSION_FORBIDDEN"));
    EXPECT_EQ(runTask(client.verifyCrossDeviceLogin(kPassword, QStringLiteral("ali"))).message.value_or(QString()),
              QStringLiteral("HTTP_TOKEN_TRANSMISSION_FORBIDDEN"));
    EXPECT_EQ(runTask(client.derivePasswordVerifierForRemoteAccount(kPassword, QStringLiteral("ali"))).error.value_or(QString()),
              QStringLiteral("HTTP_TOKEN_TRANSMISSION_FORBIDDEN"));
    const QString phrase = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    EXPECT_EQ(runTask(client.reconcileLegacyLocalAccount(QStringLiteral("acc_1"), phrase, QStringLiteral("ali"), kPassword)).status,
              QStringLiteral("HTTP_TOKEN_TRANSMISSION_FORBIDDEN"));
    // The reservation reports the refused candidate as being offline, where the calls above return
    // the error code.
    EXPECT_TRUE(runTask(client.reserveUsernameAtomically(QStringLiteral("acc_1"), QStringLiteral("ali"))).offline);

    auto store = std::make_shared<InMemorySecureStore>();
    auto guard = newGuard(store);
    // The verifier and the code are dummies; the refusal comes before either could be judged by a
    // relay.
    const auto session = runTask(guard->establishAfterPasswordAndTotp(QStringLiteral("ali"), QStringLiteral("v"), QStringLiteral("123456")));
    EXPECT_EQ(session.code(), QStringLiteral("HTTP_TOKEN_TRANSMISSION_FORBIDDEN"));
    EXPECT_EQ(session.message(), QStringLiteral("Oturum tokenları şifresiz HTTP üzerinden gönderilemez; gerçek TLS/mTLS (HTTPS) zorunludur."));
    EXPECT_TRUE(transport->sent().empty()) << "nothing was sent at all, not even a health probe";
}

TEST_F(RelayTransportTest, WholeSignInSkipsTheCleartextRemoteAndUsesTheLoopbackRelay)
{
    // The remote relay is listed first, so requests have to get past it before the loopback relay
    // is used.
    useCandidates(kRemoteCleartext, relay.baseUrl().toString());
    const QString secret = registerAccount(QStringLiteral("acc_1"), QStringLiteral("ali"), kPassword);
    ASSERT_TRUE(runTask(client.verifyCrossDeviceLogin(kPassword, QStringLiteral("ali"))).ok);
    auto store = std::make_shared<InMemorySecureStore>();
    auto guard = newGuard(store);
    ASSERT_TRUE(signIn(*guard, QStringLiteral("ali"), kPassword, secret).mayProceed());
    // Expiring the token forces a refresh during the check below, so the refresh token has to
    // travel as well.
    relay.expireAccessToken(*guard->sessionId());
    EXPECT_TRUE(runTask(guard->requireActiveSessionFailClosed(ZarnSingleDeviceAction::sendFunds, QStringLiteral("ali"))).mayProceed());

    // An empty log would also contain no cleartext request, so the loop below proves something
    // only if requests were recorded.
    EXPECT_FALSE(transport->sent().empty());
    for (const QUrl &url : transport->cleartextToRemote())
        ADD_FAILURE() << "contacted " << url.toString().toStdString();
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/api/v1/session/refresh")).size(), 1u);
}

} // namespace
} // namespace zarn::test
