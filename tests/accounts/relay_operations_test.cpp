/*
 * Runs the relay client's transfer, order, vault, trust-code and website-login calls against a
 * test relay, and checks both what the caller gets back and what the relay received. The fixture
 * registers two accounts, and the transfer tests share one helper. runTask drives a call to its
 * end, after which the relay is asked for its bookings, balances and recorded request bodies. Lost
 * answers, replaced routes and changed configuration have to be set up before the call they are
 * meant to affect. Three outcomes are kept apart: an absent or empty result, a reply carrying an
 * error code, and a thrown type error.
 */
#include "accounts/relay_test_support.h"
#include "support/hostile_json.h"

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

class RelayOperationsTest : public RelayFixture {
protected:
    void SetUp() override
    {
        RelayFixture::SetUp();
        // Both accounts begin with 1200 USDT, which the balances checked below rely on: a transfer
        // of 100 leaves 1200 - 100 = 1100 here and 1200 + 100 = 1300 with the recipient.
        registerAccount(QStringLiteral("acc_a"), QStringLiteral("Ayşe"), QStringLiteral("Parola-1"));
        registerAccount(QStringLiteral("acc_b"), QStringLiteral("Bora"), QStringLiteral("Parola-2"));
    }

    // The key is left to the test because it decides whether the relay sees a new transfer or a
    // repeat. The coin goes in as " usdt ", so the "USDT" found in the sent body shows that the
    // client trims and upper-cases it.
    std::optional<Json> transfer(const QString &key, double amount = 100.0, const QString &to = QStringLiteral("bora"))
    {
        return runTask(client.submitKw6V52TestnetTransfer(QStringLiteral("acc_a"), QStringLiteral("Ayşe"), to, QStringLiteral(" usdt "),
                                                          amount, key));
    }
};

TEST_F(RelayOperationsTest, TransferWhoseAnswerIsLostIsSentOnceMoreWithTheSameKeyAndBookedOnce)
{
    // Only the answer is lost; the relay still handles the request. The first attempt therefore
    // already moves the money, and the second must be recognised by its key.
    transport->loseAnswers(QStringLiteral("/api/v52/wallet/transfer"), 1);
    const auto reply = transfer(QStringLiteral("tx_acc_a_1767225600000000"));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["ok"], true);
    EXPECT_EQ((*reply)["recipientUsername"], "Bora");
    EXPECT_EQ((*reply)["remainingAvailable"], 1100.0);

    const auto sent = relay.requestsTo(QStringLiteral("/api/v52/wallet/transfer"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, sent[1].body) << "the same body, key included";
    const auto body = sent[0].json();
    EXPECT_EQ(body["coin"], "USDT");
    EXPECT_EQ(body["username"], "Ayşe");
    EXPECT_EQ(body["idempotencyKey"], "tx_acc_a_1767225600000000");
    EXPECT_EQ(body["networkId"], "zarn-testnet-lab-1");
    // Two requests but one booking. If the repeat were booked as well, the balances would be 1000
    // and 1400 instead of 1100 and 1300.
    EXPECT_EQ(relay.transfersBooked(), 1);
    EXPECT_EQ(relay.balance(QStringLiteral("acc_a"), QStringLiteral("USDT")), 1100.0);
    EXPECT_EQ(relay.balance(QStringLiteral("acc_b"), QStringLiteral("USDT")), 1300.0);
}

TEST_F(RelayOperationsTest, TransferGivesUpAfterTwoLostAnswers)
{
    // Two losses use up the first attempt and its single repeat. The caller gets no reply although
    // the money has moved, so an absent result must not be read as "nothing was booked".
    transport->loseAnswers(QStringLiteral("/api/v52/wallet/transfer"), 2);
    EXPECT_FALSE(transfer(QStringLiteral("tx_2")));
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/api/v52/wallet/transfer")).size(), 2u);
    EXPECT_EQ(relay.transfersBooked(), 1) << "the relay booked the first and ignored the repeat";
}

