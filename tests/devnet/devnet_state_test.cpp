// zarn_devnet as a process: what a request writes to the folder, what a state answer
// without a session holds, the one form of an own-chain address at every door, and
// what a refused start tells the operator to do.
#include "accounts/relay/cross_device_account_client.h"
#include "devnet/services/fake_sync_relay.h"
#include "devnet_process.h"
#include "support/async.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;


// Each test starts its own DevnetProcess on the fixture's folder() and talks to it over HTTP
// through post() and get(), or through relayClient where the app's own client code matters.
// start() has to succeed before any of these is used. Because the folder belongs to the fixture
// and not to the process, a second process in the same test reads what the first one left there.
class DevnetState : public DevnetClientTest {
protected:
    // On failure this returns before the clients are touched, so the caller's ASSERT_TRUE ends the
    // test and prints the process's errors. `extra` goes to the process as further command line
    // arguments.
    bool start(DevnetProcess &devnet, const QStringList &extra = {})
    {
        if (!devnet.start(extra))
            return false;
        pointClientsAtDevnet(devnet);
        // Made anew after the clients are pointed at this process; the one constructed with the
        // fixture dates from before the devnet had an address.
        relayClient = ZarnCrossDeviceAccountClient();
        return true;
    }
    // Returns the parsed body of refusals too, which is how the tests read the "error" code next
    // to the status. The status is optional, for callers that judge by the body alone.
    Json post(const QString &url, const Json &body, int *status = nullptr) { return postJsonToDevnet(url, body, status); }
    // With the default empty headers the request carries no Authorization, so it counts as one
    // without a session.
    Json get(const QString &url, int *status = nullptr, const HttpHeaders &headers = {})
    {
        const HttpResponse r = sendToDevnet("GET", url, {}, headers);
        if (status)
            *status = r.status;
        return jsonOf(r);
    }
    // A new QFileInfo on each call reads the size as it is now, not a cached one. A journal that
    // does not exist counts as 0 bytes.
    qint64 journalBytes() const { return QFileInfo(folder() + QStringLiteral("/journal.log")).size(); }

    ZarnCrossDeviceAccountClient relayClient;
};

