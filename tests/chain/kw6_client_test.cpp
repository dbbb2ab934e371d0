/*
 * Drives the client that sends transfers to the KW6 chain, against fake chain servers and a fake
 * clock, from endpoint discovery to the settled result. A transfer checks its input, picks a
 * candidate endpoint whose chain identity is accepted, reads balance and next nonce, then
 * prepares, signs, submits and polls for settlement. The tests watch both ends: the JSON result
 * with its error_code, and what the fake server recorded. Candidates and clock are global state,
 * so the fixture sets them up before each test and puts them back afterwards. Reads may move on to
 * another candidate, while a submit that may have arrived must not be repeated.
 */
#include <gtest/gtest.h>

#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/endpoints/mtls_security_adapter.h"
#include "devnet/services/fake_authoritative_chain.h"
#include "fakes/fake_clock.h"
#include "platform/platform.h"
#include "support/async.h"
#include "support/hostile_json.h"

#include "wallet/keys/address_engine.h"
#include "wallet/keys/ed25519.h"

#include <memory>
#include <span>

using namespace zarn;
using namespace zarn::test;
using Json = ZarnKw6BlockchainRpcClient::Json;

namespace {

QByteArray testSeed() { return QByteArray(32, '\x07'); }

// The span length is fixed at 32, so the seed must hold at least that many bytes.
QString publicKeyHex(const QByteArray &seed)
{
    const auto pub = ZarnEd25519::publicKeyFromSeed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(seed.constData()), 32));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(pub.data()), int(pub.size())).toHex());
}

// The chain books a transfer only from the address its signing key derives to.
const QString kSender = ZarnAddressEngine::addressFromPublicKeyHex(publicKeyHex(testSeed()));
const QString kRecipient = QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'));

class Kw6ClientTest : public ::testing::Test {
protected:
    // The configuration is one global object that tests overwrite, so it is copied here before
    // anything changes it. The clock has to be in place before a client starts waiting, since its
    // pauses run on the platform's clock.
    void SetUp() override
    {
        m_savedConfig = Kw6Config::current();
        clock = std::make_shared<FakeClock>();
        // With auto-advance the client's pauses end without the test moving the clock, yet they
        // are still written to the sleep log, where tests can count them.
        clock->setAutoAdvance(true);
        Platform::setClock(clock);
    }
    void TearDown() override
    {
        Kw6Config::current() = m_savedConfig;
        Platform::reset();
    }

    // Leaves nothing but the given addresses in the list: the other four fields are cleared so
    // that no configured default joins them. The order matters, as the first is preferred over the
    // second.
    void useCandidates(const QString &first, const QString &second = {})
    {
        auto &c = Kw6Config::current();
        c.loopbackPrimary = first;
        c.loopbackSecondary = second;
        c.httpsUrl.clear();
        c.tunnelEndpoint.clear();
        c.extraUrl1.clear();
        c.extraUrl2.clear();
    }

    static void fund(FakeAuthoritativeChain &chain, qint64 amount) { chain.balances[kSender.toLower()][QStringLiteral("ZARN")] = amount; }

    Json transfer(ZarnKw6BlockchainRpcClient &client, qint64 amount, const QString &recipient = kRecipient)
    {
        return runTask(client.executeAuthorizedDemoBlockchainTransfer(amount, testSeed(), publicKeyHex(testSeed()), recipient,
                                                                      QStringLiteral("acc_1"), kSender));
    }

    std::shared_ptr<FakeClock> clock;
    // Clients receive a pointer to this gate, so it lives in the fixture and outlasts the clients
    // created inside a test body.
    ZarnMtlsSecurityAdapter gate;

private:
    Kw6Config m_savedConfig;
};

} // namespace