TEST_F(RelayOperationsTest, RefusedTransfersReturnTheRelayBody)
{
    struct Case {
        const char *name;
        double amount;
        QString to;
        const char *errorCode;
    };
    // The amounts isolate the reason for refusal: 5000 exceeds the 1200 available, while 1.0 would
    // be affordable and can fail only because of the recipient. "AYŞE" must match the sender
    // "Ayşe", so the self check has to ignore case for the non-ASCII letter too.
    const std::vector<Case> cases = {
        {"too much", 5000.0, QStringLiteral("bora"), "INSUFFICIENT_AVAILABLE_BALANCE"},
        {"unknown recipient", 1.0, QStringLiteral("zeynep"), "RECIPIENT_NOT_FOUND_ON_TESTNET"},
        {"self", 1.0, QStringLiteral("AYŞE"), "SELF_TRANSFER_FORBIDDEN"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Keys run tx_r1, tx_r2, tx_r3. A shared key could let the relay treat a later case as a
        // repeat of an earlier one.
        const auto reply = transfer(QStringLiteral("tx_r") + QString::number(++n), c.amount, c.to);
        ASSERT_TRUE(reply) << "a 400 with a JSON body is an answer";
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_EQ((*reply)["error_code"], c.errorCode);
    }
    EXPECT_EQ(relay.transfersBooked(), 0);
}

TEST_F(RelayOperationsTest, NetworkIsolationRefusesBeforeAnyRequest)
{
    struct Case {
        const char *name;
        QString networkId;
        QString genesis;
        const char *errorCode;
    };
    // The built-in hash keeps the genesis correct in the first two cases, so that the network id
    // alone causes their refusal.
    const QString pinned = RelayConfiguration::builtIn().genesisHash;
    // The last case carries the right network id in upper case with spaces around it. It has to
    // pass the network check after trimming and case folding, or the error would be the isolation
    // code and not the genesis one.
    const std::vector<Case> cases = {
        {"other network", QStringLiteral("zarn-devnet"), pinned, "NETWORK_ISOLATION_REJECTED"},
        {"mainnet", QStringLiteral("zarn-mainnet-1"), pinned, "NETWORK_ISOLATION_REJECTED"},
        {"other genesis", QStringLiteral(" ZARN-TESTNET-LAB-1 "), QString(64, QLatin1Char('e')), "GENESIS_MISMATCH_FORBIDDEN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        configure([&](RelayConfiguration &config) {
            config.networkId = c.networkId;
            config.genesisHash = c.genesis;
        });
        const auto reply = transfer(QStringLiteral("tx_iso"));
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_EQ((*reply)["error_code"], c.errorCode);
    }
    // The error codes above come from the client itself: the relay saw no transfer request in any
    // of the three cases.
    EXPECT_TRUE(relay.requestsTo(QStringLiteral("/api/v52/wallet/transfer")).empty());
}

