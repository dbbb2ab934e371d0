// zarn_devnet as a process against what any local program, or a web page in the
// user's browser, can send it: forged senders, prepares it cannot book exactly,
// browser requests, and registrations of accounts it already holds. The app's own
// clients go through the same doors and must still pass.
#include "accounts/relay/cross_device_account_client.h"
#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "chain/node/rpc_service.h"
#include "devnet/services/fake_sync_relay.h"
#include "devnet_process.h"
#include "security/runtime/live_security_runtime.h"
#include "lab/c49_canonical_client.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"
#include "wallet/keys/bip39.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;


// Each test starts its own DevnetProcess and hands it to these helpers, which know it only by the
// URLs it gives out. start must succeed first, since it also points the app's clients at that
// process. Money arrives through fund on the main port, moves through prepareBody and transfer on
// the chain port, and is checked with units and status. The tests thus see what another local
// program would: HTTP answers and balances, no internals.
class DevnetSecurity : public DevnetClientTest {
protected:


    // Returns false before touching the clients when the process does not come up, so tests wrap
    // the call in ASSERT_TRUE and print the devnet's own errors. The two client members are built
    // with the fixture, before there is a devnet to talk to. They are replaced only after
    // pointClientsAtDevnet has run, so keep that order.
    bool start(DevnetProcess &devnet, const QStringList &extra = {})
    {
        if (!devnet.start(extra))
            return false;
        pointClientsAtDevnet(devnet);
        relayClient = ZarnCrossDeviceAccountClient();
        chainClient = ZarnKw6BlockchainRpcClient();
        return true;
    }

    // The answer's JSON comes back for refusals as well, so a test can read the error code from
    // it. Pass status where the HTTP code matters; it may stay null otherwise.
    Json post(const QString &url, const Json &body, int *status = nullptr) { return postJsonToDevnet(url, body, status); }
    Json get(const QString &url) { return jsonOf(sendToDevnet("GET", url, {}, {})); }

    // Returns void because gtest's ASSERT_ macros need that. A failed ASSERT leaves only this
    // helper: the calling test records the failure but runs on. While waiting, a status without
    // "pending" counts as -1 and so never passes for the 0 that means everything is sealed.
    void fund(const DevnetProcess &devnet, const Key &key, qint64 units)
    {
        const Json granted = post(devnet.mainUrl() + QStringLiteral("/devnet/v1/faucet"),
                                  Json{{"address", key.address.toStdString()}, {"amount_units", units}});
        ASSERT_EQ(granted.value("ok", false), true) << granted.dump();
        // Sealed into a block, so anything pending later was booked later.
        ASSERT_TRUE(processEventsUntil([&] { return status(devnet).value("pending", -1) == 0; }, 10000));
    }
    // Reads the ledger through the chain port, not through the service that granted or refused
    // something, so a test compares two independent answers. An answer without the field also
    // gives 0. That is why the tests that expect 0 for one address check a known amount for
    // another, or status, beside it.
    qint64 units(const DevnetProcess &devnet, const QString &address)
    {
        const Json doc = get(devnet.chainUrl() + QStringLiteral("/v1/rpc/wallet/balance?address=") + address);
        return doc.value("available", Json::object()).value("ZARN", qint64(0));
    }
    Json status(const DevnetProcess &devnet) { return get(devnet.mainUrl() + QStringLiteral("/devnet/v1/status")); }

