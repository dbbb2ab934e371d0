/*
 * Runs the calls of ZarnRpcService against the fake node of NodeFixture and checks both what the
 * caller gets back and what was sent. A test sets up the node's chain id, height, tokens or
 * faults, drives a coroutine to its end with runNodeTask, then compares the result and the
 * recorded request bodies. The service keeps state between calls, so tests that switch chain or
 * endpoint midway reset it first. Where no usable node answers, status and history calls fall back
 * to local data, while token creation throws.
 */
#include "chain/node_test_support.h"

#include "chain/node/local_ledger_engine.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"

using namespace zarn;
using namespace zarn::test;
using Json = nlohmann::ordered_json;

namespace {

class NodeCalls : public NodeFixture {
protected:
    // The spaces around symbol and name and the lower-case symbol are there so that the creation
    // test can see them normalised to "ZRT1" and "Zarn Test Token". A new value is built per call,
    // so a test can spoil one field without affecting the next case.
    ZarnRpcService::TokenCreation creation()
    {
        ZarnRpcService::TokenCreation c;
        c.symbol = QStringLiteral("  zrt1 ");
        c.name = QStringLiteral(" Zarn Test Token ");
        c.decimals = 6;
        c.initialSupplyUnits = 1'000'000;
        c.creatorAddress = kFounder1;
        c.endpoint = node.endpoint();
        return c;
    }
    // Folds the outcome into one string whose prefix names the exception type, so an error with
    // the right text but the wrong class still fails the comparison. Exceptions of other types are
    // not caught here and reach the test itself.
    QString creationError(ZarnRpcService::TokenCreation c)
    {
        try {
            runNodeTask(ZarnRpcService::submitTokenCreationViaRpc(std::move(c)));
        } catch (const NodeStateError &e) {
            return QStringLiteral("state:") + e.text();
        } catch (const NodeFormatError &e) {
            return QStringLiteral("format:") + e.text();
        }
        return QStringLiteral("<ok>");
    }
};

} // namespace

TEST_F(NodeCalls, NodeStatusTextByOutcome)
{
    node.height = 321;
    EXPECT_EQ(runNodeTask(ZarnRpcService::checkNodeStatus(node.endpoint())),
              QString::fromUtf8("Bağlandı (Doğrulanmış Testnet zarn-testnet-lab-1) · Blok: 321 · Genesis: %1...")
                  .arg(ZarnRpcService::pinnedGenesisHash().left(12)));

    // State is shared between calls, so an answer kept from the first check could otherwise hide
    // the new chain id.
    ZarnRpcService::resetSharedStateForTests();
    node.chainId = "zarn-mainnet-v1";
    EXPECT_EQ(runNodeTask(ZarnRpcService::checkNodeStatus(node.endpoint())),
              QStringLiteral("Engellendi (WRONG_NETWORK_BLOCKED:MAINNET_FORBIDDEN:zarn-mainnet-v1)"));

    // No node answers: the reference ledger's height.
    ZarnRpcService::resetSharedStateForTests();
    // Two ways to end up without a usable height: an https host that is refused for lack of pins,
    // and a node whose height is not a number. The chain id is set back to the testnet because a
    // foreign chain is reported as blocked rather than replaced by the ledger.
    for (const QString &endpoint : {QStringLiteral("https://node.zarn-testnet.internal/rpc"), node.endpoint()}) {
        node.chainId = "zarn-testnet-lab-1";
        node.height = "not a number";
        EXPECT_EQ(runNodeTask(ZarnRpcService::checkNodeStatus(endpoint)),
                  QString::fromUtf8("Aktif (Yerleşik deneme defteri) · Blok: 1"));
    }
}

