// zarn_devnet as a process, on free ports and a temporary folder, with the module's
// real clients pointed at it. Every wait is bounded; every process is killed and reaped.
#include "accounts/relay/cross_device_account_client.h"
#include "accounts/relay/relay_configuration.h"
#include "accounts/factors/totp_authenticator_engine.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "chain/node/rpc_service.h"
#include "chain/node/testnet_tx_receipt.h"
#include "chain/public/network_status_controller.h"
#include "devnet/services/fake_sync_relay.h"
#include "fakes/in_memory_secure_store.h"
#include "signin/onboarding_controller.h"
#include "signin/p5_rpc_email_verification_provider.h"
#include "wallet/vault/vault_cipher.h"
#include "wallet/vault/vault_service.h"
#include "security/runtime/live_security_runtime.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "platform/random_source.h"
#include "devnet_process.h"
#include "support/async.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/ed25519.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// Fixture for tests that run the real relay and chain clients against a live devnet. A test starts
// a DevnetProcess on folder(), then calls pointClientsAt, then uses the helpers below. That order
// matters: the ports are known only once start() has read the ready file, and a restarted devnet
// is started on port 0 again, so it may answer elsewhere and the clients must be pointed anew.
class DevnetProcessTest : public DevnetClientTest {
protected:


    // The clients' runtime configuration: only this devnet, no other candidate.
    void pointClientsAt(const DevnetProcess &devnet)
    {
        // Configuration first, then fresh client objects: whatever a client picks up when
        // constructed belongs to this devnet, and nothing it held from a devnet that was killed is
        // carried over.
        pointClientsAtDevnet(devnet);
        relayClient = ZarnCrossDeviceAccountClient();
        chainClient = ZarnKw6BlockchainRpcClient();
    }

    // Gives a null value for any status but 200 and a discarded one for a 200 whose body is not
    // JSON. value() throws on both, so callers that chain it count on a 200 with an object.
    Json getJson(const QString &url)
    {
        HttpRequest request;
        request.method = "GET";
        request.url = QUrl(url);
        const HttpResponse r = runTask(Platform::http().send(request));
        return r.status == 200 ? Json::parse(r.body.toStdString(), nullptr, false) : Json();
    }

    // Takes the body as bytes instead of Json so that a test can post text no JSON library would
    // produce. The whole response comes back, whatever its status, which lets the caller tell a
    // refusal from a broken connection.
    HttpResponse postRaw(const QString &url, const QByteArray &body)
    {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(url);
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body;
        return runTask(Platform::http().send(request));
    }

    Json status(const DevnetProcess &devnet) { return getJson(devnet.mainUrl() + QStringLiteral("/devnet/v1/status")); }

    // Balance in atomic units as the chain client reports it. A failed fetch, a missing field or a
    // non-integer gives -1, which keeps an unreadable balance apart from a real 0.
    qint64 zarn(const QString &address)
    {
        const auto doc = runTask(chainClient.fetchAuthoritativeBalance(address));
        if (!doc || !doc->contains("zarnAtomic") || !(*doc)["zarnAtomic"].is_number_integer())
            return -1;
        return (*doc)["zarnAtomic"].get<qint64>();
    }

    // Takes two calls, because naming the account does not fund it: the grant follows
    // registerWalletAddresses. An ASSERT in here returns from this helper only, so the calling
    // test runs on after a failure and its own balance checks fail next.
    void registerAccount(const QString &id, const QString &name, const Key &key)
    {
        const auto r = runTask(relayClient.registerCrossDeviceAccount(id, m_password, key.address, m_totp, name));
        ASSERT_TRUE(r.synced) << (r.error ? r.error->toStdString() : std::string());
        // As the home does once signed in: the wallet names its own address, which is granted.
        const auto named = runTask(relayClient.registerWalletAddresses(id, key.address, name, {}));
        ASSERT_TRUE(named.has_value());
    }