// A state push of a few bytes to an account of some 15 MB writes about what it changed,
// not the whole account again; what it wrote is all there after a kill.
TEST_F(DevnetState, SmallPushesToALargeAccountGrowTheJournalByTheirOwnSize)
{
    // Declared outside the block because its address is compared again after the restart.
    const Key owner = Key::make();
    {
        // The block ends this process object's life before another one opens the same folder.
        DevnetProcess devnet(folder());
        ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
        const QString url = devnet.mainUrl();
        int status = 0;
        // The username and verifier given here are the ones the verify call after the restart
        // presents to get the account back.
        post(url + QStringLiteral("/api/v1/account/register"),
             Json{{"accountId", "acc_big"}, {"username", "buyuk"}, {"passwordSaltB64", "c2FsdA=="}, {"passwordVerifierB64", "dmVyaWZpZXI="},
                  {"publicZarnAddress", owner.address.toStdString()}},
             &status);
        ASSERT_EQ(status, 201);
        // 17 address registrations of 900 KB each: one account of some 15 MB.
        constexpr int kLargeParts = 17;
        // One coin per request, so the account grows by one part each time. The parts add up to 17
        // * 900,000 = 15.3 MB, and the limit checked after the loop is twice that, 30.6 MB.
        // Writing the whole account at each registration would come to (1 + 2 + ... + 17) *
        // 900,000 = 137.7 MB and fail.
        for (int i = 0; i < kLargeParts; ++i) {
            // Each part repeats its own letter, from 'a' for COIN0 to 'q' for COIN16, so a part
            // stored under the wrong coin would show.
            const std::string part(900 * 1000, char('a' + i));
            post(url + QStringLiteral("/api/v52/wallet/register-address"),
                 Json{{"accountId", "acc_big"}, {"walletAddresses", {{"COIN" + std::to_string(i), part}}}}, &status);
            ASSERT_EQ(status, 200) << i;
        }
        // Each registration wrote its own part, not the account up to it.
        EXPECT_LT(journalBytes(), 2 * kLargeParts * 900 * 1000);

        // Taken after the large parts, so that the difference below counts the pushes alone.
        const qint64 before = journalBytes();
        constexpr int kPushes = 60;
        qint64 pushed = 0;
        for (int n = 0; n < kPushes; ++n) {
            // Every push replaces the same setting, so the final state is n = 59 and a lost last
            // push is visible after the restart.
            const Json body{{"accountId", "acc_big"}, {"settings", {{"n", n}}}};
            // Bodies are 42 bytes for n below 10 and 43 from there on, 2,570 in all. The limit of
            // four times that, 10,280 bytes, leaves room for what each record adds around the
            // change but is far below a single copy of the account.
            pushed += qint64(body.dump().size());
            post(url + QStringLiteral("/api/v1/account/state"), body, &status);
            ASSERT_EQ(status, 200) << n;
        }
        const qint64 grown = journalBytes() - before;
        // The upper limit alone would also hold if the pushes had never reached the journal or the
        // file had shrunk.
        EXPECT_GT(grown, 0);
        EXPECT_LE(grown, 4 * pushed) << grown << " bytes for " << pushed << " pushed";
        // SIGKILL cannot be caught, so the process gets no chance to save anything on its way out;
        // the next start has just what was already written.
        devnet.stop(SIGKILL);
    }
    // Read back from the journal: the large parts and the last push.
    DevnetProcess again(folder());
    ASSERT_TRUE(start(again)) << again.errors().toStdString();
    // The account is read through verify and not through the state call, because a state answer
    // without a session leaves out other coins' addresses such as COIN16.
    const Json verified = post(again.mainUrl() + QStringLiteral("/api/v1/account/verify"),
                               Json{{"username", "buyuk"}, {"passwordVerifierB64", "dmVyaWZpZXI="}});
    const Json account = verified.value("account", Json::object());
    EXPECT_EQ(account.value("settings", Json()), Json({{"n", 59}}));
    // An ASSERT, since operator[] on a const Json must not be used with a key that is absent; 17
    // entries prove that "walletAddresses" is there.
    ASSERT_EQ(account.value("walletAddresses", Json::object()).size(), 17u);
    EXPECT_EQ(account["walletAddresses"].value("COIN16", std::string()), std::string(900 * 1000, 'q'));
    EXPECT_EQ(account.value("publicZarnAddress", std::string()), owner.address.toStdString());
}