TEST_F(NodeCalls, TokenCreationChecksInputBeforeAnyCall)
{
    struct Case {
        const char *name;
        std::function<void(ZarnRpcService::TokenCreation &)> edit;
        QString error;
    };
    // Each case spoils one field of a valid request. The symbol " a " has three characters but one
    // after trimming, and the blank name is empty after trimming, so lengths must be checked on
    // the trimmed text. Decimals are tried on both sides of the range, at -1 and 19.
    const std::vector<Case> cases = {
        {"symbol too short", [](auto &c) { c.symbol = QStringLiteral(" a "); }, QStringLiteral("format:INVALID_TOKEN_SYMBOL")},
        {"symbol with a dash", [](auto &c) { c.symbol = QStringLiteral("ZR-T"); }, QStringLiteral("format:INVALID_TOKEN_SYMBOL")},
        {"name of 65 characters", [](auto &c) { c.name = QString(65, QLatin1Char('n')); }, QStringLiteral("format:INVALID_TOKEN_NAME")},
        {"blank name", [](auto &c) { c.name = QStringLiteral("   "); }, QStringLiteral("format:INVALID_TOKEN_NAME")},
        {"19 decimals", [](auto &c) { c.decimals = 19; }, QStringLiteral("format:INVALID_TOKEN_DECIMALS")},
        {"negative decimals", [](auto &c) { c.decimals = -1; }, QStringLiteral("format:INVALID_TOKEN_DECIMALS")},
        {"no supply", [](auto &c) { c.initialSupplyUnits = 0; }, QStringLiteral("format:INVALID_INITIAL_SUPPLY")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto request = creation();
        c.edit(request);
        EXPECT_EQ(creationError(request), c.error);
    }
    // Not even the chain id was asked for: validation has to come before the identity check, not
    // just before the creation call.
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(NodeCalls, TokenCreationSendsTheNormalisedRequestUncached)
{
    const Json created = runNodeTask(ZarnRpcService::submitTokenCreationViaRpc(creation()));
    EXPECT_EQ(created.at("symbol"), "ZRT1");
    // One creation costs three requests in a fixed order: chain id, genesis block, then the
    // creation itself. The identity is thus confirmed before anything is written to the node.
    ASSERT_EQ(node.requests().size(), 3u);
    EXPECT_EQ(node.requests()[0].body, R"({"jsonrpc":"2.0","id":221,"method":"zarn_chainId","params":[]})");
    EXPECT_EQ(node.requests()[1].body, R"({"jsonrpc":"2.0","id":222,"method":"zarn_getBlock","params":[0]})");
    // The body is compared as bytes, so the order of the keys matters as well as their values. The
    // chain_id was not set by creation(); the service adds it.
    EXPECT_EQ(node.requests()[2].body,
              QByteArray(R"({"jsonrpc":"2.0","id":223,"method":"zarn_createToken","params":{"symbol":"ZRT1","name":"Zarn Test Token",)"
                         R"("decimals":6,"initial_supply_units":1000000,"creator_address":")")
                  + kFounder1.toLatin1() + R"(","chain_id":"zarn-testnet-lab-1"}})");
    // A second creation asks the node again instead of a cached identity or token.
    runNodeTask(ZarnRpcService::submitTokenCreationViaRpc(creation()));
    // Twice three requests: the second creation repeats the identity check too, although the first
    // one had just passed it.
    EXPECT_EQ(node.requests().size(), 6u);
    EXPECT_EQ(node.tokens.size(), 2u);
}

TEST_F(NodeCalls, TokenCreationRefusalsAndOfflineNode)
{
    // The mismatch message ends with the pinned hash, not with the hash the request expected.
    auto withGenesis = creation();
    withGenesis.expectedGenesisHash = QString(64, QLatin1Char('0'));
    EXPECT_EQ(creationError(withGenesis),
              QStringLiteral("state:GENESIS_MISMATCH_BLOCKED:HASH_MISMATCH:") + ZarnRpcService::pinnedGenesisHash());

    // HTTP succeeds here, but the result is an array instead of an object. The service reports
    // that as an unreachable node and appends the precise reason.
    node.setFault(QStringLiteral("zarn_createToken"), {200, FakeOwnNode::BodyKind::Raw, R"({"result":[1]})"});
    EXPECT_EQ(creationError(creation()), QStringLiteral("state:TESTNET_RPC_OFFLINE_OR_UNREACHABLE:INVALID_TOKEN_CREATION_RESPONSE"));
    node.clearFaults();

    // Shipped policy: the refusal itself while the circuit is closed, then the open circuit.
    ZarnRpcService::resetSharedStateForTests();
    auto https = creation();
    https.endpoint = QStringLiteral("https://node.zarn-testnet.internal/rpc");
    // Three refusals in a row are what it takes to open the circuit, so the fourth call gets the
    // back-off error instead of the host error. The count starts at zero because of the reset
    // above; the failures provoked earlier in this test would otherwise shift it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(creationError(https), QStringLiteral("state:UNPINNED_HOST_REJECTED:node.zarn-testnet.internal"));
    EXPECT_EQ(creationError(https),
              QStringLiteral("state:TESTNET_RPC_OFFLINE_OR_UNREACHABLE:StaleDataRejectedException(CIRCUIT_OPEN_BACKOFF_ACTIVE)"));
}