    // A prepare that is valid in every field, with amount and nonce as JSON integers. Tests change
    // single parts of it, so a refusal can be put down to the part they changed. The account id
    // stays "acc_a" whoever the sender is: the sender is told by address here, not by account.
    static Json prepareBody(const QString &sender, const QString &recipient, qint64 amount, qint64 nonce)
    {
        Json payload{{"asset", "ZARN"}, {"recipient", recipient.toStdString()}, {"amount", amount}, {"network", "ZARN_L1"},
                     {"sender_account_id", "acc_a"}};
        return Json{{"tx_type", "ZARN_TRANSFER"}, {"sender", sender.toStdString()}, {"nonce", nonce}, {"payload", payload}};
    }
    // Prepares as `sender`, signs with `signer`; the submit's status and answer.
    Json transfer(const DevnetProcess &devnet, const QString &sender, const Key &signer, const QString &recipient, qint64 amount,
                  int *submitStatus)
    {
        // The nonce is fixed at 1, the next one for an address that has sent nothing yet (see
        // fetchNextNonce in the prepare test). The helper therefore suits a sender's first booked
        // transfer; a second one from the same address would need its nonce passed in.
        const Json prepared = post(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/prepare"), prepareBody(sender, recipient, amount, 1));
        const std::string digest = prepared.value("canonical_digest", std::string());
        // EXPECT rather than ASSERT, as this function returns a value. With an empty digest it
        // goes on to the submit, and the caller's check of the status then fails as well.
        EXPECT_FALSE(digest.empty()) << prepared.dump();
        // What is signed is the digest's text exactly as the prepare returned it, not bytes
        // decoded from it. Signature and public key come from the same signer, so they agree even
        // when the sender is somebody else. Only the link between that key and the sender's
        // address is wrong, which is the one thing a forged transfer is meant to show.
        const Json signedBody{{"canonical_digest", digest},
                              {"signature_hex", signer.sign(QByteArray::fromStdString(digest)).toHex().toStdString()},
                              {"signer_pub_hex", signer.publicKeyHex.toStdString()}};
        return post(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/submit"), signedBody, submitStatus);
    }

    ZarnCrossDeviceAccountClient relayClient;
    ZarnKw6BlockchainRpcClient chainClient;
};

// A forged sender passes the prepare, where no key is shown yet, and must be stopped at the
// submit. The thief names himself as recipient each time, so his balance would show a transfer
// that slipped through.
TEST_F(DevnetSecurity, ATransferSignedWithAnotherKeyThanTheSendersIsRefusedAndBooksNothing)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    const Key owner = Key::make();
    const Key thief = Key::make();
    // 5000 units cover the 1000 each case tries to move, so a refusal cannot come from a lack of
    // coins.
    fund(devnet, owner, 5000);
    const QString genesis = QString::fromStdString(status(devnet).value("genesis_address", std::string()));
    // Read after the funding, so the comparison at the end spans the refused transfers alone. It
    // must be above zero, or an unchanged genesis balance would prove nothing.
    const qint64 supply = units(devnet, genesis);
    ASSERT_GT(supply, 0);

    struct Case {
        const char *name;
        QString sender;
        int code;
        const char *error;
    };
    const std::vector<Case> cases = {
        {"another user's account", owner.address, 403, "SENDER_KEY_MISMATCH"},
        {"the genesis account", genesis, 403, "SENDER_KEY_MISMATCH"},
        // Another form of an address is none: refused at the prepare.
        {"the genesis account in lower case", genesis.toLower(), 400, "INVALID_SENDER_ADDRESS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int code = 0;
        // The case with 400 ends at the prepare and gets no digest to sign, so it is posted
        // directly; transfer would report the missing digest as a failure. The 403 cases go
        // through prepare, signature and submit, and code then holds the submit's status.
        const Json refused = c.code == 400 ? post(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/prepare"), prepareBody(c.sender, thief.address, 1000, 1), &code)
                                           : transfer(devnet, c.sender, thief, thief.address, 1000, &code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(refused.value("error", std::string()), c.error) << refused.dump();
    }
    EXPECT_EQ(units(devnet, owner.address), 5000);
    EXPECT_EQ(units(devnet, genesis), supply);
    EXPECT_EQ(units(devnet, thief.address), 0);
    // Unchanged balances alone could hide a transfer that waits for the next block, so nothing may
    // be pending either. The default of -1 makes a status without the field fail.
    EXPECT_EQ(status(devnet).value("pending", -1), 0);

    // The owner's own key still moves the owner's coins.
    int code = 0;
    // The same sender, recipient and amount as the first refused case, now with the right key, so
    // the key was the only reason for that refusal. The balance is read without waiting for a
    // block: 5000 - 1000 = 4000, with nothing taken on top.
    const Json booked = transfer(devnet, owner.address, owner, thief.address, 1000, &code);
    EXPECT_EQ(code, 200) << booked.dump();
    EXPECT_EQ(units(devnet, owner.address), 4000);
}

// Each case breaks one part of a valid prepare and names the error expected for it, so a check
// that is dropped or answers for another one shows up by name.
TEST_F(DevnetSecurity, APrepareThatCannotBeBookedExactlyIsRefusedAndBooksNothing)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    const Key a = Key::make();
    const Key b = Key::make();
    fund(devnet, a, 5000);
    // Built anew for each case, so no change carries over into the next. It asks for 100 of the
    // 5000 units funded, which leaves the changed part as the only ground for refusal.
    const auto base = [&] { return prepareBody(a.address, b.address, 100, 1); };
    struct Case {
        const char *name;
        std::function<void(Json &)> change;
        const char *error;
    };
    // The amounts sit where a lenient conversion would book something else: 1.9 would become 1,
    // the text "5" would become 5, and 1 << 63 is 9223372036854775808, one more than a signed
    // 64-bit integer holds. The cast to uint64 keeps that last one positive in the JSON. For the
    // upper-case recipient, mid(5) leaves the five characters of "ZARN1" as they are, so only the
    // rest changes its case. The lower-case self transfer expects the address error: the form is
    // judged before sender and recipient are compared.
    const std::vector<Case> cases = {
        {"a fraction of a unit", [](Json &j) { j["payload"]["amount"] = 1.9; }, "INVALID_AMOUNT"},
        {"an amount as text", [](Json &j) { j["payload"]["amount"] = "5"; }, "INVALID_AMOUNT"},
        {"nothing", [](Json &j) { j["payload"]["amount"] = 0; }, "INVALID_AMOUNT"},
        {"less than nothing", [](Json &j) { j["payload"]["amount"] = -3; }, "INVALID_AMOUNT"},
        {"more than a ledger holds", [](Json &j) { j["payload"]["amount"] = std::uint64_t(1) << 63; }, "INVALID_AMOUNT"},
        {"no amount", [](Json &j) { j["payload"].erase("amount"); }, "INVALID_AMOUNT"},
        {"another asset", [](Json &j) { j["payload"]["asset"] = "BTC"; }, "UNSUPPORTED_ASSET"},
        {"another network", [](Json &j) { j["payload"]["network"] = "ETH_MAINNET"; }, "UNSUPPORTED_NETWORK"},
        {"another type", [](Json &j) { j["tx_type"] = "GARBAGE"; }, "UNSUPPORTED_TX_TYPE"},
        {"a word as recipient", [](Json &j) { j["payload"]["recipient"] = "hello"; }, "INVALID_RECIPIENT_ADDRESS"},
        {"an empty recipient", [](Json &j) { j["payload"]["recipient"] = ""; }, "INVALID_RECIPIENT_ADDRESS"},
        {"a huge recipient", [](Json &j) { j["payload"]["recipient"] = "ZARN1" + std::string(512 * 1024, 'a'); }, "INVALID_RECIPIENT_ADDRESS"},
        {"a recipient with a line feed", [&](Json &j) { j["payload"]["recipient"] = b.address.toStdString() + "\n"; }, "INVALID_RECIPIENT_ADDRESS"},
        {"a word as sender", [](Json &j) { j["sender"] = "genesis"; }, "INVALID_SENDER_ADDRESS"},
        {"to itself", [&](Json &j) { j["payload"]["recipient"] = a.address.toStdString(); }, "SELF_TRANSFER_FORBIDDEN"},
        // Another form of an address is none, its own sender's included.
        {"to itself in lower case", [&](Json &j) { j["payload"]["recipient"] = a.address.toLower().toStdString(); }, "INVALID_RECIPIENT_ADDRESS"},
        {"a recipient in upper case", [&](Json &j) { j["payload"]["recipient"] = "ZARN1" + b.address.mid(5).toUpper().toStdString(); },
         "INVALID_RECIPIENT_ADDRESS"},
        {"no nonce", [](Json &j) { j["nonce"] = 0; }, "INVALID_NONCE"},
        {"a nonce as text", [](Json &j) { j["nonce"] = "1"; }, "INVALID_NONCE"},
        {"no payload", [](Json &j) { j.erase("payload"); }, "MALFORMED_PREPARE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json body = base();
        c.change(body);
        int code = 0;
        const Json refused = post(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/prepare"), body, &code);
        EXPECT_EQ(code, 400);
        // The dump is cut at 200 characters to keep a failure readable, whatever the length of the
        // answer.
        EXPECT_EQ(refused.value("error", std::string()), c.error) << refused.dump().substr(0, 200);
        // Without a digest there is nothing to sign, so a refused prepare cannot be carried on to
        // a submit.
        EXPECT_FALSE(refused.contains("canonical_digest"));
    }
    EXPECT_EQ(units(devnet, a.address), 5000);
    EXPECT_EQ(units(devnet, b.address), 0);
    EXPECT_EQ(status(devnet).value("pending", -1), 0);
    // A refused prepare uses up no nonce. If it did, the sender's next valid transfer would have
    // to skip numbers.
    EXPECT_EQ(runTask(chainClient.fetchNextNonce(a.address)), 1);
}

// The same refusals are tried on all three ports, because a page needs only one unguarded port to
// get through. The second half runs the real clients against the same process, so that a guard
// made too strict fails here too.
TEST_F(DevnetSecurity, BrowserRequestsAreRefusedOnEveryPortAndTheAppsOwnClientsPass)
{
    DevnetProcess devnet(folder());
    // The lab port is served on request: this test is the only one here that passes --lab-port,
    // and it learns the number from labPort().
    ASSERT_TRUE(start(devnet, {QStringLiteral("--lab-port"), QStringLiteral("0")})) << devnet.errors().toStdString();
    const Key a = Key::make();
    struct Port {
        const char *name;
        quint16 port;
        QString get;
        QString post;
        QByteArray body;
    };
    // Both bodies are complete faucet requests. If a port did the work first and refused
    // afterwards, the main one would leave 777 units at a.address, which the balance check after
    // the loop would find.
    const QByteArray faucet = R"({"address":")" + a.address.toLatin1() + R"(","amount_units":777})";
    const QByteArray labFaucet = R"({"recipient":"zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq","amount_units":700})";
    // One read and one write per port, so that every refusal can be tried with the method it
    // concerns.
    const std::vector<Port> ports = {
        {"main", devnet.port(), QStringLiteral("/devnet/v1/status"), QStringLiteral("/devnet/v1/faucet"), faucet},
        {"chain", devnet.chainPort(), QStringLiteral("/v1/rpc/connection/status"), QStringLiteral("/v1/rpc/transfer/validate-parties"), "{}"},
        {"lab", devnet.labPort(), QStringLiteral("/v1/health"), QStringLiteral("/v1/testnet/faucet"), labFaucet},
    };
    struct Refused {
        const char *name;
        bool post;
        HttpHeaders headers; // beside the transport's own Host
        const char *error;
        int status;
    };
    // Names Host explicitly, which lets a request claim another target than the address it is
    // really sent to.
    const auto host = [](const QByteArray &h) { return HttpHeaders{{"Host", h}}; };
    for (const auto &p : ports) {
        SCOPED_TRACE(p.name);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(p.port);
        const QByteArray self = "127.0.0.1:" + QByteArray::number(p.port);
        const std::vector<Refused> refused = {
            {"a rebound name", false, host("zarn.attacker.example:" + QByteArray::number(p.port)), "FOREIGN_HOST_REFUSED", 403},
            {"another port", false, host("127.0.0.1:" + QByteArray::number(p.port + 1)), "FOREIGN_HOST_REFUSED", 403},
            {"no port", false, host("localhost"), "FOREIGN_HOST_REFUSED", 403},
            {"a page's origin", false, {{"Origin", "https://attacker.example"}}, "BROWSER_ORIGIN_REFUSED", 403},
            {"an opaque origin", false, {{"Origin", "null"}}, "BROWSER_ORIGIN_REFUSED", 403},
            {"a form post", true, {{"Content-Type", "text/plain"}}, "JSON_BODY_REQUIRED", 415},
            {"an urlencoded post", true, {{"Content-Type", "application/x-www-form-urlencoded"}}, "JSON_BODY_REQUIRED", 415},
            {"a post without a type", true, {}, "JSON_BODY_REQUIRED", 415},
            {"two types, json first", true, {{"Content-Type", "application/json"}, {"Content-Type", "text/plain"}}, "JSON_BODY_REQUIRED", 415},
            {"json twice", true, {{"Content-Type", "application/json"}, {"content-type", "application/json"}}, "JSON_BODY_REQUIRED", 415},
            {"a read stating two types", false, {{"Content-Type", "application/json"}, {"Content-Type", "text/plain"}}, "JSON_BODY_REQUIRED", 415},
            {"a json post from a page", true, {{"Content-Type", "application/json"}, {"Origin", "https://attacker.example"}}, "BROWSER_ORIGIN_REFUSED",
             403},
        };
        for (const auto &r : refused) {
            SCOPED_TRACE(r.name);
            const HttpResponse answer = sendToDevnet(r.post ? "POST" : "GET", base + (r.post ? p.post : p.get), r.post ? p.body : QByteArray(),
                                                     r.headers);
            // A refusal has to arrive as an HTTP answer. A dropped connection would also keep the
            // request out, but would not tell the client why.
            ASSERT_TRUE(answer.transportOk()) << answer.errorText.toStdString();
            EXPECT_EQ(answer.status, r.status);
            const Json doc = jsonOf(answer);
            EXPECT_EQ(doc.value("error", std::string()), r.error) << answer.body.toStdString();
            // The code stands in both fields, as readers differ: this file's chain checks read
            // "error", its relay checks "error_code".
            EXPECT_EQ(doc.value("error_code", std::string()), r.error);
        }
        // The counterpart to the refused reads: the same path answers 200 under either local name
        // once the port is right, so those failed over their headers and not over the path.
        EXPECT_EQ(sendToDevnet("GET", base + p.get, {}, host("localhost:" + QByteArray::number(p.port))).status, 200);
        EXPECT_EQ(sendToDevnet("GET", base + p.get, {}, host(self)).status, 200);
    }
    // The refused posts granted nothing.
    EXPECT_EQ(units(devnet, a.address), 0);
    // On the lab port the sign is the height of the chain's head rather than a balance: it must
    // still be 101 after the refused faucet posts.
    EXPECT_EQ(get(QStringLiteral("http://127.0.0.1:%1/v1/chain/head").arg(devnet.labPort())).value("height", 0), 101);

    // The app's own clients: relay, chain, node, the faucet command and the lab client.
    const QString password = QStringLiteral("Devnet-Parola-7!");
    // The empty secret registers an account without an authenticator, so the sign-in on the next
    // line needs the password alone.
    ASSERT_TRUE(runTask(relayClient.registerCrossDeviceAccount(QStringLiteral("acc_a"), password, a.address, {}, QStringLiteral("alice"))).synced);
    EXPECT_TRUE(runTask(relayClient.verifyCrossDeviceLogin(password, QStringLiteral("alice"))).ok);
    EXPECT_TRUE(runTask(relayClient.fetchAddressDirectory()).has_value());
    // The wallet's own address, registered as the home does, is the one the faucet grants.
    ASSERT_TRUE(runTask(relayClient.registerWalletAddresses(QStringLiteral("acc_a"), a.address, QStringLiteral("alice"), {})).has_value());
    // This address held 0 units a few lines above, and no faucet was called for it since. The
    // kFaucetUnits come from registering it as a wallet address.
    const auto balance = runTask(chainClient.fetchAuthoritativeBalance(a.address));
    ASSERT_TRUE(balance.has_value());
    EXPECT_EQ(balance->value("zarnAtomic", qint64(-1)), kFaucetUnits);
    const Key b = Key::make();
    // Moves 100000000 units, which is 1 ZARN. The client does prepare, signature and submit
    // itself, with the key registered above.
    const Json sent = runTask(chainClient.executeAuthorizedDemoBlockchainTransfer(100000000, a.seed, a.publicKeyHex, b.address,
                                                                                 QStringLiteral("acc_a"), a.address));
    EXPECT_EQ(sent.value("ok", false), true) << sent.dump();
    // Asks the node port about a transfer made on the chain port: both must show the same ledger.
    const auto snapshot = runTask(ZarnRpcService::fetchLiveTestnetSnapshot(b.address, devnet.nodeUrl()));
    EXPECT_TRUE(snapshot.connected);
    EXPECT_EQ(snapshot.balanceUnits, 100000000);
    QProcess command;
    // Runs the program a second time, now as a command that talks to the devnet already running on
    // --port. It asks for 1 ZARN, so b ends with 100000000 from the transfer and 100000000 from
    // here, 200000000 in all.
    command.start(QStringLiteral(ZARN_RUNTIME_DIR "/zarn_devnet"),
                  {QStringLiteral("--port"), QString::number(devnet.port()), QStringLiteral("faucet"), b.address, QStringLiteral("1")});
    ASSERT_TRUE(command.waitForFinished(15000));
    EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
    EXPECT_EQ(units(devnet, b.address), 200000000);
}

// An account's state is read by its id alone. The password verifier in it opens a
// session, so it is read only with that account's own session: nobody else can take it
// from the state and sign in as an account without an authenticator.
TEST_F(DevnetSecurity, ThePasswordVerifierIsReadOnlyWithTheAccountsOwnSession)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    const QString password = QStringLiteral("Devnet-Parola-7!");
    const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    const Key alice = Key::make();
    const Key bora = Key::make();
    ASSERT_TRUE(runTask(relayClient.registerCrossDeviceAccount(QStringLiteral("acc_a"), password, alice.address, secret, QStringLiteral("alice"))).synced);
    // Bora has no authenticator, so for this account the verifier alone is enough to open a
    // session. That makes it the one whose state is read below.
    ASSERT_TRUE(runTask(relayClient.registerCrossDeviceAccount(QStringLiteral("acc_b"), password, bora.address, {}, QStringLiteral("bora"))).synced);
    // Derives the verifier as a device that knows the password does, without reading it from the
    // account's state. A failed derivation gives an empty string, and the ASSERTs on the sessions
    // below then stop the test.
    const auto verifierOf = [&](const char *name) {
        return runTask(relayClient.derivePasswordVerifierForRemoteAccount(password, QString::fromLatin1(name))).passwordVerifierB64.value_or(QString());
    };
    // Alice's code is computed at the moment of the call, since a code holds only for a short
    // time. The name is compared as std::string because comparing two char pointers would compare
    // addresses.
    const auto establish = [&](const char *name, const QString &verifier, const char *device, int *status = nullptr) {
        Json body{{"accountId", name}, {"deviceId", device}, {"passwordVerifierB64", verifier.toStdString()}};
        if (std::string(name) == "alice")
            body["totpCode"] = FakeSyncRelay::totpCode(secret, QDateTime::currentSecsSinceEpoch()).toStdString();
        return post(devnet.mainUrl() + QStringLiteral("/api/v1/session/establish"), body, status);
    };
    const Json boraSession = establish("bora", verifierOf("bora"), "dev_linux_bora");
    const Json aliceSession = establish("alice", verifierOf("alice"), "dev_linux_alice");
    ASSERT_EQ(boraSession.value("ok", false), true) << boraSession.dump();
    ASSERT_EQ(aliceSession.value("ok", false), true) << aliceSession.dump();
    // A missing token would come back empty and turn a case below into another one. The two
    // ASSERTs above make sure both sessions were really opened.
    const auto token = [](const Json &session, const char *kind) { return QByteArray::fromStdString(session.value(kind, std::string())); };

    struct Case {
        const char *name;
        QByteArray authorization;
        bool shown;
    };
    // Each case but the last is one step away from the right header: none at all, a valid token of
    // the wrong account, a token of the right form that no session holds, the right session's
    // other token, and the right token under another scheme.
    const std::vector<Case> cases = {
        {"no session", {}, false},
        {"another account's session", "Bearer " + token(aliceSession, "accessToken"), false},
        {"a token of no session", "Bearer at_" + QByteArray(64, '0'), false},
        {"the account's refresh token", "Bearer " + token(boraSession, "refreshToken"), false},
        {"the access token, not as a bearer", "Basic " + token(boraSession, "accessToken"), false},
        {"the account's own session", "Bearer " + token(boraSession, "accessToken"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeaders headers;
        if (!c.authorization.isEmpty())
            headers.push_back({"Authorization", c.authorization});
        const Json state = jsonOf(sendToDevnet("GET", devnet.mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_b"), {}, headers));
        // A wrong or missing authorization does not turn the read away. The state is still
        // answered, with name and address, and only the verifier is left out, so clients without a
        // session can go on reading it.
        ASSERT_EQ(state.value("ok", false), true) << state.dump();
        const Json account = state.value("account", Json::object());
        EXPECT_EQ(account.value("username", std::string()), "bora");
        EXPECT_EQ(account.value("publicZarnAddress", std::string()), bora.address.toStdString());
        EXPECT_EQ(account.contains("passwordVerifierB64"), c.shown) << account.dump();
        if (c.shown) {
            // Being present is not enough: the value must equal the one derived from the password,
            // or the owner could not use it to sign in.
            EXPECT_EQ(account.value("passwordVerifierB64", std::string()), verifierOf("bora").toStdString());
        }
    }

    // What a stranger reads opens no session, and the owner's stays.
    const Json open = get(devnet.mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_b&username=bora"));
    int status = 0;
    // Plays a stranger who sends back whatever the open read gave, from a device of his own. As
    // the field is absent there, the verifier sent is empty, and the answer must be 401 with the
    // relay's own error code rather than a session.
    const Json taken = establish("bora", QString::fromStdString(open.value("account", Json::object()).value("passwordVerifierB64", std::string())),
                                 "dev_linux_mallory", &status);
    EXPECT_EQ(status, 401);
    EXPECT_EQ(taken.value("errorCode", std::string()), "PASSWORD_VERIFIER_REJECTED") << taken.dump();
    const Json still = post(devnet.mainUrl() + QStringLiteral("/api/v1/session/validate"),
                            Json{{"sessionId", boraSession["sessionId"]}, {"accountId", "bora"}, {"deviceId", "dev_linux_bora"},
                                 {"accessToken", boraSession["accessToken"]}, {"action", "TRANSFER"}});
    // A sign-in that succeeds revokes the account's earlier session, so this one being active also
    // confirms that the attempt above opened nothing and disturbed nothing.
    EXPECT_EQ(still.value("active", false), true) << still.dump();

    // The app's own reads go on: the pull, and a sign-in on a fresh device, which
    // derives the verifier from the password and the salt.
    const auto pulled = runTask(relayClient.pullAccountState(QStringLiteral("acc_b"), QStringLiteral("bora")));
    ASSERT_TRUE(pulled.has_value());
    EXPECT_EQ(pulled->username, QStringLiteral("bora"));
    // An empty verifier is a normal result of a pull without a session. Code that uses the pulled
    // state must not take it for the account's credential.
    EXPECT_TRUE(pulled->passwordVerifierB64.isEmpty());
    const auto login = runTask(relayClient.verifyCrossDeviceLogin(password, QStringLiteral("bora")));
    ASSERT_TRUE(login.ok) << login.message.value_or(QString()).toStdString();
    // The verifier derived during the sign-in opens a session on a second device, so a fresh
    // device never needs to read it from the relay.
    EXPECT_EQ(establish("bora", login.passwordVerifierB64.value_or(QString()), "dev_linux_bora_2").value("ok", false), true);
}

// The relay's accounts: a registration never replaces one it holds, only the key an
// account was registered with renews its credentials, and a write that carries a
// session acts only for that session's account.
TEST_F(DevnetSecurity, NoLocalClientTakesOverAnotherAccountAndTheOwnersSignInStillRenewsIt)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    const QString password = QStringLiteral("Devnet-Parola-7!");
    const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    const QString phrase = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    const QString address = ZarnAddressEngine::deriveIdentity(ZarnBip39::mnemonicToSeed(phrase).span()).address;
    // Registered with the address derived from the phrase, not with a random key as bora is: the
    // renewal at the end proves ownership with this phrase, and that works only if the relay holds
    // the matching address.
    ASSERT_TRUE(runTask(relayClient.registerCrossDeviceAccount(QStringLiteral("acc_a"), password, address, secret, QStringLiteral("alice"))).synced);
    const Key bob = Key::make();
    ASSERT_TRUE(runTask(relayClient.registerCrossDeviceAccount(QStringLiteral("acc_b"), password, bob.address, {}, QStringLiteral("bora"))).synced);

    // The device id is made from the name, and validate further down builds it the same way.
    // Change one and the other must follow, as a session is checked together with its device.
    const auto establish = [&](const char *name, const QString &code) {
        const auto verifier = runTask(relayClient.derivePasswordVerifierForRemoteAccount(password, QString::fromLatin1(name)));
        Json body{{"accountId", name}, {"deviceId", std::string("dev_linux_") + name},
                  {"passwordVerifierB64", verifier.passwordVerifierB64.value_or(QString()).toStdString()}};
        if (!code.isEmpty())
            body["totpCode"] = code.toStdString();
        return post(devnet.mainUrl() + QStringLiteral("/api/v1/session/establish"), body);
    };
    const Json alice = establish("alice", FakeSyncRelay::totpCode(secret, QDateTime::currentSecsSinceEpoch()));
    ASSERT_EQ(alice.value("ok", false), true) << alice.dump();
    const Json bora = establish("bora", {});
    ASSERT_EQ(bora.value("ok", false), true) << bora.dump();
    // Tokens are 32 random bytes, not a count.
    static const QRegularExpression token(QStringLiteral("\\A[ar]t_[0-9a-f]{64}\\z"));
    // The pattern takes an access or a refresh token, prefix and 64 hex digits, which is 32 bytes.
    // Its anchors cover the whole string, so a longer token or a trailing line feed would not
    // match.
    for (const Json *s : {&alice, &bora})
        for (const char *k : {"accessToken", "refreshToken"})
            EXPECT_TRUE(token.match(QString::fromStdString(s->value(k, std::string()))).hasMatch()) << s->dump();
    EXPECT_NE(alice["accessToken"], bora["accessToken"]);

    // Another program registers the same account anew, or takes its name or id.
    const QString other = QStringLiteral("Baska-Parola-9!");
    struct Again {
        const char *name;
        QString accountId, username;
    };
    // The three cases clash by both id and name, by id alone, and by name alone. "Alice" against
    // the registered "alice" shows that a different case does not make a new name.
    const std::vector<Again> again = {
        {"the same account", QStringLiteral("acc_a"), QStringLiteral("alice")},
        {"the same id under a new name", QStringLiteral("acc_a"), QStringLiteral("mallory")},
        {"the same name under a new id", QStringLiteral("acc_m"), QStringLiteral("Alice")},
    };
    for (const auto &g : again) {
        SCOPED_TRACE(g.name);
        const auto r = runTask(relayClient.registerCrossDeviceAccount(g.accountId, other, Key::make().address, QStringLiteral("GEZDGNBVGY3TQOJQ"),
                                                                      g.username));
        EXPECT_FALSE(r.synced);
        // The same flag is expected for all three, including the one where the name is free and
        // only the id is held.
        EXPECT_TRUE(r.usernameTaken);
    }
    // ... or renews its credentials with a key of its own.
    const auto forged = runTask(relayClient.reconcileLegacyLocalAccount(
        QStringLiteral("acc_a"), QStringLiteral("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"), QStringLiteral("alice"), other));
    // The phrase is another one, so the key it yields does not belong to the address the account
    // was registered with. The right id and name do not make up for that.
    EXPECT_FALSE(forged.ok);
    EXPECT_EQ(forged.status, QStringLiteral("ACCOUNT_OWNERSHIP_MISMATCH"));
    // Failed results alone would not prove that nothing was stored. So the new password must not
    // open the account, the old one must, and the authenticator secret must be the first one and
    // not that of the attempts above.
    EXPECT_FALSE(runTask(relayClient.verifyCrossDeviceLogin(other, QStringLiteral("alice"))).ok);
    const auto login = runTask(relayClient.verifyCrossDeviceLogin(password, QStringLiteral("alice")));
    ASSERT_TRUE(login.ok);
    EXPECT_EQ(login.totpSecretBase32.value_or(QString()), secret);
    EXPECT_EQ(runTask(relayClient.pullAccountState(QStringLiteral("acc_a"), QStringLiteral("alice")))->username, QStringLiteral("alice"));

    // A write that carries bora's session does nothing to alice's account.
    const Json before = get(devnet.mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_a"));
    int code = 0;
    // The session in this write is genuine but bora's, while the account id is alice's. Had it
    // gone through, her address would be bora's and her balance 0.
    const Json stateWrite = post(devnet.mainUrl() + QStringLiteral("/api/v1/account/state"),
                                 Json{{"accountId", "acc_a"}, {"accessToken", bora["accessToken"]}, {"zarnAddress", bob.address.toStdString()},
                                      {"balances", {{"ZARN", 0.0}}}},
                                 &code);
    EXPECT_EQ(code, 403);
    EXPECT_EQ(stateWrite.value("error_code", std::string()), "SESSION_ACCOUNT_MISMATCH");
    // The same rule on the transfer path. Network, genesis hash and idempotency key are all filled
    // in, so that the session's account is the only thing wrong with the request.
    const Json moved = post(devnet.mainUrl() + QStringLiteral("/api/v52/wallet/transfer"),
                            Json{{"accountId", "acc_a"}, {"accessToken", bora["accessToken"]}, {"to", "bora"}, {"coin", "ZARN"}, {"amount", 10.0},
                                 {"networkId", "zarn-testnet-lab-1"}, {"genesisHash", RelayConfiguration::current().genesisHash.toStdString()},
                                 {"idempotencyKey", "steal-1"}},
                            &code);
    EXPECT_EQ(code, 403);
    EXPECT_EQ(moved.value("error_code", std::string()), "SESSION_ACCOUNT_MISMATCH");
    // Compares the whole state with the one read before both writes, so a change to any field
    // would show, not just to address or balance.
    EXPECT_EQ(get(devnet.mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_a")), before);
    // With alice's own session the same write goes through.
    post(devnet.mainUrl() + QStringLiteral("/api/v1/account/state"),
         Json{{"accountId", "acc_a"}, {"accessToken", alice["accessToken"]}, {"settings", {{"easyMode", false}}}}, &code);
    // code still held 403 from the transfer, so 200 can only come from this write. It shows that
    // the refusals above were about whose session it was, not about writing as such.
    EXPECT_EQ(code, 200);

    // Alice's session still stands, and her own sign-in renews her credentials as the
    // app does at every sign-in.
    const auto validate = [&](const Json &session, const char *name) {
        // Needs the name the session was opened under, because the device id is rebuilt from it.
        return post(devnet.mainUrl() + QStringLiteral("/api/v1/session/validate"),
                    Json{{"sessionId", session["sessionId"]}, {"accountId", name}, {"deviceId", std::string("dev_linux_") + name},
                         {"accessToken", session["accessToken"]}, {"action", "TRANSFER"}});
    };
    // Checked before the renewal, so it speaks only for the refused attempts: none of them ended
    // alice's session.
    EXPECT_EQ(validate(alice, "alice").value("active", false), true);
    // The same call as the forged one, now with the phrase behind the registered address. It keeps
    // the old password, so the sign-in that follows shows that renewed credentials still open the
    // account.
    const auto renewed = runTask(relayClient.reconcileLegacyLocalAccount(QStringLiteral("acc_a"), phrase, QStringLiteral("alice"), password));
    EXPECT_TRUE(renewed.ok) << renewed.status.toStdString();
    EXPECT_TRUE(runTask(relayClient.verifyCrossDeviceLogin(password, QStringLiteral("alice"))).ok);
}

} // namespace
} // namespace zarn::test