TEST_F(Kw6ClientTest, EndToEndTransferIsSignedSettledAndVerified)
{
    FakeAuthoritativeChain chain;
    useCandidates(chain.baseUrl().toString());
    fund(chain, 1000);
    ZarnKw6BlockchainRpcClient client(&gate);

    const Json result = transfer(client, 250);
    EXPECT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["status"], "FINALIZED");
    EXPECT_EQ(result["explorerMatched"], true);
    EXPECT_EQ(result["finalityProofVerified"], true);
    // 1000 units were funded and 250 sent, so 750 remain with the sender, which also shows that no
    // fee was taken.
    EXPECT_EQ(result["senderZarnAtomic"], 750);
    EXPECT_EQ(result["recipientZarnAtomic"], 250);
    EXPECT_FALSE(result["txId"].get<std::string>().empty());
    EXPECT_EQ(result["explorerDetailPath"], "/v1/rpc/explorer/search?tx_id=" + result["txId"].get<std::string>());
    ASSERT_EQ(chain.preparedBodies().size(), 1u);
    // The prepared body is compared as text, so the order of its members counts too, not just
    // their values.
    const std::string expected = "{\"tx_type\":\"ZARN_TRANSFER\",\"sender\":\"" + kSender.toStdString()
        + "\",\"nonce\":1,\"payload\":{\"asset\":\"ZARN\",\"recipient\":\"" + kRecipient.toStdString()
        + "\",\"amount\":250,\"network\":\"ZARN_L1\",\"sender_account_id\":\"acc_1\"}}";
    EXPECT_EQ(chain.preparedBodies()[0].dump(), expected);
    EXPECT_EQ(chain.submitsBooked(), 1);
    EXPECT_EQ(chain.balanceOf(kRecipient), 250);
    EXPECT_TRUE(client.inFlightTransferKeys().isEmpty());
    EXPECT_EQ(clock->sleepLog(), (std::vector<qint64>{350})); // one pending settlement read, then final

    // A second transfer takes the next nonce from the history.
    EXPECT_EQ(transfer(client, 100)["ok"], true);
    EXPECT_EQ(chain.preparedBodies().back()["nonce"], 2);
}

TEST_F(Kw6ClientTest, NonceRefusalsRetryWithNextNonceAndThenGiveUp)
{
    FakeAuthoritativeChain chain;
    useCandidates(chain.baseUrl().toString());
    fund(chain, 1000);
    ZarnKw6BlockchainRpcClient client(&gate);

    // Two refusals use up nonces 1 and 2, and the third attempt goes through with 3.
    chain.nonceRefusals = 2;
    EXPECT_EQ(transfer(client, 10)["ok"], true);
    std::vector<qint64> nonces;
    for (const auto &b : chain.preparedBodies())
        nonces.push_back(b["nonce"].get<qint64>());
    EXPECT_EQ(nonces, (std::vector<qint64>{1, 2, 3}));

    // With a third refusal the client runs out of attempts. The booked count stays at 1, from the
    // transfer above, so none of the refused attempts was booked.
    chain.nonceRefusals = 3;
    EXPECT_EQ(transfer(client, 10)["error_code"], "TX_SUBMIT_NONCE_EXHAUSTED");
    EXPECT_EQ(chain.submitsBooked(), 1);
}

TEST_F(Kw6ClientTest, DroppedSubmitIsAmbiguousAndNeverSentToAnotherCandidate)
{
    FakeAuthoritativeChain first;
    FakeAuthoritativeChain second;
    useCandidates(first.baseUrl().toString(), second.baseUrl().toString());
    fund(first, 1000);
    // The second chain is funded as well, so a lack of balance cannot be what keeps the transfer
    // away from it.
    fund(second, 1000);
    ZarnKw6BlockchainRpcClient client(&gate);

    // The connection is dropped after the submit has been received. The client cannot tell whether
    // the transfer was booked, and sending it again, here or elsewhere, could pay twice.
    first.injectFault({FakeFault::DropAfterRequest, {}, 0, {}, QStringLiteral("/v1/rpc/tx/submit")});
    const Json result = transfer(client, 10);
    EXPECT_EQ(result["error_code"], "TX_SUBMIT_AMBIGUOUS_NETWORK_DROP_NO_DOUBLE_SPEND") << result.dump();
    EXPECT_EQ(result["submittedNonce"], 1);
    EXPECT_EQ(first.requestsTo(QStringLiteral("/v1/rpc/tx/submit")).size() + second.requestsTo(QStringLiteral("/v1/rpc/tx/submit")).size(), 1u);
    EXPECT_TRUE(second.requestsTo(QStringLiteral("/v1/rpc/tx/prepare")).empty());
    // An unclear outcome must still release the key, or the same transfer would be refused as a
    // duplicate from then on.
    EXPECT_TRUE(client.inFlightTransferKeys().isEmpty());

    // A server error on the submit is just as ambiguous: no fail-over, no new nonce.
    first.route("POST", QStringLiteral("/v1/rpc/tx/submit"), [](const RecordedRequest &) { return FakeResponse::text("boom", 500); });
    EXPECT_EQ(transfer(client, 11)["error_code"], "TX_SUBMIT_AMBIGUOUS_NETWORK_DROP_NO_DOUBLE_SPEND");
    EXPECT_TRUE(second.requestsTo(QStringLiteral("/v1/rpc/tx/submit")).empty());
}