// Without that account's session a state answer holds what the app's own pulls read
// (the home and the custody vault pull by account id alone) and nothing else: no salt,
// verifier or encrypted authenticator secret, which together check password guesses
// offline, no other coin's address and nothing a registration brought along.
TEST_F(DevnetState, AStateAnswerWithoutTheAccountsSessionHoldsOnlyWhatTheAppPullsRead)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    const QString url = devnet.mainUrl();
    const QString password = QStringLiteral("Devnet-Parola-7!");
    const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    const Key alice = Key::make();
    // Registered through the app's client, which is given the authenticator secret as well; the
    // test keeps the secret to compute a valid code for the session below.
    ASSERT_TRUE(runTask(relayClient.registerCrossDeviceAccount(QStringLiteral("acc_a"), password, alice.address, secret, QStringLiteral("alice"))).synced);
    int status = 0;
    // Adds the BTC address, which the answer without a session must leave out while keeping the
    // ZARN one.
    post(url + QStringLiteral("/api/v52/wallet/register-address"),
         Json{{"accountId", "acc_a"}, {"zarnAddress", alice.address.toStdString()},
              {"walletAddresses", {{"ZARN", alice.address.toStdString()}, {"BTC", "tb1qalicealicealice"}}}},
         &status);
    ASSERT_EQ(status, 200);
    // Gives each of these state fields a value of its own, so that comparing them between the two
    // answers below means something.
    post(url + QStringLiteral("/api/v1/account/state"),
         Json{{"accountId", "acc_a"}, {"balances", {{"ZARN", 12.5}}}, {"lockedBalances", {{"USDT", 1.0}}}, {"vaultBalances", {{"ZARN", 2.0}}},
              {"vaultHistory", Json::array({{{"kind", "deposit"}}})}, {"openOrders", Json::array({{{"orderId", "o1"}}})},
              {"activities", Json::array({{{"details", "sent 1 ZARN"}}})}, {"settings", {{"easyMode", false}}}, {"updatedAtEpochSec", 1700000000}},
         &status);
    ASSERT_EQ(status, 200);

    // Derived again from the password and username; it has to come out the same as at
    // registration, or no session is established.
    const auto verifier = runTask(relayClient.derivePasswordVerifierForRemoteAccount(password, QStringLiteral("alice")));
    // The "accountId" field carries the username here, while the state calls use the id acc_a. The
    // code is computed for the current second, right before it is sent.
    const Json session = post(url + QStringLiteral("/api/v1/session/establish"),
                              Json{{"accountId", "alice"}, {"deviceId", "dev_linux_alice"},
                                   {"passwordVerifierB64", verifier.passwordVerifierB64.value_or(QString()).toStdString()},
                                   {"totpCode", FakeSyncRelay::totpCode(secret, QDateTime::currentSecsSinceEpoch()).toStdString()}});
    ASSERT_EQ(session.value("ok", false), true) << session.dump();
    const HttpHeaders own{{"Authorization", "Bearer " + QByteArray::fromStdString(session.value("accessToken", std::string()))}};
    const Json whole = get(url + QStringLiteral("/api/v1/account/state?accountId=acc_a"), &status, own).value("account", Json::object());
    ASSERT_EQ(status, 200);
    // The premise of the test: with the session these fields are present and filled. If they were
    // missing here too, their absence from the bare answer would prove nothing.
    for (const char *key : {"passwordSaltB64", "passwordVerifierB64", "encryptedTotpBlobJson"})
        ASSERT_FALSE(whole.value(key, std::string()).empty()) << key;

    // The same URL as above without the Authorization header, so any difference between the two
    // answers comes from the session.
    const Json bare = get(url + QStringLiteral("/api/v1/account/state?accountId=acc_a"), &status).value("account", Json::object());
    ASSERT_EQ(status, 200);
    // A list of what may appear, not of what must: a field added to the answer later fails the
    // test until it is entered here.
    const std::vector<std::string> kept = {"accountId", "username", "zarnAddress", "publicZarnAddress", "balances", "lockedBalances",
                                           "vaultBalances", "vaultHistory", "openOrders", "activities", "settings", "updatedAtEpochSec",
                                           "walletAddresses"};
    for (const auto &[key, value] : bare.items()) {
        SCOPED_TRACE(key);
        EXPECT_NE(std::find(kept.begin(), kept.end(), key), kept.end()) << "handed out without a session";
        // The one field whose content differs between the answers, as it is cut down to the ZARN
        // entry; it is checked on its own below.
        if (key != "walletAddresses") {
            EXPECT_EQ(value, whole.value(key, Json()));
        }
    }
    // None of these is in `kept`, so the loop would catch them already; naming them keeps the
    // check in force if that list is ever widened.
    for (const char *key : {"passwordSaltB64", "passwordVerifierB64", "encryptedTotpBlobJson", "serverTotpSecretBase32"})
        EXPECT_FALSE(bare.contains(key)) << key;
    // Compared as a whole object, so the BTC address registered above, or any other extra entry,
    // fails it.
    EXPECT_EQ(bare.value("walletAddresses", Json()), Json({{"ZARN", alice.address.toStdString()}}));

    // What the app's flows read still comes back: the pull, and a sign-in on a fresh
    // device (salt from its own call, the authenticator secret from the verify answer).
    const auto pulled = runTask(relayClient.pullAccountState(QStringLiteral("acc_a"), QStringLiteral("alice")));
    ASSERT_TRUE(pulled.has_value());
    EXPECT_EQ(pulled->balances.value(QStringLiteral("ZARN")), 12.5);
    EXPECT_EQ(pulled->activities.size(), 1u);
    EXPECT_TRUE(pulled->allCanonicalZarnAddresses().contains(alice.address));
    const auto login = runTask(relayClient.verifyCrossDeviceLogin(password, QStringLiteral("alice")));
    ASSERT_TRUE(login.ok) << login.message.value_or(QString()).toStdString();
    EXPECT_EQ(login.totpSecretBase32.value_or(QString()), secret);
}