TEST_F(RelayOperationsTest, OrdersUnlockRequestsAndCustody)
{
    Json orders = Json::array({Json{{"orderId", "o1"}, {"pair", "BTC/USDT"}}});
    ZarnAccountStatePush push;
    push.accountId = QStringLiteral("acc_a");
    // The pushed state gives the later steps something to act on: order o1 for the cancellation
    // and 0.1 ETH to cover the vault deposit of 0.05.
    push.openOrders = {orders[0]};
    push.balances = {{QStringLiteral("ETH"), 0.1}};
    ASSERT_TRUE(runTask(client.pushAccountState(push)));
    const auto cancelled = runTask(client.cancelTestnetExchangeOrder(QStringLiteral("acc_a"), QStringLiteral("o1"), QStringLiteral(" ")));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ((*cancelled)["ok"], true);
    // A username of blanks is left out of the body altogether instead of being sent as an empty
    // string.
    EXPECT_FALSE(relay.requestsTo(QStringLiteral("/api/v51/exchange/order/cancel"))[0].json().contains("username"));
    // The first cancellation removed o1, so repeating it finds no order.
    EXPECT_FALSE(runTask(client.cancelTestnetExchangeOrder(QStringLiteral("acc_a"), QStringLiteral("o1"), {}))) << "404 gives nothing";

    relay.addVaultUnlockRequest(QStringLiteral("acc_a"), QStringLiteral("u1"), QStringLiteral("laptop"));
    const Json pending = runTask(client.fetchVaultUnlockRequests(QStringLiteral("acc_a"), QStringLiteral("Ayşe")));
    EXPECT_EQ(pending["pendingCount"], 1);
    // The last argument says whether the second factor was verified. The refusal leaves request u1
    // open, which is why the approval below can still succeed with the same id.
    const auto unverified = runTask(client.respondToVaultUnlockRequest(QStringLiteral("acc_a"), true, QStringLiteral("u1"), false));
    ASSERT_TRUE(unverified) << "any status with a JSON body is an answer";
    EXPECT_EQ((*unverified)["error_code"], "SECOND_FACTOR_REQUIRED");
    const auto approved = runTask(client.respondToVaultUnlockRequest(QStringLiteral("acc_a"), true, QStringLiteral("u1"), true));
    ASSERT_TRUE(approved);
    EXPECT_EQ(relay.vaultUnlockRequest(QStringLiteral("u1"))->status, QStringLiteral("APPROVED"));
    // The label in the answer is the client's own, not the "laptop" under which the request was
    // added.
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/api/v51/vault/unlock/respond")).back().json()["deviceLabel"], "ZARN Mobile");

    const auto deposit = runTask(client.syncVaultDeposit(QStringLiteral("acc_a"), QStringLiteral("digest-1"), QStringLiteral("vdep_1"),
                                                         QStringLiteral("eth"), QStringLiteral("Ayşe"), 0.05));
    ASSERT_TRUE(deposit);
    EXPECT_DOUBLE_EQ(relay.vaultBalance(QStringLiteral("acc_a"), QStringLiteral("ETH")), 0.05);
    const Json depositBody = relay.requestsTo(QStringLiteral("/api/v1/vault/deposit"))[0].json();
    EXPECT_EQ(depositBody["symbol"], "ETH");
    EXPECT_EQ(depositBody["explicitVaultApproval"], true);

    // The two withdrawals differ in the dual approval flag and in the key. The fresh key keeps the
    // second from counting as a repeat of the refused one.
    const auto single = runTask(client.syncVaultWithdraw(QStringLiteral("acc_a"), QStringLiteral("digest-2"), false, QStringLiteral("vwdr_1"),
                                                         QStringLiteral("0xabc"), 0.05, QStringLiteral("ETH"), QStringLiteral("Ayşe")));
    EXPECT_FALSE(single) << "without dual approval the relay refuses and the result is absent";
    const auto dual = runTask(client.syncVaultWithdraw(QStringLiteral("acc_a"), QStringLiteral("digest-2"), true, QStringLiteral("vwdr_2"),
                                                       QStringLiteral("0xabc"), 0.05, QStringLiteral("ETH"), QStringLiteral("Ayşe")));
    ASSERT_TRUE(dual);
    std::vector<std::string> keys;
    // The raw text is parsed into ordered_json, which keeps members in the order they were sent;
    // the default nlohmann::json would sort them and the order check below would mean nothing.
    const Json withdrawBody = Json::parse(relay.requestsTo(QStringLiteral("/api/v1/vault/withdraw")).back().body.toStdString());
    for (const auto &[k, v] : withdrawBody.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"accountId", "username", "symbol", "amount", "recipient", "explicitVaultApproval",
                                              "dualApprovalVerified", "zarnTrustBindingDigest", "idempotencyKey"}));
    // The refused withdrawal took nothing and the approved one took everything: 0.05 - 0.05 = 0.
    EXPECT_DOUBLE_EQ(relay.vaultBalance(QStringLiteral("acc_a"), QStringLiteral("ETH")), 0.0);
}

TEST_F(RelayOperationsTest, TrustCodesQrApprovalAndRevocation)
{
    // The expiry is the end of the code's step: 58908331 * 30 = 1767249930, plus 30 gives
    // 1767249960, which still fits a 32-bit int.
    EXPECT_TRUE(runTask(client.registerActiveTrustCode(QStringLiteral("acc_a"), QStringLiteral("123456"), 58908331 * 30 + 30, 58908331,
                                                       QStringLiteral(" Ayşe "))));
    EXPECT_EQ(relay.registeredTrustCodes().back()["username"], " Ayşe ") << "sent unchanged";
    EXPECT_EQ(relay.registeredTrustCodes().back()["expiresAt"], 58908331LL * 30 + 30);

    relay.addTrustCodeRequest(QStringLiteral("acc_a"), QStringLiteral("t1"), QStringLiteral("https://shop.example"));
    EXPECT_EQ(runTask(client.fetchPendingTrustCodeRequests(QStringLiteral("acc_a"))).size(), 1u);
    EXPECT_TRUE(runTask(client.respondToTrustCodeRequest(QStringLiteral("acc_a"), false, QStringLiteral("t1"))));
    EXPECT_EQ(relay.trustCodeRequest(QStringLiteral("t1"))->status, QStringLiteral("DENIED"));
    EXPECT_FALSE(runTask(client.respondToTrustCodeRequest(QStringLiteral("acc_a"), true, QStringLiteral("missing"))));

    // From here on the pending route gives this fixed list, so the checks that need the relay's
    // own requests come before it. Of the five entries only the two objects may survive, in their
    // order: x, then z.
    relay.routeJson("GET", QStringLiteral("/api/v1/trust-code/pending"),
                    {{"pending", nlohmann::json::array({nlohmann::json{{"requestId", "x"}}, 4, "y", nullptr, nlohmann::json{{"requestId", "z"}}})}});
    const auto mixed = runTask(client.fetchPendingTrustCodeRequests(QStringLiteral("acc_a")));
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[1]["requestId"], "z");

    EXPECT_TRUE(runTask(client.approveQrWebsiteLogin(QStringLiteral("acc_a"), QStringLiteral("ZARN-LINUX"), QStringLiteral("{\"v\":1}"),
                                                     QStringLiteral("https://shop.example"), QStringLiteral("p1"), QStringLiteral("s1"),
                                                     QStringLiteral("Ayşe"))));
    std::vector<std::string> keys;
    for (const auto &[k, v] : relay.qrApprovals().back().items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"pairingId", "sessionId", "accountId", "username", "origin", "deviceLabel",
                                              "encryptedTrustEnvelopeJson"}));
    // With the account id as the only filled argument the approval must fail.
    EXPECT_FALSE(runTask(client.approveQrWebsiteLogin(QStringLiteral("acc_a"), {}, {}, {}, {}, {}, {})));
    EXPECT_TRUE(runTask(client.revokeConnectedWebsiteSession(QStringLiteral("web_1"))));
    EXPECT_TRUE(relay.revokedWebsiteSessions().contains(QStringLiteral("web_1")));
}