    // Prepares, signs and submits one transfer; the tx id when the chain accepted it.
    std::optional<QString> submit(const DevnetProcess &devnet, const Key &from, const Key &to, qint64 amount, qint64 nonce)
    {
        // The sender_account_id is a fixed label, not the sender's real account: the kill test
        // sends through this helper without registering any account.
        Json payload{{"asset", "ZARN"}, {"recipient", to.address.toStdString()}, {"amount", amount}, {"network", "ZARN_L1"},
                     {"sender_account_id", "acc_a"}};
        Json body{{"tx_type", "ZARN_TRANSFER"}, {"sender", from.address.toStdString()}, {"nonce", nonce}, {"payload", payload}};
        const auto prepared = runTask(chainClient._postTo(devnet.chainUrl(), QStringLiteral("/v1/rpc/tx/prepare"), body));
        if (!prepared || prepared->status != 200)
            return std::nullopt;
        const Json doc = Json::parse(prepared->body.toStdString(), nullptr, false);
        // The signature covers the characters of the digest string exactly as the chain returned
        // them, not bytes decoded from it. Only the resulting signature is turned into hex for the
        // submit body.
        const QString digest = QString::fromStdString(doc.value("canonical_digest", std::string()));
        Json signedBody{{"canonical_digest", digest.toStdString()},
                        {"signature_hex", from.sign(digest.toUtf8()).toHex().toStdString()},
                        {"signer_pub_hex", from.publicKeyHex.toStdString()}};
        const auto submitted = runTask(chainClient._postTo(devnet.chainUrl(), QStringLiteral("/v1/rpc/tx/submit"), signedBody));
        // An empty result does not prove that the transfer was refused. A devnet killed after
        // taking it but before answering looks the same here, so callers may draw conclusions only
        // from the ids they did receive.
        if (!submitted || submitted->status != 200)
            return std::nullopt;
        const Json answer = Json::parse(submitted->body.toStdString(), nullptr, false);
        // A 200 can still carry a refusal in its body, so ok must be true as well. The is_object
        // check comes first because value() throws on a body that did not parse.
        if (!answer.is_object() || answer.value("ok", false) != true)
            return std::nullopt;
        return QString::fromStdString(answer.value("tx_id", std::string()));
    }

    // Polls the status over HTTP until no transfer waits for a block, for at most 10 seconds. An
    // answer without the field reads as -1 and therefore keeps the wait going instead of passing
    // for an empty queue.
    bool waitUntilNothingPending(const DevnetProcess &devnet)
    {
        return processEventsUntil([&] { return status(devnet).value("pending", -1) == 0; }, 10000);
    }

    // pointClientsAt assigns to these objects in place, so a pointer to one, such as the
    // onboarding controller takes, stays valid when the clients are pointed at another devnet.
    ZarnCrossDeviceAccountClient relayClient;
    ZarnKw6BlockchainRpcClient chainClient;
    const QString m_password = QStringLiteral("Devnet-Parola-7!");
    // Registered with each account made by registerAccount. Login has to hand it back unchanged,
    // and the one-time code for opening a session is computed from it.
    const QString m_totp = QStringLiteral("JBSWY3DPEHPK3PXP");
};