TEST_F(Kw6ClientTest, RefusalsBeforeSigning)
{
    FakeAuthoritativeChain chain;
    useCandidates(chain.baseUrl().toString());
    fund(chain, 100);
    ZarnKw6BlockchainRpcClient client(&gate);

    // Amounts below 1 are refused on the input alone, before discovery, which is why the chain has
    // seen no request at all.
    for (qint64 bad : {qint64(0), qint64(-5)}) {
        EXPECT_EQ(transfer(client, bad)["error_code"], "INVALID_AMOUNT_ATOMIC");
    }
    EXPECT_TRUE(chain.requests().empty());

    // One unit more than the balance of 100. The result reports the balance in whole coins: 100 /
    // 100,000,000 = 0.000001.
    const Json poor = transfer(client, 101);
    EXPECT_EQ(poor["error_code"], "INSUFFICIENT_ONCHAIN_BALANCE");
    EXPECT_DOUBLE_EQ(poor["onChainZarnBalance"].get<double>(), 0.000001);
    // This amount still fits a signed 64-bit integer but exceeds the client's own limit. The
    // balance is far too small as well, so the code shows that the limit takes precedence over the
    // balance.
    EXPECT_EQ(transfer(client, 9'000'000'000'000'000'001LL)["error_code"], "INVALID_OR_OVERFLOW_ATOMIC_AMOUNT");
    EXPECT_EQ(transfer(client, 5, kSender)["error_code"], "SELF_TRANSFER_FORBIDDEN");
    EXPECT_EQ(transfer(client, 5, QStringLiteral("nobody"))["error_code"], "RECIPIENT_NOT_RECEIVABLE_ON_AUTHORITATIVE_CHAIN");
    EXPECT_TRUE(chain.preparedBodies().empty());

    chain.mainnetStatus = QStringLiteral("OPEN");
    // Forgets the endpoint used by the earlier transfers, so the next one has to choose again and
    // meets the changed identity.
    client.resetPreferredEndpoint();
    EXPECT_EQ(transfer(client, 5)["error_code"], "MAINNET_BLOCKED");
    // The mainnet status is put back first, so that the genesis hash is the one thing wrong.
    chain.mainnetStatus = QStringLiteral("BLOCKED");
    chain.genesisHash = QString(64, QLatin1Char('0'));
    EXPECT_EQ(transfer(client, 5)["error_code"], "GENESIS_MISMATCH_FORBIDDEN");
    EXPECT_TRUE(chain.preparedBodies().empty());
}