TEST_F(RelayOperationsTest, UnreachableRelayGivesEachOperationsEmptyResult)
{
    // Nothing is expected to listen on this port, so connecting fails and no HTTP answer exists at
    // all.
    configure([](RelayConfiguration &c) { c.relayBaseUrl = QStringLiteral("http://127.0.0.1:1"); });
    const Json unlock = runTask(client.fetchVaultUnlockRequests(QStringLiteral("acc_a"), {}));
    // Callers can read the counters and lists without checking for failure first. Comparing
    // ordered_json values also compares member order, so the order in this text matters.
    EXPECT_EQ(unlock, Json::parse(R"({"ok":false,"pendingCount":0,"pending":[],"history":[],"all":[]})"));
    EXPECT_TRUE(runTask(client.fetchPendingTrustCodeRequests(QStringLiteral("acc_a"))).empty());
    EXPECT_FALSE(runTask(client.revokeConnectedWebsiteSession(QStringLiteral("web_1"))));
    EXPECT_FALSE(runTask(client.syncVaultDeposit(QStringLiteral("acc_a"), QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("ETH"), {}, 1)));
    EXPECT_FALSE(transfer(QStringLiteral("tx_off")));
    // The count comes from the transport because the relay never sees these attempts.
    EXPECT_EQ(transport->sentTo(QStringLiteral("/api/v52/wallet/transfer")), 2) << "one more attempt before giving up";
}

TEST_F(RelayOperationsTest, ReplyThatIsNotAnObjectIsATypeError)
{
    // The reply is valid JSON with status 200, so neither the transport nor the parser has a
    // reason to fail; only its shape, an array, is wrong.
    relay.route("POST", QStringLiteral("/api/v52/wallet/transfer"),
                [](const RecordedRequest &) { return FakeResponse::text("[\"ok\"]", 200, "application/json"); });
    EXPECT_THROW(transfer(QStringLiteral("tx_t")), ZarnRelayTypeError);
}

TEST_F(RelayOperationsTest, DeeplyNestedRepliesGiveEachOperationsOrdinaryFailure)
{
    const QByteArray deep = deepJsonMember("pending");
    // The nested text is captured by value, so the handler keeps its own copy for as long as the
    // relay holds it, and both routes can use the same handler.
    const auto hostile = [deep](const RecordedRequest &) { return FakeResponse::text(deep, 200, "application/json"); };
    relay.route("GET", QStringLiteral("/api/v1/trust-code/pending"), hostile);
    EXPECT_TRUE(runTask(client.fetchPendingTrustCodeRequests(QStringLiteral("acc_a"))).empty());
    relay.route("POST", QStringLiteral("/api/v52/wallet/transfer"), hostile);
    // The same reply ends differently by operation: the list call above falls back to an empty
    // list, while a transfer throws, as it does for a reply that is not an object.
    EXPECT_THROW(transfer(QStringLiteral("tx_deep")), ZarnRelayTypeError);
}

} // namespace
} // namespace zarn::test