// An own-chain address is "ZARN1" and 40 lower-case hexadecimal digits at every door:
// padded, re-cased or lower-prefixed texts are refused, never taken apart, and nothing
// is booked to them; answers name addresses in that one form.
TEST_F(DevnetState, EveryDoorTakesAndAnswersTheOneFormOfAnOwnChainAddress)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    const QString url = devnet.mainUrl();
    const Key sender = Key::make();
    const Key recipient = Key::make();
    const std::string a = recipient.address.toStdString();
    // Skips the five characters of "ZARN1", leaving the 40 digits.
    const std::string hex = a.substr(5);
    std::string upperHex = hex;
    // The cast matters because std::toupper is undefined for a negative char value.
    for (char &c : upperHex)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Shape {
        const char *name;
        std::string text;
    };
    // Each text differs from the valid address in one respect, so a refusal can be put down to
    // that. A full address has 45 characters; the first 44 keep the prefix and 39 digits.
    const std::vector<Shape> wrong = {
        {"a blank before", " " + a}, {"a line feed after", a + "\n"}, {"upper-case digits", "ZARN1" + upperHex},
        {"a lower-case prefix", "zarn1" + hex}, {"one digit short", a.substr(0, 44)},
    };
    int status = 0;
    // This account exists and has no address yet, so the refusals of the state and
    // register-address calls below are about the address and not about an unknown account.
    post(url + QStringLiteral("/api/v1/account/register"),
         Json{{"accountId", "acc_s"}, {"username", "sena"}, {"passwordSaltB64", "c2FsdA=="}, {"passwordVerifierB64", "dmVyaWZpZXI="}}, &status);
    ASSERT_EQ(status, 201);
    const Json granted = post(url + QStringLiteral("/devnet/v1/faucet"), Json{{"address", sender.address.toStdString()}, {"amount_units", 1000}}, &status);
    ASSERT_EQ(status, 200) << granted.dump();
    for (const Shape &s : wrong) {
        SCOPED_TRACE(s.name);
        // The relay's three doors for an account's address.
        const Json refusedRegistration =
            post(url + QStringLiteral("/api/v1/account/register"),
                 Json{{"accountId", "acc_x"}, {"username", "xavier"}, {"passwordSaltB64", "c2FsdA=="}, {"passwordVerifierB64", "dmVyaWZpZXI="},
                      {"zarnAddress", s.text}},
                 &status);
        EXPECT_EQ(status, 400);
        EXPECT_EQ(refusedRegistration.value("error", std::string()), "INVALID_ZARN_ADDRESS");
        post(url + QStringLiteral("/api/v1/account/state"), Json{{"accountId", "acc_s"}, {"zarnAddress", s.text}}, &status);
        EXPECT_EQ(status, 400);
        post(url + QStringLiteral("/api/v52/wallet/register-address"), Json{{"accountId", "acc_s"}, {"walletAddresses", {{"ZARN", s.text}}}}, &status);
        EXPECT_EQ(status, 400);
        // The faucet, the node's balance and the chain's prepare and history.
        post(url + QStringLiteral("/devnet/v1/faucet"), Json{{"address", s.text}}, &status);
        EXPECT_EQ(status, 400);
        // The node speaks JSON-RPC, so the refusal is looked for as an "error" member of the body
        // and not in the HTTP status.
        const Json balance = post(devnet.nodeUrl(), Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "zarn_getBalance"}, {"params", Json::array({s.text})}});
        EXPECT_TRUE(balance.contains("error")) << balance.dump();
        // Sender and nonce are valid and the same each time, and the good transfer at the end uses
        // nonce 1 again, so a refused prepare must not use it up.
        const Json prepared = post(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/prepare"),
                                   Json{{"tx_type", "ZARN_TRANSFER"}, {"sender", sender.address.toStdString()}, {"nonce", 1},
                                        {"payload", {{"asset", "ZARN"}, {"recipient", s.text}, {"amount", 10}, {"network", "ZARN_L1"}}}},
                                   &status);
        EXPECT_EQ(status, 400);
        EXPECT_EQ(prepared.value("error", std::string()), "INVALID_RECIPIENT_ADDRESS");
        // A blank or line feed cannot stand in a URL as it is; encoded as %20 or %0A it reaches
        // the server as part of the address.
        const QString path = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(s.text)));
        const Json history = get(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx-history/") + path, &status);
        EXPECT_EQ(status, 400) << history.dump();
    }
    // "%20" is already encoded and stands for a path of a single blank; "ZARN1" is the prefix with
    // no digits at all.
    for (const char *notAnAddress : {"nobody", "%20", "ZARN1"}) {
        SCOPED_TRACE(notAnAddress);
        const Json history = get(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx-history/") + QLatin1String(notAnAddress), &status);
        EXPECT_EQ(status, 400);
        EXPECT_EQ(history.value("error", std::string()), "INVALID_ADDRESS");
    }
    // Nothing reached the recipient in any form, and a transfer in the one form does,
    // its receipt naming both parties as the wallet writes them.
    EXPECT_EQ(get(devnet.chainUrl() + QStringLiteral("/v1/rpc/wallet/balance?address=") + recipient.address).value("available", Json::object()).value("ZARN", qint64(0)), 0);
    // A transfer takes two calls: prepare returns the digest to sign, and submit sends that digest
    // back with the signature and the public key.
    const Json prepared = post(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/prepare"),
                               Json{{"tx_type", "ZARN_TRANSFER"}, {"sender", sender.address.toStdString()}, {"nonce", 1},
                                    {"payload", {{"asset", "ZARN"}, {"recipient", a}, {"amount", 10}, {"network", "ZARN_L1"}}}});
    const std::string digest = prepared.value("canonical_digest", std::string());
    ASSERT_FALSE(digest.empty()) << prepared.dump();
    // The signature is made over the digest's text exactly as prepare returned it, not over bytes
    // decoded from it.
    const Json submitted = post(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/submit"),
                                Json{{"canonical_digest", digest}, {"signature_hex", sender.sign(QByteArray::fromStdString(digest)).toHex().toStdString()},
                                     {"signer_pub_hex", sender.publicKeyHex.toStdString()}});
    ASSERT_EQ(submitted.value("ok", false), true) << submitted.dump();
    Json receipts;
    // Asks the node again until a receipt appears, for at most 10 seconds. It has to be an ASSERT,
    // as front() below must not be called on an empty array. The recipient's key is fresh and
    // received nothing before, so the first receipt is this transfer's.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const Json b = post(devnet.nodeUrl(), Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "zarn_getBalance"}, {"params", Json::array({a})}});
            receipts = b.value("result", Json::object()).value("recent_transactions", Json::array());
            return !receipts.empty();
        },
        10000));
    EXPECT_EQ(receipts.front().value("recipient", std::string()), a);
    EXPECT_EQ(receipts.front().value("sender", std::string()), sender.address.toStdString());
}