TEST_F(NodeCalls, TokenLookUpByIdThenByPrefix)
{
    node.tokens[QStringLiteral("tok_a")] = Json{{"token_id", "tok_a"}, {"symbol", "AAA"}};
    // The padding in the stored token_id must not cause a miss when the prefix search returns this
    // token.
    node.tokens[QStringLiteral("tok_ab")] = Json{{"token_id", " tok_ab "}, {"symbol", "AB"}};
    auto look = [&](const QString &id) {
        return runNodeTask(ZarnRpcService::fetchTokenByIdViaRpc(id, node.endpoint()));
    };
    // The id is passed with spaces around it and still finds the token directly, so no search
    // request follows.
    const auto a = look(QStringLiteral(" tok_a "));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->at("symbol"), "AAA");
    EXPECT_EQ(node.callsOf(QStringLiteral("zarn_searchTokens")), 0);

    // The direct look-up names another id: the prefix search decides.
    node.clearRequests();
    // The reply is a valid token, but for tok_a instead of tok_ab. Accepting it would hand the
    // caller a different token, so the service has to compare the returned id with the requested
    // one.
    node.setFault(QStringLiteral("zarn_getToken"), {200, FakeOwnNode::BodyKind::Raw, R"({"result":{"token_id":"tok_a"}})"});
    const auto ab = look(QStringLiteral("tok_ab"));
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->at("symbol"), "AB");
    EXPECT_EQ(node.requestsTo(QStringLiteral("/rpc")).back().body,
              R"({"jsonrpc":"2.0","id":214,"method":"zarn_searchTokens","params":{"prefix":"tok_ab","limit":25}})");
    node.clearFaults();

    // An unknown id gives an empty result, not an exception. A blank id gives the same without any
    // request.
    EXPECT_FALSE(look(QStringLiteral("tok_zz")));
    node.clearRequests();
    EXPECT_FALSE(look(QStringLiteral("   ")));
    EXPECT_TRUE(node.requests().empty());

    ZarnRpcService::resetSharedStateForTests();
    node.chainId = "zarn-mainnet-v1";
    // A wrong network throws, so callers can tell it from a token that does not exist.
    EXPECT_THROW(look(QStringLiteral("tok_a")), NodeStateError);
}