TEST_F(DevnetProcessTest, RegistrationFundsATransferGoesFinalAndSessionsAndBalancesSurviveAKill)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    pointClientsAt(devnet);
    const Key a = Key::make();
    const Key b = Key::make();

    registerAccount(QStringLiteral("acc_a"), QStringLiteral("alice"), a);
    EXPECT_EQ(zarn(a.address), kFaucetUnits);
    // The home and its send flow read the own coin from the per-asset part of the answer.
    const auto document = runTask(chainClient.fetchAuthoritativeBalance(a.address));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ((*document)["unified_assets"]["ZARN"].value("available", qint64(-1)), kFaucetUnits) << document->dump();
    registerAccount(QStringLiteral("acc_b"), QStringLiteral("bora"), b);
    // A second registration of a funded address grants nothing more.
    const auto again = runTask(relayClient.registerWalletAddresses(QStringLiteral("acc_a"), a.address, QStringLiteral("alice"), {}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(zarn(a.address), kFaucetUnits);

    // Sign-in with the password hands back the authenticator secret that was registered.
    const auto login = runTask(relayClient.verifyCrossDeviceLogin(m_password, QStringLiteral("alice")));
    ASSERT_TRUE(login.ok);
    EXPECT_EQ(login.totpSecretBase32.value_or(QString()), m_totp);
    // The chain resolves the relay's user names.
    const Json resolved = runTask(chainClient.resolveRecipientOnChainDetailed(QStringLiteral("bora")));
    EXPECT_EQ(resolved.value("wallet_address", std::string()), b.address.toStdString()) << resolved.dump();

    // The amount is 10 coins of 100000000 units, so 1000000000. From grants of 100000000000 each,
    // the sender must end at 99000000000 and the recipient at 101000000000; the exact figures also
    // show that no fee was taken from either.
    const Json sent = runTask(chainClient.executeAuthorizedDemoBlockchainTransfer(10LL * 100000000LL, a.seed, a.publicKeyHex, b.address,
                                                                                 QStringLiteral("acc_a"), a.address));
    ASSERT_EQ(sent.value("ok", false), true) << sent.dump();
    EXPECT_EQ(sent.value("status", std::string()), "FINALIZED");
    EXPECT_EQ(sent.value("finalityProofVerified", false), true);
    const QString txId = QString::fromStdString(sent.value("txId", std::string()));
    EXPECT_EQ(zarn(a.address), kFaucetUnits - 10LL * 100000000LL);
    EXPECT_EQ(zarn(b.address), kFaucetUnits + 10LL * 100000000LL);
    // Counts the rows instead of looking for one, so a transfer listed twice in a history fails
    // just as a missing one does, on the sender's side and on the recipient's.
    for (const Key *who : {&a, &b}) {
        SCOPED_TRACE(who == &a ? "sender" : "recipient");
        const auto history = runTask(chainClient.fetchTxHistory(who->address));
        ASSERT_TRUE(history.has_value());
        int seen = 0;
        for (const Json &row : (*history)["transactions"])
            seen += row.value("tx_id", std::string()) == txId.toStdString() ? 1 : 0;
        EXPECT_EQ(seen, 1);
    }

    // The node reads the same ledger: balance, and a receipt whose vote verifies.
    const auto snapshot = runTask(ZarnRpcService::fetchLiveTestnetSnapshot(b.address, devnet.nodeUrl()));
    EXPECT_TRUE(snapshot.connected);
    EXPECT_EQ(snapshot.balanceUnits, kFaucetUnits + 10LL * 100000000LL);
    const Json balance = runTask(ZarnRpcService::postJsonRpcUncached(devnet.nodeUrl(), QStringLiteral("zarn_getBalance"),
                                                                   Json::array({b.address.toStdString()}), 4));
    // Stays false when no row carries the id, so an absent receipt fails like one that does not
    // reach completed. The receipt is judged against the height in the snapshot, which was read
    // after the transfer had been reported final.
    bool verified = false;
    for (const Json &receipt : balance["recent_transactions"]) {
        if (receipt.value("tx_id", std::string()) != txId.toStdString())
            continue;
        const auto r = runTask(ZarnTestnetTxReceipt::fromRpcMapAsync(receipt, snapshot.height, QStringLiteral("zarn-testnet-lab-1")));
        verified = r.status == ZarnTestnetTxStatus::completed;
    }
    EXPECT_TRUE(verified) << balance.dump();

    // A session opened now still validates after the devnet was killed and restarted.
    const auto verifier = runTask(relayClient.derivePasswordVerifierForRemoteAccount(m_password, QStringLiteral("alice")));
    ASSERT_TRUE(verifier.passwordVerifierB64.has_value());
    // One-time codes depend on the clock, so this one is computed right before the request that
    // spends it.
    const QString code = FakeSyncRelay::totpCode(m_totp, QDateTime::currentSecsSinceEpoch());
    // The session is opened under the user name, not acc_a. The validate request after the restart
    // has to repeat the same account and device id along with the session id and token returned
    // here.
    const auto opened = runTask(relayClient._postJson(QStringLiteral("/api/v1/session/establish"),
                                                      Json{{"accountId", "alice"}, {"deviceId", "dev_linux_0123456789abcdef01234567"},
                                                           {"passwordVerifierB64", verifier.passwordVerifierB64->toStdString()},
                                                           {"totpCode", code.toStdString()}}));
    ASSERT_TRUE(opened);
    const Json session = Json::parse(opened->body.toStdString(), nullptr, false);
    ASSERT_EQ(session.value("ok", false), true) << session.dump();

    // SIGKILL leaves the program no chance to save anything on the way out, so what the next
    // process knows was already on disk. stop() also waits for the end, without which the new
    // process could find the folder still in use.
    devnet.stop(SIGKILL);
    DevnetProcess restarted(folder());
    ASSERT_TRUE(restarted.start()) << restarted.errors().toStdString();
    pointClientsAt(restarted);
    const auto validated = runTask(relayClient._postJson(
        QStringLiteral("/api/v1/session/validate"),
        Json{{"sessionId", session["sessionId"]}, {"accountId", "alice"}, {"deviceId", "dev_linux_0123456789abcdef01234567"},
             {"accessToken", session["accessToken"]}, {"action", "TRANSFER"}}));
    ASSERT_TRUE(validated);
    EXPECT_EQ(Json::parse(validated->body.toStdString(), nullptr, false).value("active", false), true) << validated->body.toStdString();
    EXPECT_EQ(zarn(b.address), kFaucetUnits + 10LL * 100000000LL);
    // A status without a height reads as 0 and so falls short of any transfer height from 1 up,
    // instead of passing unnoticed.
    EXPECT_GE(status(restarted).value("height", qint64(0)), sent.value("height", qint64(1)));
}

// Five rounds share one data folder: each starts the devnet, sends transfers and kills it at a
// random moment. The ids the chain acknowledged and the greatest height seen are kept across
// rounds, and a last start checks that none was lost or doubled.
TEST_F(DevnetProcessTest, KilledAtRandomMomentsDuringTransfersKeepsEveryAcceptedOneOnceAndTheSupplyWhole)
{
    const Key a = Key::make();
    const Key b = Key::make();
    std::vector<QString> accepted;
    qint64 highest = 0;
    QString genesis;
    qint64 supply = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        DevnetProcess devnet(folder());
        ASSERT_TRUE(devnet.start({}, 100)) << devnet.errors().toStdString();
        pointClientsAt(devnet);
        const Json s = status(devnet);
        // The default of -1 makes a status without a height fail even in the first round, where
        // highest is still 0.
        ASSERT_GE(s.value("height", qint64(-1)), highest); // the height never goes back
        genesis = QString::fromStdString(s.value("genesis_address", std::string()));
        supply = s.value("genesis_supply_units", qint64(0));
        // Funded once, and enough for all rounds: a round sends at most 1 + 2 + ... + 200 = 20100
        // units, so five need at most 100500 of the 1000000. A refused submission is therefore
        // never due to an empty balance.
        if (round == 0) {
            const Json grant = Json::parse(runTask(relayClient._postJson(QStringLiteral("/devnet/v1/faucet"),
                                                                         Json{{"address", a.address.toStdString()}, {"amount_units", 1000000}}))
                                               ->body.toStdString());
            ASSERT_EQ(grant.value("ok", false), true) << grant.dump();
        }
        // Asked from the chain in every round. The previous kill may have swallowed the answer to
        // a transfer that was taken, so a count kept in the test could be one behind.
        qint64 nonce = runTask(chainClient.fetchNextNonce(a.address));
        bool killed = false;
        // Fires after 50 to 399 ms, while the loop below is running the event loop inside submit,
        // so the kill can land between any two steps of a transfer. The height is read first
        // because nothing can be asked after the kill. The lambda refers to locals of this round
        // and must have run before the round ends.
        QTimer::singleShot(int(QRandomGenerator::global()->bounded(50, 400)), [&] {
            highest = std::max(highest, status(devnet).value("height", qint64(0)));
            devnet.stop(SIGKILL);
            killed = true;
        });
        for (int i = 0; i < 200 && !killed; ++i) {
            const auto txId = submit(devnet, a, b, 1 + i, nonce);
            // The first failure ends the round, normally because the process has gone. The nonce
            // moves on only after an acknowledged transfer, so the next one is always sent with
            // the number that follows it.
            if (!txId)
                break;
            accepted.push_back(*txId);
            ++nonce;
        }
        // The loop may end before the timer fires, for instance after a refusal. Waiting here
        // keeps the timer from touching variables of a finished round, and the next round from
        // opening a folder that is still held.
        processEventsUntil([&] { return killed; }, 5000);
        ASSERT_TRUE(killed);
    }

    EXPECT_FALSE(accepted.empty());
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start({}, 100)) << devnet.errors().toStdString();
    pointClientsAt(devnet);
    // A transfer accepted just before a kill may still be waiting for its block. Without this wait
    // the checks for FINALIZED below could run too early.
    ASSERT_TRUE(waitUntilNothingPending(devnet));
    EXPECT_GE(status(devnet).value("height", qint64(-1)), highest);
    // Up to 1000 transfers can have been accepted over the rounds, so all pages are read. The
    // sender's history is enough, as every transfer leaves from the same address.
    const auto history = wholeTxHistory(chainClient, a.address);
    ASSERT_TRUE(history.has_value());
    std::map<std::string, int> seen;
    for (const Json &row : *history)
        ++seen[row.value("tx_id", std::string())];
    for (const QString &id : accepted) {
        SCOPED_TRACE(id.toStdString());
        // The map gives 0 for an id it has not seen, so a lost transfer shows as 0 and one
        // replayed twice as 2.
        EXPECT_EQ(seen[id.toStdString()], 1);
        const auto settlement = runTask(chainClient.fetchSettlement(id));
        ASSERT_TRUE(settlement.has_value());
        EXPECT_EQ(settlement->value("status", std::string()), "FINALIZED");
    }
    // The grant and the transfers only move units between these three addresses, so their sum must
    // equal the genesis supply. An unreadable recipient balance is counted as 0, not as -1. A
    // transfer applied twice would leave the sum unchanged, which is why the count above is needed
    // too.
    EXPECT_EQ(zarn(genesis) + zarn(a.address) + std::max<qint64>(0, zarn(b.address)), supply);
}