// Every method that can carry a body meets the door's rule for JSON; a GET or HEAD
// without one needs no type.
TEST_F(DevnetState, MethodsOtherThanPostMeetTheSameContentTypeRuleAtTheDoor)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(start(devnet)) << devnet.errors().toStdString();
    const QString status = devnet.mainUrl() + QStringLiteral("/devnet/v1/status");
    struct Case {
        QByteArray method;
        QByteArray body;
        HttpHeaders headers;
        bool refused;
    };
    // The refused cases cover a body of the wrong type, a DELETE with neither body nor type, and a
    // GET that has only a body or only a form type to give it away. The last two show that the
    // rule does not refuse too much.
    const std::vector<Case> cases = {
        {"PUT", "{}", {{"Content-Type", "text/plain"}}, true},
        {"DELETE", {}, {}, true},
        {"PATCH", "{}", {{"Content-Type", "application/x-www-form-urlencoded"}}, true},
        {"GET", "a=b", {{"Content-Type", "text/plain"}}, true},
        {"GET", {}, {{"Content-Type", "multipart/form-data; boundary=x"}}, true},
        {"GET", {}, {}, false},
        {"PUT", "{}", {{"Content-Type", "application/json"}}, false},
    };
    for (const Case &c : cases) {
        // value(0) gives an empty pair when a case has no headers, where at(0) would be out of
        // range.
        SCOPED_TRACE(c.method.toStdString() + " " + c.headers.value(0).second.toStdString());
        const HttpResponse r = sendToDevnet(c.method, status, c.body, c.headers);
        if (c.refused) {
            EXPECT_EQ(r.status, 415);
            EXPECT_EQ(jsonOf(r).value("error", std::string()), "JSON_BODY_REQUIRED");
        } else {
            // What the route itself makes of the method is left open; the test is about getting
            // past the content type check.
            EXPECT_NE(r.status, 415);
        }
    }
}