TEST_F(NodeCalls, EmailCallReadsResultOrErrorAndSkipsUnsafeEndpoints)
{
    auto email = [&](std::optional<QString> endpoint, const char *method, Json params) {
        return runNodeTask(ZarnRpcService::callEmailAuthRpc(endpoint, QString::fromLatin1(method), params));
    };
    // The endpoint is padded with spaces to show that it is trimmed before use.
    const auto sent = email(QStringLiteral(" ") + node.endpoint() + QStringLiteral(" "), "zarn_emailSendVerificationCode",
                            Json{{"email", "a@example.org"}});
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->dump(), R"({"ok":true,"sent":true})");
    EXPECT_EQ(node.requests().back().body,
              R"({"jsonrpc":"2.0","id":2401,"method":"zarn_emailSendVerificationCode","params":{"email":"a@example.org"}})");

    // A refusal by the node is still an answer: the caller gets an object with ok set to false. An
    // empty optional is what comes back when there was no usable answer at all.
    const auto refused = email(node.endpoint(), "zarn_emailVerifyCode", Json{{"email", "a@example.org"}, {"code", "000000"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->dump(), R"({"ok":false,"error_code":"RPC_ERROR","user_message_tr":"Sunucu isteği reddetti."})");

    const auto coded = email(node.endpoint(), "zarn_emailSendVerificationCode", Json{{"email", "nope"}});
    ASSERT_TRUE(coded);
    EXPECT_EQ(coded->dump(), R"({"ok":false,"error_code":"EMAIL_INVALID","user_message_tr":"Geçersiz e-posta adresi."})");

    // Not through the coalescer: the same call again reaches the node again.
    const auto before = node.requests().size();
    email(node.endpoint(), "zarn_emailVerifyCode", Json{{"email", "a@example.org"}, {"code", "482913"}});
    email(node.endpoint(), "zarn_emailVerifyCode", Json{{"email", "a@example.org"}, {"code", "482913"}});
    EXPECT_EQ(node.requests().size(), before + 2);

    node.clearRequests();
    // Plain http to another machine's address is turned down before sending, as the request count
    // at the end confirms.
    EXPECT_FALSE(email(QStringLiteral("http://192.168.0.7:8549/rpc"), "zarn_emailSendVerificationCode", Json::object()));
    node.setFault(QStringLiteral("*"), {500});
    EXPECT_FALSE(email(node.endpoint(), "zarn_emailSendVerificationCode", Json{{"email", "a@example.org"}}));
    node.setFault(QStringLiteral("*"), {200, FakeOwnNode::BodyKind::NonObject});
    EXPECT_FALSE(email(node.endpoint(), "zarn_emailSendVerificationCode", Json{{"email", "a@example.org"}}));
    // Only the HTTP 500 and the non-object reply reached the node; the http endpoint above added
    // nothing.
    EXPECT_EQ(node.requests().size(), 2u);
}

TEST_F(NodeCalls, EmailCallGivesUpAfterFourSecondsPerStep)
{
    useDirect();
    clock->setAutoAdvance(true);
    // The head would arrive one millisecond after the limit. The clock having moved by exactly
    // 4000 shows that the time limit ended the wait, not the late reply.
    node.setFault(QStringLiteral("*"), {.headDelayMs = 4001});
    const qint64 before = clock->monotonicMs();
    EXPECT_FALSE(runNodeTask(ZarnRpcService::callEmailAuthRpc(node.endpoint(), QStringLiteral("zarn_emailSendVerificationCode"),
                                                              Json{{"email", "a@example.org"}})));
    EXPECT_EQ(clock->monotonicMs() - before, 4000);
    // One millisecond inside the limit, the same call succeeds.
    node.setFault(QStringLiteral("*"), {.headDelayMs = 3999});
    EXPECT_TRUE(runNodeTask(ZarnRpcService::callEmailAuthRpc(node.endpoint(), QStringLiteral("zarn_emailSendVerificationCode"),
                                                             Json{{"email", "a@example.org"}})));
}

TEST_F(NodeCalls, HttpsNodeWithoutPinsFallsBackToTheReferenceLedger)
{
    ZarnEndpointSettings settings = ZarnEndpointSettings::builtIn();
    // Spaces and doubled trailing slashes are both removed before "/rpc" is appended, giving a
    // single slash in the preferred endpoint.
    settings.builtInHttpsBaseUrl = QStringLiteral(" https://node.zarn-testnet.internal// ");
    ZarnTestnetEndpointResolver::setSettings(settings);
    ASSERT_EQ(ZarnTestnetEndpointResolver::preferredEndpoint(), QStringLiteral("https://node.zarn-testnet.internal/rpc"));
    // No endpoint is passed, so the resolver's preferred one is used, which the assertion above
    // has confirmed to be the https host.
    EXPECT_EQ(runNodeTask(ZarnRpcService::checkNodeStatus()), QString::fromUtf8("Aktif (Yerleşik deneme defteri) · Blok: 1"));
    const auto history = runNodeTask(ZarnRpcService::fetchTestnetTransactionHistory(QString::fromLatin1(ZarnRpcService::kGenesisDemoAccount)));
    // History does not throw without a node; the caller must look at connected, and finds
    // "OFFLINE" in place of a chain id.
    EXPECT_FALSE(history.connected);
    EXPECT_EQ(history.chainId, QStringLiteral("OFFLINE"));
    // The fixture's own node was running but not asked, so the fallback did not quietly switch to
    // it.
    EXPECT_TRUE(node.requests().empty());
}