TEST_F(DevnetProcessTest, ABusyPortEndsWithCodeTwoAndADamagedJournalOrAHeldFolderWithCodeThreeChangingNothing)
{
    DevnetProcess first(folder());
    // A grant other than the default shows that the option reaches the faucet, and gives a figure
    // to recognise after the refused starts below.
    ASSERT_TRUE(first.start({QStringLiteral("--faucet-units"), QStringLiteral("4200")})) << first.errors().toStdString();
    pointClientsAt(first);
    const Key a = Key::make();
    registerAccount(QStringLiteral("acc_a"), QStringLiteral("alice"), a);
    EXPECT_EQ(zarn(a.address), 4200);

    {
        // A folder of its own leaves the port as the one thing in conflict. The refusal has to
        // come before a journal is created there.
        DevnetProcess second(m_dir.filePath(QStringLiteral("other")));
        EXPECT_EQ(second.runToExit({QStringLiteral("--port"), QString::number(first.port())}), 2);
        EXPECT_TRUE(second.errors().contains(QStringLiteral(
            "zarn_devnet: cannot listen on 127.0.0.1:%1 (address in use). Stop the program holding it, or use scripts/run --no-devnet.")
                                                 .arg(first.port())));
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("other/journal.log"))));
    }
    {
        // Port 0 rules out a port conflict, so exit code 3 can only be about the folder.
        DevnetProcess sameFolder(folder());
        EXPECT_EQ(sameFolder.runToExit({QStringLiteral("--port"), QStringLiteral("0")}), 3);
        EXPECT_TRUE(sameFolder.errors().contains(QStringLiteral("data folder in use")));
    }
    EXPECT_EQ(status(first).value("ok", false), true); // the first instance is unharmed
    EXPECT_EQ(zarn(a.address), 4200);

    // The kill keeps the records in the journal. After a SIGTERM they would have moved to the
    // snapshot and left nothing to damage.
    first.stop(SIGKILL);
    const QString journal = folder() + QStringLiteral("/journal.log");
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 200);
    // Inside the first record's payload, with more records after it.
    bytes[24] = char(bytes[24] ^ 0x20);
    // Reading left the position at the end, so without the seek the bytes would be appended. The
    // length stays the same and a single bit differs. The file is closed before the digests are
    // taken so that they see the damaged content.
    f.seek(0);
    f.write(bytes);
    f.close();
    const auto before = folderDigests(folder());

    DevnetProcess damaged(folder());
    // The exit code is the same as for a held folder, so the message has to tell them apart by
    // naming the journal and an offset. Comparing the digests catches a repaired or truncated
    // journal as well as files added or removed.
    EXPECT_EQ(damaged.runToExit({QStringLiteral("--port"), QStringLiteral("0")}), 3);
    const QString message = damaged.errors();
    EXPECT_TRUE(message.contains(journal)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("offset"))) << message.toStdString();
    EXPECT_EQ(folderDigests(folder()), before);
}