// A start refused for the folder's state says what to do about it: a damaged record
// needs a copy or a reset, a snapshot put back its newer one, a snapshot that is gone
// cannot be worked around by moving history aside.
TEST_F(DevnetState, ARefusedStartSaysTheWayForwardThatFitsTheCase)
{
    const Key k = Key::make();
    {
        DevnetProcess devnet(folder());
        // A snapshot every 2 records, so six grants are enough to leave a snapshot.log behind; the
        // ASSERT after the block makes sure of it.
        ASSERT_TRUE(start(devnet, {QStringLiteral("--snapshot-every"), QStringLiteral("2")})) << devnet.errors().toStdString();
        for (int i = 0; i < 6; ++i)
            post(devnet.mainUrl() + QStringLiteral("/devnet/v1/faucet"), Json{{"address", k.address.toStdString()}, {"amount_units", 1000 + i}});
        devnet.stop(SIGTERM);
    }
    ASSERT_TRUE(QFile::exists(folder() + QStringLiteral("/snapshot.log")));
    // An intact copy beside the folder, from which each case starts.
    const QString copy = m_dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/history")));
    // Copies the files directly in the folder, then those in history; both must exist at the
    // target. QFile::copy does not overwrite, hence the remove first. Files that exist at the
    // target alone stay. An ASSERT in here leaves just the lambda, not the test.
    const auto copyFolder = [&](const QString &from, const QString &to) {
        for (const QString &sub : {QString(), QStringLiteral("/history")})
            for (const QString &name : QDir(from + sub).entryList(QDir::Files | QDir::Hidden)) {
                QFile::remove(to + sub + QLatin1Char('/') + name);
                ASSERT_TRUE(QFile::copy(from + sub + QLatin1Char('/') + name, to + sub + QLatin1Char('/') + name));
            }
    };
    copyFolder(folder(), copy);

    // The message must contain every text in `says` and none in `never`, which holds advice that
    // belongs to a different kind of refusal.
    struct Case {
        const char *name;
        std::function<void()> damage;
        std::vector<const char *> says;
        std::vector<const char *> never;
    };
    const std::vector<Case> cases = {
        {"a snapshot record that fails its checksum",
         [&] {
             // Flips one bit of the middle byte, for example 0x61 to 0x41, so the content changes
             // but the length does not. ReadWrite keeps what the file holds, and the second seek
             // is needed because getChar moved the position on by one.
             QFile f(folder() + QStringLiteral("/snapshot.log"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(f.size() / 2);
             char byte = 0;
             f.getChar(&byte);
             f.seek(f.size() / 2);
             f.putChar(char(byte ^ 0x20));
         },
         {"is damaged at offset", "Put back a copy of", "README.md, Reset", "nothing was changed"},
         {"older snapshot"}},
        {"a deleted snapshot.log",
         [&] { ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("/snapshot.log"))); },
         {"snapshot.log is missing", "Put it back from a copy of this folder", "README.md, Reset", "nothing was changed"},
         {"older snapshot", "move these segments"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the damage of the case before, so that each refusal has a single cause.
        copyFolder(copy, folder());
        c.damage();
        // Taken after the damage, so the comparison at the end shows what the refused start itself
        // did to the folder.
        const auto before = folderDigests(folder());
        DevnetProcess refused(folder());
        EXPECT_EQ(refused.runToExit({QStringLiteral("--port"), QStringLiteral("0")}), 3);
        const QString message = refused.errors();
        for (const char *text : c.says)
            EXPECT_TRUE(message.contains(QLatin1String(text))) << text << " not in: " << message.toStdString();
        for (const char *text : c.never)
            EXPECT_FALSE(message.contains(QLatin1String(text))) << text << " in: " << message.toStdString();
        EXPECT_EQ(folderDigests(folder()), before);
    }
}

} // namespace
} // namespace zarn::test