TEST_F(Kw6ClientTest, HandshakeIdentityGate)
{
    struct Case {
        const char *chainId;
        const char *mainnet;
        bool wrongGenesis;
        const char *expected;
    };
    // An empty expected code means the identity is accepted. The first row shows that blanks and
    // letter case in the chain id do not count. A mainnet id is refused as mainnet even though the
    // status field says BLOCKED, and an OPEN status is refused even under the right lab id.
    const std::vector<Case> cases = {
        {"  ZARN-TESTNET-LAB-1 ", "BLOCKED", false, ""},
        {"zarn-mainnet-v1", "BLOCKED", false, "MAINNET_BLOCKED"},
        {"zarn-testnet-lab-1", "OPEN", false, "MAINNET_BLOCKED"},
        {"zarn-testnet-lab-2", "BLOCKED", false, "WRONG_CHAIN_ID_REJECTED"},
        {"zarn-testnet-lab-1", "BLOCKED", true, "GENESIS_MISMATCH_FORBIDDEN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chainId);
        Json doc;
        doc["chain_id"] = c.chainId;
        doc["mainnet_status"] = c.mainnet;
        // The right hash is passed in upper case, so accepting it needs a comparison that ignores
        // case.
        doc["genesis_hash"] = c.wrongGenesis ? std::string(64, 'f') : Kw6Config::current().pinnedGenesis.toUpper().toStdString();
        const auto [ok, code] = ZarnKw6BlockchainRpcClient::validateAuthoritativeIdentity(doc);
        EXPECT_EQ(code, QString::fromLatin1(c.expected));
        EXPECT_EQ(ok, QString::fromLatin1(c.expected).isEmpty());
    }

    // The handshake of a single candidate reports the gate's code and the pinned genesis.
    FakeAuthoritativeChain chain;
    useCandidates(chain.baseUrl().toString());
    ZarnKw6BlockchainRpcClient client(&gate);
    chain.genesisHash = QString(64, QLatin1Char('1'));
    Json refused = runTask(client.fetchAuthoritativeHandshake());
    EXPECT_EQ(refused["error_code"], "GENESIS_MISMATCH_FORBIDDEN");
    EXPECT_EQ(refused["expected_genesis_hash"], Kw6Config::current().pinnedGenesis.toStdString());

    chain.genesisHash = Kw6Config::current().pinnedGenesis;
    // Even with the handshake document switched off, the call has to succeed and name the
    // authority and the endpoint it used.
    chain.serveHandshake = false;
    const Json ok = runTask(client.fetchAuthoritativeHandshake());
    EXPECT_EQ(ok["ok"], true);
    EXPECT_EQ(ok["single_financial_authority"], "KW6_CANONICAL_LEDGER");
    EXPECT_EQ(ok["endpoint"], chain.baseUrl().toString().toStdString());
}

TEST_F(Kw6ClientTest, DiscoveryPrefersListOrderOverSpeed)
{
    FakeAuthoritativeChain slow;
    FakeAuthoritativeChain fast;
    useCandidates(slow.baseUrl().toString(), fast.baseUrl().toString());
    ZarnKw6BlockchainRpcClient client(&gate);

    // The first candidate answers its status 300 ms late while the second has no such delay, and
    // the first still has to win.
    slow.injectFault({FakeFault::DelayHead, std::chrono::milliseconds(300), 0, {}, QStringLiteral("/v1/rpc/connection/status")});
    EXPECT_EQ(runTask(client.discoverActiveEndpoint()), slow.baseUrl().toString());

    // A wrong genesis hash rules out the first candidate, so the order falls through to the
    // second. Once that one shows a foreign chain id there is no candidate left: the result is
    // empty and the endpoint remembered from the previous round is cleared too.
    slow.genesisHash = QString(64, QLatin1Char('2'));
    EXPECT_EQ(runTask(client.discoverActiveEndpoint()), fast.baseUrl().toString());

    fast.chainId = QStringLiteral("other");
    EXPECT_FALSE(runTask(client.discoverActiveEndpoint()).has_value());
    EXPECT_FALSE(client.rememberedEndpoint().has_value());
}

TEST_F(Kw6ClientTest, AcceptedAnswerRuleAndForgettingTheRememberedEndpoint)
{
    FakeAuthoritativeChain first;
    FakeAuthoritativeChain second;
    useCandidates(first.baseUrl().toString(), second.baseUrl().toString());
    ZarnKw6BlockchainRpcClient client(&gate);
    ASSERT_EQ(runTask(client.discoverActiveEndpoint()), first.baseUrl().toString());

    // A 201 counts even without a body, a 409 only when the body carries the protocol marker, and
    // a 500 not even then.
    EXPECT_TRUE(ZarnKw6BlockchainRpcClient::_isValidKw6Response(201, {}));
    EXPECT_TRUE(ZarnKw6BlockchainRpcClient::_isValidKw6Response(409, "{\"p\":\"ZARN-RPC/1.0\"}"));
    EXPECT_FALSE(ZarnKw6BlockchainRpcClient::_isValidKw6Response(409, "{}"));
    EXPECT_FALSE(ZarnKw6BlockchainRpcClient::_isValidKw6Response(500, "ZARN-RPC/1.0"));

    // A 409 without the marker is not an answer: the remembered endpoint is dropped and
    // the next candidate answers.
    first.route("GET", QStringLiteral("/v1/rpc/pow-pos/manager-contract"), [](const RecordedRequest &) { return FakeResponse::text("{}", 409); });
    const auto doc = runTask(client.fetchPowPosManagerContract());
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(client.rememberedEndpoint(), second.baseUrl().toString());
    EXPECT_EQ(first.requestsTo(QStringLiteral("/v1/rpc/pow-pos/manager-contract")).size(), 1u);

    // Every candidate refusing with a plain status: one pass, no pause.
    second.route("GET", QStringLiteral("/v1/rpc/pow-pos/manager-contract"), [](const RecordedRequest &) { return FakeResponse::text("x", 500); });
    const std::size_t sleepsBefore = clock->sleepLog().size();
    EXPECT_FALSE(runTask(client.fetchPowPosManagerContract()).has_value());
    EXPECT_EQ(clock->sleepLog().size(), sleepsBefore);
    // Two requests in total: the answer to the first fetch and the refusal in the second, with no
    // retry.
    EXPECT_EQ(second.requestsTo(QStringLiteral("/v1/rpc/pow-pos/manager-contract")).size(), 2u);
}

TEST_F(Kw6ClientTest, BalanceHistoryAndLegacyReads)
{
    FakeAuthoritativeChain chain;
    useCandidates(chain.baseUrl().toString());
    ZarnKw6BlockchainRpcClient client(&gate);

    chain.route("GET", QStringLiteral("/v1/rpc/wallet/balance"), [&](const RecordedRequest &) {
        Json j;
        j["chain_id"] = "zarn-testnet-lab-1";
        j["genesis_hash"] = chain.genesisHash.toStdString();
        // The document names two ZARN balances that disagree. The unified_assets value wins, so
        // the result is 2 units, or 2 / 100,000,000 = 0.00000002 coins. The USDT figure 12.9 is
        // cut to 12, not rounded up, and the BTC entry, a bare number instead of an object, must
        // not upset the reading.
        j["available"] = {{"zarn", 150000000}, {"usdt", 12.9}};
        j["unified_assets"] = {{"ZARN", {{"available", 2}}}, {"BTC", 5}};
        return FakeResponse::orderedJson(j);
    });
    const auto balance = runTask(client.fetchAuthoritativeBalance(QStringLiteral("  ") + kSender));
    ASSERT_TRUE(balance.has_value());
    EXPECT_EQ((*balance)["zarnAtomic"], 2);
    EXPECT_DOUBLE_EQ((*balance)["zarn"].get<double>(), 0.00000002);
    EXPECT_EQ((*balance)["usdtAtomic"], 12);
    EXPECT_EQ((*balance)["address"], kSender.toStdString());
    EXPECT_EQ(chain.requestsTo(QStringLiteral("/v1/rpc/wallet/balance"))[0].query.queryItemValue(QStringLiteral("address")), kSender);

    const std::size_t before = chain.requests().size();
    EXPECT_FALSE(runTask(client.fetchAuthoritativeBalance(QStringLiteral("   "))).has_value());
    EXPECT_FALSE(runTask(client.fetchTxHistory(QString())).has_value());
    EXPECT_EQ(chain.requests().size(), before);

    chain.route("GET", QStringLiteral("/v1/rpc/tx-history/") + kSender, [&](const RecordedRequest &) {
        Json j;
        j["chain_id"] = "zarn-testnet-lab-1";
        j["genesis_hash"] = chain.genesisHash.toStdString();
        // The document names no next nonce, so the client counts. Three entries are outgoing,
        // whatever their letter case, which gives 3 + 1 = 4. The incoming entry, the null
        // direction and the bare 7 are skipped rather than treated as errors.
        j["transactions"] = Json::array({{{"direction", "outgoing"}}, {{"direction", "OUTGOING"}}, {{"direction", "Outgoing"}},
                                         {{"direction", "INCOMING"}}, {{"direction", nullptr}}, 7});
        return FakeResponse::orderedJson(j);
    });
    EXPECT_EQ(runTask(client.fetchNextNonce(kSender)), 4);
    EXPECT_EQ(runTask(client.fetchNextNonce(kRecipient)), 1);

    // The combined legacy document without identity fields is not trusted: fall back.
    QStringList legacy = {kSender.toUpper(), QString::fromLatin1(kZeroOwnChainAddress), QStringLiteral(" "), kRecipient, kRecipient};
    chain.route("GET", QStringLiteral("/v1/rpc/wallet/balance-with-legacy"), [](const RecordedRequest &) {
        return FakeResponse::json({{"ok", true}, {"activeBalance", nullptr}, {"legacyBalances", nlohmann::json::array()}});
    });
    const Json combined = runTask(client.fetchWalletBalanceWithLegacy(kSender, legacy));
    const auto sent = chain.requestsTo(QStringLiteral("/v1/rpc/wallet/balance-with-legacy"));
    ASSERT_EQ(sent.size(), 1u);
    // Of the five addresses only the recipient remains: the active address in upper case, the zero
    // address constant, the blank and the repeat are all dropped before the query is built.
    EXPECT_EQ(sent[0].query.queryItemValue(QStringLiteral("legacy_addresses")), kRecipient);
    EXPECT_EQ(combined["activeAddress"], kSender.toStdString());
    EXPECT_EQ(combined["ok"], true);                  // the active balance was read
    ASSERT_EQ(combined["legacyBalances"].size(), 1u); // the fixed balance document holds 2 units
    EXPECT_EQ(combined["legacyBalances"][0]["address"], kRecipient.toStdString());
    EXPECT_EQ(combined["legacyBalances"][0]["spendable"], false);
}

// A chain that hands out its history a page at a time without naming the next nonce:
// the client counts every outgoing entry, and a server whose pages never end gives up
// instead of looping.
TEST_F(Kw6ClientTest, TheNextNonceCountsTheOutgoingEntriesOfEveryPageOfTheHistory)
{
    auto ledger = std::make_shared<DevnetLedger>();
    ledger->mint(kSender, QStringLiteral("ZARN"), 1'000'000, QStringLiteral("genesis"));
    constexpr int kOutgoing = 1203;
    constexpr int kIncoming = 400;
    for (int i = 0; i < kOutgoing; ++i)
        ASSERT_TRUE(ledger->book(kSender, kRecipient, QStringLiteral("ZARN"), 10, 0, QStringLiteral("transfer"), QStringLiteral("out_%1").arg(i), i).ok);
    // These come second: the recipient pays them out of the 12,030 units it received above, and
    // being newer they fill the front of the history.
    for (int i = 0; i < kIncoming; ++i)
        ASSERT_TRUE(ledger->book(kRecipient, kSender, QStringLiteral("ZARN"), 1, 0, QStringLiteral("transfer"), QStringLiteral("in_%1").arg(i), i).ok);
    FakeAuthoritativeChain chain;
    chain.useLedger(ledger);
    chain.serveNextNonce = false;
    useCandidates(chain.baseUrl().toString());
    ZarnKw6BlockchainRpcClient client(&gate);

    EXPECT_EQ(runTask(client.fetchNextNonce(kSender)), kOutgoing + 1);
    EXPECT_EQ(runTask(client.fetchNextNonce(kRecipient)), kIncoming + 1);
    const auto pages = chain.requestsTo(QStringLiteral("/v1/rpc/tx-history/") + kSender);
    // 1 + 1203 + 400 entries in pages of 500, each after the last one's cursor.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_FALSE(pages[0].query.hasQueryItem(QStringLiteral("cursor")));
    for (const RecordedRequest &page : pages)
        EXPECT_EQ(page.query.queryItemValue(QStringLiteral("limit")), QString::number(ZarnKw6BlockchainRpcClient::kTxHistoryPageLimit));
    // Newest entries come first, so page one holds the 400 incoming ones and 100 outgoing ones,
    // out_1202 down to out_1103. The id of the last entry is the cursor for page two.
    EXPECT_EQ(pages[1].query.queryItemValue(QStringLiteral("cursor")), QStringLiteral("out_1103"));

    // A cursor that comes round again, or one that is no text: the history counts as unread.
    for (const Json &next : {Json("same"), Json(7)}) {
        SCOPED_TRACE(next.dump());
        FakeAuthoritativeChain looping;
        looping.route("GET", QStringLiteral("/v1/rpc/tx-history/") + kSender, [&](const RecordedRequest &) {
            Json j;
            j["chain_id"] = "zarn-testnet-lab-1";
            j["genesis_hash"] = looping.genesisHash.toStdString();
            j["transactions"] = Json::array({{{"direction", "OUTGOING"}}});
            j["next_cursor"] = next;
            return FakeResponse::orderedJson(j);
        });
        useCandidates(looping.baseUrl().toString());
        ZarnKw6BlockchainRpcClient fresh(&gate);
        // One outgoing entry was served, which would make 2. The result 1 shows that an unfinished
        // history is discarded as a whole, not counted in part.
        EXPECT_EQ(runTask(fresh.fetchNextNonce(kSender)), 1);
        EXPECT_LE(looping.requestsTo(QStringLiteral("/v1/rpc/tx-history/") + kSender).size(), 2u);
    }
}

// A send reads its nonce from one history request whatever the history's size (here
// more entries than the largest page), and past the 100 entries a page without a limit
// holds, the nonce it takes is still accepted.
TEST_F(Kw6ClientTest, EverySendTakesItsNonceFromOneHistoryRequestPastAHundredSends)
{
    auto ledger = std::make_shared<DevnetLedger>();
    const QString genesis = QStringLiteral("ZARN1") + QString(40, QLatin1Char('c'));
    ledger->mint(genesis, QStringLiteral("ZARN"), 1'000'000, QStringLiteral("genesis"));
    constexpr int kIncoming = 600;
    for (int i = 0; i < kIncoming; ++i)
        ASSERT_TRUE(ledger->book(genesis, kSender, QStringLiteral("ZARN"), 100, 0, QStringLiteral("faucet"), QStringLiteral("in_%1").arg(i), i).ok);
    FakeAuthoritativeChain chain;
    chain.useLedger(ledger);
    useCandidates(chain.baseUrl().toString());
    ZarnKw6BlockchainRpcClient client(&gate);
    const QString historyPath = QStringLiteral("/v1/rpc/tx-history/") + kSender;
    constexpr int kSends = 105;
    for (int i = 1; i <= kSends; ++i) {
        SCOPED_TRACE(i);
        const std::size_t pagesBefore = chain.requestsTo(historyPath).size();
        const std::size_t preparesBefore = chain.preparedBodies().size();
        transfer(client, 1); // pending until a block seals it
        EXPECT_EQ(chain.requestsTo(historyPath).size(), pagesBefore + 1);
        // The first prepare carried the right nonce: nothing was refused and retried.
        ASSERT_EQ(chain.preparedBodies().size(), preparesBefore + 1);
        // The loop starts at 1, so the default 0 makes a body without a nonce fail here.
        EXPECT_EQ(chain.preparedBodies().back().value("nonce", qint64(0)), i);
        ASSERT_EQ(chain.submitsBooked(), i);
    }
    EXPECT_EQ(ledger->outgoingCount(kSender), kSends);
    // A client that counts the entries of a page without a limit sees 100 of them.
    const auto unlimited = runTask(client.fetchTxHistory(kSender));
    ASSERT_TRUE(unlimited.has_value());
    EXPECT_EQ((*unlimited)["transactions"].size(), FakeAuthoritativeChain::kHistoryPageDefault);
    // The page stops at 100 entries while next_nonce says 105 + 1 = 106, so the right number has
    // to come from that field and not from counting this page.
    EXPECT_EQ(unlimited->value("next_nonce", qint64(0)), kSends + 1);
}

TEST_F(Kw6ClientTest, PendingSettlementAndWeakEvidence)
{
    FakeAuthoritativeChain chain;
    useCandidates(chain.baseUrl().toString());
    fund(chain, 1000);
    ZarnKw6BlockchainRpcClient client(&gate);

    // More pending reads than the client is willing to make: it stops after seven and reports the
    // transfer as pending, not as ok.
    chain.pendingReadsPerTransfer = 100;
    const Json pending = transfer(client, 1);
    EXPECT_EQ(pending["ok"], false);
    EXPECT_EQ(pending["status"], "PENDING_MEMPOOL");
    EXPECT_EQ(chain.requestsTo(QStringLiteral("/v1/rpc/transfer/settlement")).size(), 7u);

    chain.pendingReadsPerTransfer = 0;
    // An explorer receipt that says REVERTED outweighs the settlement and turns the result to not
    // ok.
    chain.explorerReceiptStatus = QStringLiteral("REVERTED");
    const Json unmatched = transfer(client, 2);
    EXPECT_EQ(unmatched["ok"], false);
    EXPECT_EQ(unmatched["explorerMatched"], false);

    chain.explorerReceiptStatus = QStringLiteral("EXECUTED");
    // A missing finality proof weighs less: the transfer still counts as ok, and the
    // finalityProofVerified flag tells the difference.
    chain.serveFinality = false;
    const Json noProof = transfer(client, 3);
    EXPECT_EQ(noProof["ok"], true);
    EXPECT_EQ(noProof["finalityProofVerified"], false);

    // A settlement document that is not an object after the submit does not escape.
    chain.route("GET", QStringLiteral("/v1/rpc/transfer/settlement"), [](const RecordedRequest &) { return FakeResponse::text("[1]"); });
    const Json odd = transfer(client, 4);
    EXPECT_EQ(odd["status"], "UNKNOWN");
    // The id is kept even though the settlement could not be read, so the submitted transfer can
    // still be traced.
    EXPECT_FALSE(odd["txId"].get<std::string>().empty());
}

TEST_F(Kw6ClientTest, SameTransferTwiceAtOnceIsRefusedUntilTheFirstEnds)
{
    FakeAuthoritativeChain chain;
    useCandidates(chain.baseUrl().toString());
    fund(chain, 1000);
    ZarnKw6BlockchainRpcClient client(&gate);

    // Hold the first transfer in its settlement pause.
    clock->setAutoAdvance(false);
    auto first = client.executeAuthorizedDemoBlockchainTransfer(5, testSeed(), publicKeyHex(testSeed()), kRecipient, QStringLiteral("acc_1"), kSender);
    // Waiting for one sleeper makes sure the first transfer has been submitted and has reached its
    // pause. Without auto-advance it stays there until the test moves the clock, which leaves time
    // to start the second.
    ASSERT_TRUE(processEventsUntil([&] { return clock->sleeperCount() == 1; }));
    EXPECT_EQ(client.inFlightTransferKeys().size(), 1);
    // The recipient in upper case still counts as the same transfer, so the in-flight key must
    // ignore letter case.
    const Json second = transfer(client, 5, kRecipient.toUpper());
    EXPECT_EQ(second["error_code"], "DUPLICATE_TRANSFER_IN_FLIGHT");
    // The settlement pause lasts 350 ms, so this wakes the first transfer.
    clock->advance(std::chrono::milliseconds(350));
    EXPECT_EQ(runTask(std::move(first))["ok"], true);
    EXPECT_TRUE(client.inFlightTransferKeys().isEmpty());
    // Auto-advance has to be back on, or the last transfer would wait at its pause for good. It
    // repeats the amount and recipient of the first and is accepted because the key was released.
    clock->setAutoAdvance(true);
    EXPECT_EQ(transfer(client, 5)["ok"], true);
}

TEST_F(Kw6ClientTest, DeeplyNestedDocumentsAreDecodingErrors)
{
    FakeAuthoritativeChain chain;
    useCandidates(chain.baseUrl().toString());
    ZarnKw6BlockchainRpcClient client(&gate);
    const QByteArray deep = deepJsonMember("chain_id");
    chain.route("GET", QStringLiteral("/v1/rpc/connection/status"),
                [deep](const RecordedRequest &) { return FakeResponse::text(deep, 200, "application/json"); });
    // Discovery treats the undecodable answer as a candidate that failed and returns empty, while
    // the handshake call passes the error on as an exception.
    EXPECT_FALSE(runTask(client.discoverActiveEndpoint()).has_value());
    EXPECT_THROW(runTask(client.fetchAuthoritativeHandshake()), Kw6DecodingException);
}