// The lock is the folder's own: removing its lock file under a running devnet lets no
// second one in.
TEST_F(DevnetProcessTest, AFolderWhoseLockFileWasRemovedIsStillInUse)
{
    DevnetProcess first(folder());
    ASSERT_TRUE(first.start()) << first.errors().toStdString();
    // The removal must succeed, which also proves the file was there. A second process could now
    // create and lock a new file of that name, so a lock resting on the file alone would let it
    // in.
    ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("/devnet.lock")));
    DevnetProcess second(folder());
    EXPECT_EQ(second.runToExit({QStringLiteral("--port"), QStringLiteral("0")}), 3);
    EXPECT_TRUE(second.errors().contains(QStringLiteral("data folder in use")));
    EXPECT_EQ(status(first).value("ok", false), true);
}

TEST_F(DevnetProcessTest, EmailCodesAreReadableAndTheFaucetCommandFundsAnAddress)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    pointClientsAt(devnet);
    const auto sent = runTask(ZarnRpcService::callEmailAuthRpc(devnet.nodeUrl(), QStringLiteral("zarn_startEmailRegistration"),
                                                               Json{{"email", "ali@example.org"}}));
    ASSERT_TRUE(sent.has_value());
    // Asks in capitals for an address registered in small letters, with %40 as the encoded @ sign,
    // so the lookup must not depend on case.
    const Json mail = getJson(devnet.mainUrl() + QStringLiteral("/devnet/v1/mail?email=ALI%40example.org"));
    ASSERT_EQ(mail.value("codes", Json::array()).size(), 1u) << mail.dump();
    const std::string code = mail["codes"][0].value("code", std::string());
    EXPECT_EQ(code.size(), 6u);
    Json confirm{{"email", "ali@example.org"}, {"code", code}};
    // Copies whichever of these fields the first answer held, in either spelling, so that the
    // confirmation refers to the challenge that was just opened.
    for (const char *k : {"session_token", "sessionToken", "challenge_id", "challengeId"})
        if (sent->contains(k))
            confirm[k] = (*sent)[k];
    const auto confirmed = runTask(ZarnRpcService::callEmailAuthRpc(devnet.nodeUrl(), QStringLiteral("zarn_confirmEmailVerification"), confirm));
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_TRUE(confirmed->value("ok", false) || confirmed->value("verified", false)) << confirmed->dump();

    const Key a = Key::make();
    QProcess faucet;
    // The same program acts as a client here, finding the running devnet by its port. The command
    // takes whole coins, so 2.5 becomes 250000000 units, whereas the HTTP faucet counts in units.
    faucet.start(QStringLiteral(ZARN_RUNTIME_DIR "/zarn_devnet"),
                 {QStringLiteral("--port"), QString::number(devnet.port()), QStringLiteral("faucet"), a.address, QStringLiteral("2.5")});
    ASSERT_TRUE(faucet.waitForFinished(15000));
    EXPECT_EQ(faucet.exitCode(), 0) << faucet.readAllStandardError().toStdString();
    EXPECT_EQ(zarn(a.address), 250000000);
    const Json refused = Json::parse(runTask(relayClient._postJson(QStringLiteral("/devnet/v1/faucet"),
                                                                   Json{{"address", "ZARN1-not-an-address"}}))
                                         ->body.toStdString());
    EXPECT_EQ(refused.value("error_code", std::string()), "INVALID_ADDRESS");

    // Requests the services cannot take are refused; the devnet keeps serving.
    struct Hostile {
        const char *name;
        QString path;
        QByteArray body;
    };
    // The bodies of 100000 opening brackets would drive a parser that recurses without a limit out
    // of its stack. The names serve as trace labels when a case fails.
    const std::vector<Hostile> hostile = {
        {"method of the wrong type", QStringLiteral("/rpc"), R"({"jsonrpc":"2.0","id":1,"method":5})"},
        {"nesting past any protocol", QStringLiteral("/rpc"), QByteArray(100000, '[')},
        {"relay body nested deeply", QStringLiteral("/api/v1/account/state"), QByteArray(100000, '[')},
        {"faucet amount as text", QStringLiteral("/devnet/v1/faucet"), R"({"address":"ZARN1aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","amount_units":"5"})"},
        {"faucet of an asset without supply", QStringLiteral("/devnet/v1/faucet"), R"({"address":"ZARN1aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","asset":"BTC","amount_units":5})"},
    };
    for (const auto &h : hostile) {
        SCOPED_TRACE(h.name);
        const HttpResponse r = postRaw(devnet.mainUrl() + h.path, h.body);
        // A crash would show as a transport error, not as a status, so the two are checked apart.
        // Asking for the status after each body ties a devnet that went down to the request that
        // caused it.
        EXPECT_TRUE(r.transportOk());
        EXPECT_GE(r.status, 400);
        EXPECT_EQ(status(devnet).value("ok", false), true);
    }

    // SIGTERM: the state goes into the snapshot and the program ends with 0.
    devnet.stop(SIGTERM);
    // stop() falls back to a kill after 10 seconds, and that would be reported as a crash. A
    // normal exit therefore shows that the program ended by itself.
    EXPECT_EQ(devnet.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(devnet.process().exitCode(), 0);
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/snapshot.log")));
    // With nothing left in the journal, the balance read after the next start has to come from the
    // snapshot.
    EXPECT_EQ(QFileInfo(folder() + QStringLiteral("/journal.log")).size(), 0);
    DevnetProcess again(folder());
    ASSERT_TRUE(again.start()) << again.errors().toStdString();
    pointClientsAt(again);
    EXPECT_EQ(zarn(a.address), 250000000);
}

// The registration as the wizard drives it, through the onboarding controller: the
// relay registers the name, the devnet funds the new address, and the password with
// the code of the authenticator secret shown opens a session.
TEST_F(DevnetProcessTest, TheOnboardingRegistrationGetsTheGrantAndItsSecretSignsIn)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    pointClientsAt(devnet);
    ScopedInMemoryStore store;
    // One SHA-256 over password and salt replaces the vault's key derivation, and the third
    // argument is ignored. The engine and the controller get separate services from this same
    // function, so equal input gives equal keys in both.
    const auto cheapVault = [] {
        return VaultService(SecureKeyValueStore{}, [](const QByteArray &password, const QByteArray &salt, int) {
            return vault_cipher::sha256(password + salt);
        });
    };
    auto totp = std::make_shared<ZarnTotpAuthenticatorEngine>(SecureKeyValueStore{}, cheapVault());
    ZarnOnboardingController onboarding(std::make_shared<ZarnP5RpcEmailVerificationProvider>(), &relayClient, totp, cheapVault());
    const QString name = QStringLiteral("deniz");
    const auto submitted = runTask(onboarding.submitUsernameRegistration(m_password, m_password, name, true));
    ASSERT_TRUE(submitted.ok) << submitted.error.value_or(QString()).toStdString();
    onboarding.proceedToMnemonicConfirmation();
    QMap<int, QString> answers;
    const QStringList words = onboarding.generatedWords().value_or(QStringList());
    // Positions count from 1 and the list from 0, so position 3 is answered with words[2]. A
    // position beyond the list yields an empty word instead of a crash.
    for (int p : onboarding.confirmPositions())
        answers.insert(p, words.value(p - 1));
    const auto confirmed = onboarding.confirmMnemonicAndProceedToAuthenticator(answers);
    ASSERT_TRUE(confirmed.ok) << confirmed.error.value_or(QString()).toStdString();
    const QString secret = confirmed.secretBase32.value_or(QString());
    const QByteArray key = ZarnTotpAuthenticatorEngine::_base32Decode(secret);
    // A view into key, not a copy: key has to stay alive and unchanged until the last code is
    // computed near the end of the test.
    const auto keySpan = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(key.constData()), std::size_t(key.size()));
    const QString code = ZarnTotpAuthenticatorEngine::_hotp(keySpan, ZarnTotpAuthenticatorEngine::timeStep(QDateTime::currentDateTimeUtc()));
    const auto finished = runTask(onboarding.verifyAuthenticatorAndFinalizeRegistration(code));
    ASSERT_TRUE(finished.ok) << finished.error.value_or(QString()).toStdString();

    const auto directory = runTask(relayClient.fetchAddressDirectory());
    ASSERT_TRUE(directory.has_value());
    QString address;
    for (const Json &row : (*directory)["addresses"])
        if (row.value("username", std::string()) == name.toStdString())
            address = QString::fromStdString(row.value("zarnAddress", std::string()));
    ASSERT_FALSE(address.isEmpty()) << directory->dump();
    // The registration names the recovery-phrase address; the grant goes to the address
    // the wallet registers as its own, and to it alone.
    EXPECT_EQ(zarn(address), 0);
    // A key unrelated to the recovery phrase, so the two balances below show which of the
    // addresses was funded.
    const Key wallet = Key::make();
    ASSERT_TRUE(runTask(relayClient.registerWalletAddresses(finished.account->accountId, wallet.address, name, {})).has_value());
    EXPECT_EQ(zarn(wallet.address), kFaucetUnits);
    EXPECT_EQ(zarn(address), 0);

    const auto login = runTask(relayClient.verifyCrossDeviceLogin(m_password, name));
    ASSERT_TRUE(login.ok);
    // Has to hold before going on: the code below is computed from the secret the wizard showed,
    // and the relay can accept it only if it stored the same one.
    ASSERT_EQ(login.totpSecretBase32.value_or(QString()), secret);
    const auto verifier = runTask(relayClient.derivePasswordVerifierForRemoteAccount(m_password, name));
    ASSERT_TRUE(verifier.passwordVerifierB64.has_value());
    // Computed again because the time step may have moved on since the code used for the
    // registration.
    const QString now = ZarnTotpAuthenticatorEngine::_hotp(keySpan, ZarnTotpAuthenticatorEngine::timeStep(QDateTime::currentDateTimeUtc()));
    const auto opened = runTask(relayClient._postJson(QStringLiteral("/api/v1/session/establish"),
                                                      Json{{"accountId", name.toStdString()}, {"deviceId", "dev_linux_00112233445566778899aabb"},
                                                           {"passwordVerifierB64", verifier.passwordVerifierB64->toStdString()},
                                                           {"totpCode", now.toStdString()}}));
    ASSERT_TRUE(opened);
    EXPECT_EQ(Json::parse(opened->body.toStdString(), nullptr, false).value("ok", false), true) << opened->body.toStdString();
}

// No internet: every host but this machine is unreachable.
class OfflineTransport final : public HttpTransport {
public:
    explicit OfflineTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // Compares the text of the host, so only this spelling of the local machine gets through,
        // the one the devnet URLs use; localhost would be refused. The refusal is immediate and
        // sends nothing, so the result does not depend on the network of the machine running the
        // test.
        if (request.url.host() != QLatin1String("127.0.0.1")) {
            HttpResponse refused;
            refused.error = HttpError::NetworkError;
            refused.errorText = QStringLiteral("Host unreachable");
            co_return refused;
        }
        co_return co_await m_inner->send(std::move(request));
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
};

TEST_F(DevnetProcessTest, OfflineTheNetworkStatusShowsTheOwnNodeConnectedAndEveryPublicChainUnreachable)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    // Replaces the transport from SetUp and is dropped again by TearDown. The clients are not
    // pointed at the devnet here, since the controller gets the node's address through its
    // fetcher.
    Platform::setHttp(std::make_shared<OfflineTransport>(std::make_shared<QtHttpTransport>()));
    NetworkStatusController controller;
    const QString node = devnet.nodeUrl();
    // The address is captured by value, so the fetcher does not depend on the devnet object.
    controller.setOwnNodeFetcher([node] { return ZarnRpcService::checkNodeStatus(node); });
    controller.checkNetworks();
    ASSERT_TRUE(processEventsUntil([&] { return !controller.checking(); }, 30000));
    EXPECT_TRUE(NetworkStatusController::isConnected(controller.statuses().value(QStringLiteral("ZARN"))))
        << controller.statuses().value(QStringLiteral("ZARN")).toStdString();
    // Each public chain must show the failure text itself, so a status left empty or still pending
    // does not count as unreachable.
    for (const QString &key : NetworkStatusController::publicKeys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(controller.statuses().value(key), NetworkStatusController::failureText());
    }
}

} // namespace
} // namespace zarn::test
