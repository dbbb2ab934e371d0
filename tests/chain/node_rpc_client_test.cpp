/*
 * Drives ZarnRpcService against a fake node and pins what leaves the client, which replies it
 * accepts and the text of its refusals. Requests go through the fixture's call and callError, and
 * a controllable clock replaces real waiting. The service keeps its circuit state, cached replies
 * and observed heights in shared static state, so tests reset it wherever an earlier result would
 * decide a later one. The identity and height rules are checked without traffic, and the closing
 * fixture exercises certificate pinning over TLS.
 */
#include "chain/node_test_support.h"

#include "chain/node/rpc_coalescer_and_freshness_guard.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "support/hostile_json.h"

using namespace zarn;
using namespace zarn::test;
using Json = ZarnRpcService::Json;

namespace {

class NodeRpcClient : public NodeFixture {};

} // namespace

TEST_F(NodeRpcClient, ShippedPolicyRefusesHttpsBeforeAnyByteThenOpensTheCircuit)
{
    FakeOwnNode tlsNode(FakeHttpServer::Options{true});
    const QString endpoint = tlsNode.endpoint();
    ASSERT_TRUE(endpoint.startsWith(QLatin1String("https://127.0.0.1:")));

    // Three failures in a row open the circuit. The third still reports its own error; only the
    // next call meets the open circuit.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(callError(endpoint, QStringLiteral("zarn_chainId"), Json::array(), 1),
                  QStringLiteral("UNPINNED_HOST_REJECTED:127.0.0.1"));
    // Open: refused without asking the gate; each failure after the period doubles it.
    for (qint64 backoffMs : {50, 100, 200, 400, 800, 1600, 2000, 2000}) {
        SCOPED_TRACE(backoffMs);
        EXPECT_EQ(callError(endpoint, QStringLiteral("zarn_chainId"), Json::array(), 1),
                  QStringLiteral("StaleDataRejectedException(CIRCUIT_OPEN_BACKOFF_ACTIVE)"));
        // One millisecond before the period ends the call is still refused, and at its end one
        // attempt goes through, fails at the pin check and starts a period twice as long. After
        // 1600 ms the doubling would give 3200, but the period is capped at 2000. The refused
        // calls in between do not extend it.
        clock->advance(std::chrono::milliseconds(backoffMs - 1));
        EXPECT_EQ(callError(endpoint, QStringLiteral("zarn_chainId"), Json::array(), 1),
                  QStringLiteral("StaleDataRejectedException(CIRCUIT_OPEN_BACKOFF_ACTIVE)"));
        clock->advance(std::chrono::milliseconds(1));
        EXPECT_EQ(callError(endpoint, QStringLiteral("zarn_chainId"), Json::array(), 1),
                  QStringLiteral("UNPINNED_HOST_REJECTED:127.0.0.1"));
    }
    // The first list would show complete requests, the second also a connection that sent
    // something less.
    EXPECT_TRUE(tlsNode.requests().empty());
    EXPECT_TRUE(tlsNode.received().empty());
}

TEST_F(NodeRpcClient, RefusedEndpointsRaiseBeforeAnyConnection)
{
    struct Case {
        QString endpoint;
        QString error;
    };
    // A refused endpoint is named by its host alone, without port or path. For the IPv6 loopback
    // host the brackets go too, so a separating colon followed by ::1 gives three colons in a row.
    // Text that is no URI is quoted whole.
    const std::vector<Case> cases = {
        {QStringLiteral("https://node.zarn-testnet.internal/rpc"), QStringLiteral("UNPINNED_HOST_REJECTED:node.zarn-testnet.internal")},
        {QStringLiteral("http://192.168.1.20:8549/rpc"), QStringLiteral("CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION:192.168.1.20")},
        {QStringLiteral("http://[::1]:8549/rpc"), QStringLiteral("CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION:::1")},
        {QStringLiteral("no uri at all"), QStringLiteral("INVALID_RPC_ENDPOINT:no uri at all")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.endpoint.toStdString());
        ZarnRpcService::resetSharedStateForTests(); // keep the circuit closed
        EXPECT_EQ(callError(c.endpoint, QStringLiteral("zarn_blockHeight"), Json::array(), 3), c.error);
    }
}

TEST_F(NodeRpcClient, RequestBodyIsTheCompactEnvelopeInFixedOrder)
{
    const QString address = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('e')));
    node.setBalance(address, 150'000'000, 3);
    const Json result = call(QStringLiteral("zarn_getBalance"), Json::array({address.toStdString()}), 4);
    EXPECT_EQ(result.at("balance_units"), 150'000'000);

    ASSERT_EQ(node.requests().size(), 1u);
    const auto &r = node.requests().front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/rpc"));
    // The body is compared byte for byte, so both the order jsonrpc, id, method, params and the
    // absence of blanks are part of the contract.
    EXPECT_EQ(r.body, QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"zarn_getBalance","params":[")")
                          + address.toLatin1() + QByteArray(R"("]})"));
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("Content-Length"), QByteArray::number(r.body.size()));

    // Object params keep their member order.
    Json create;
    // The members are added in an order that is not alphabetical, so sorting them would show. The
    // non-ASCII letter must go out as its two UTF-8 bytes and not as an escape.
    create["symbol"] = "ABC";
    create["name"] = "Ä token";
    create["decimals"] = 6;
    EXPECT_EQ(ZarnRpcService::encodeEnvelope(QStringLiteral("zarn_createToken"), create, 223),
              QByteArray(R"({"jsonrpc":"2.0","id":223,"method":"zarn_createToken","params":{"symbol":"ABC","name":")")
                  + QByteArray("\xC3\x84 token") + QByteArray(R"(","decimals":6}})"));
}

TEST_F(NodeRpcClient, EqualRequestsWithDifferentIdsShareTheCachedReply)
{
    node.height = 42;
    EXPECT_EQ(call(QStringLiteral("zarn_blockHeight"), Json::array(), 3), 42);
    // The id is not part of the cache key, so id 77 gets the reply fetched for id 3. After 2001 ms
    // the cached reply has expired and the new height is fetched.
    EXPECT_EQ(call(QStringLiteral("zarn_blockHeight"), Json::array(), 77), 42);
    EXPECT_EQ(node.requests().size(), 1u);
    clock->advance(std::chrono::milliseconds(2001));
    node.height = 43;
    EXPECT_EQ(call(QStringLiteral("zarn_blockHeight"), Json::array(), 3), 43);
    EXPECT_EQ(node.requests().size(), 2u);
    EXPECT_EQ(ZarnRpcService::cacheKey(QStringLiteral("e"), QStringLiteral("m"), Json::array({0})),
              QStringLiteral("e|m|[0]"));
}

TEST_F(NodeRpcClient, MalformedAndRefusedRepliesFail)
{
    using Kind = FakeOwnNode::BodyKind;
    struct Case {
        const char *name;
        FakeOwnNode::Fault fault;
        QString error;
    };
    // Different kinds of broken body give one error text, while an HTTP status other than success
    // is reported by number even if the body is valid. The depth limit is 64 and counts the
    // enclosing reply object: 63 nested levels plus that object pass, 64 plus it do not.
    const std::vector<Case> cases = {
        {"error object", {200, Kind::ErrorObject}, QStringLiteral("INVALID_JSON_RPC_RESPONSE")},
        {"no result member", {200, Kind::ResultMissing}, QStringLiteral("INVALID_JSON_RPC_RESPONSE")},
        {"not an object", {200, Kind::NonObject}, QStringLiteral("INVALID_JSON_RPC_RESPONSE")},
        {"invalid UTF-8", {200, Kind::InvalidUtf8}, QStringLiteral("INVALID_JSON_RPC_RESPONSE")},
        {"not JSON", {200, Kind::Raw, "<html>portal</html>"}, QStringLiteral("INVALID_JSON_RPC_RESPONSE")},
        // Refused before a tree is built: one such reply used to overflow the stack.
        {"100,000 levels deep", {200, Kind::Raw, deepJsonRpcReply(3)}, QStringLiteral("INVALID_JSON_RPC_RESPONSE")},
        {"65 levels deep", {200, Kind::Raw, deepJsonRpcReply(3, 64)}, QStringLiteral("INVALID_JSON_RPC_RESPONSE")},
        {"64 levels deep", {200, Kind::Raw, deepJsonRpcReply(3, 63)}, QStringLiteral("<ok>")},
        {"status 500", {500}, QStringLiteral("RPC_HTTP_500")},
        {"status 404 with a valid body", {404}, QStringLiteral("RPC_HTTP_404")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the failures would open the circuit after three cases, and the reply
        // accepted at 64 levels would be served from the cache to the cases after it.
        ZarnRpcService::resetSharedStateForTests();
        node.setFault(QStringLiteral("zarn_blockHeight"), c.fault);
        EXPECT_EQ(callError(node.endpoint(), QStringLiteral("zarn_blockHeight"), Json::array(), 3), c.error);
    }
    node.clearFaults();

    // Faults on the socket: a dropped connection and a redirect are failures, never followed.
    ZarnRpcService::resetSharedStateForTests();
    node.injectFault({FakeFault::DropAfterRequest});
    // Only the prefix is compared, because detail text follows the colon.
    EXPECT_TRUE(callError(node.endpoint(), QStringLiteral("zarn_blockHeight"), Json::array(), 3)
                    .startsWith(QLatin1String("RPC_TRANSPORT_CONNECTION_DROPPED:")));
    ZarnRpcService::resetSharedStateForTests();
    node.injectFault({FakeFault::Redirect});
    EXPECT_EQ(callError(node.endpoint(), QStringLiteral("zarn_blockHeight"), Json::array(), 3), QStringLiteral("RPC_HTTP_302"));

    // A null result is a value.
    ZarnRpcService::resetSharedStateForTests();
    // This differs from the "no result member" case above: a result that is present but null is
    // returned to the caller.
    node.height = nullptr;
    EXPECT_TRUE(call(QStringLiteral("zarn_blockHeight"), Json::array(), 3).is_null());

    // The HTTP error carries the URI.
    node.setFault(QStringLiteral("zarn_chainId"), {503});
    // The exception object itself is needed to read its URI, so callError, which returns only
    // text, will not do.
    try {
        call(QStringLiteral("zarn_chainId"), Json::array(), 1);
        ADD_FAILURE() << "no error";
    } catch (const NodeHttpError &e) {
        EXPECT_EQ(e.uri().toString(), node.endpoint());
    }
}

TEST_F(NodeRpcClient, ReplyBodiesAboveOneMebibyteAreRefused)
{
    struct Case {
        const char *name;
        FakeFault fault;
    };
    // One reply exceeds the cap while it is being received, the other already announces too large
    // a size. Both must be refused at 1,048,577 bytes, one above the cap.
    for (const auto &c : std::vector<Case>{{"streamed", FakeFault::OversizedBody}, {"declared", FakeFault::DeclaredTooLarge}}) {
        SCOPED_TRACE(c.name);
        ZarnRpcService::resetSharedStateForTests();
        node.injectFault({c.fault, {}, 1024 * 1024 + 1});
        EXPECT_EQ(callError(node.endpoint(), QStringLiteral("zarn_chainId"), Json::array(), 1),
                  QStringLiteral("INVALID_JSON_RPC_RESPONSE"));
    }
    // Exactly at the cap is read.
    useDirect();
    ZarnRpcService::resetSharedStateForTests();
    // The JSON text is 11 + 1,048,544 + 2 = 1,048,557 bytes long, and 19 blanks fill it to exactly
    // 1,048,576. Trailing blanks are valid JSON, so only the size can decide the outcome.
    const std::string filler(1024 * 1024 - 32, 'x');
    const QByteArray body = QByteArray(R"({"result":")") + QByteArray::fromStdString(filler) + "\"}";
    node.setFault(QStringLiteral("zarn_chainId"),
                  {200, FakeOwnNode::BodyKind::Raw, body + QByteArray(1024 * 1024 - body.size(), ' ')});
    EXPECT_EQ(callError(node.endpoint(), QStringLiteral("zarn_chainId"), Json::array(), 1), QStringLiteral("<ok>"));
    // The accepted reply is now cached under the same endpoint, method and params. Without this
    // call the next request would be answered from the cache despite its new id, and the longer
    // body would not be read.
    ZarnRpcService::invalidateLiveCache();
    node.setFault(QStringLiteral("zarn_chainId"),
                  {200, FakeOwnNode::BodyKind::Raw, body + QByteArray(1024 * 1024 - body.size() + 1, ' ')});
    EXPECT_EQ(callError(node.endpoint(), QStringLiteral("zarn_chainId"), Json::array(), 2),
              QStringLiteral("INVALID_JSON_RPC_RESPONSE"));
}

TEST_F(NodeRpcClient, EachStepTimesOutAfterTwoSeconds)
{
    useDirect();
    struct Case {
        const char *name;
        FakeOwnNode::Fault fault;
        QString error;
        bool reachedNode;
    };
    // Connecting, waiting for the head and reading the body are timed separately, and the limit is
    // inclusive: a delay of 2000 ms succeeds, 2001 fails. A connect timeout is the one case in
    // which nothing reaches the node.
    const std::vector<Case> cases = {
        {"connect", {.connectDelayMs = 2001}, QStringLiteral("RPC_TIMEOUT_CONNECT"), false},
        {"head", {.headDelayMs = 2001}, QStringLiteral("RPC_TIMEOUT_HEAD"), true},
        {"body", {.bodyDelayMs = 2001}, QStringLiteral("RPC_TIMEOUT_BODY"), true},
        {"head within its limit", {.headDelayMs = 2000}, QStringLiteral("<ok>"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZarnRpcService::resetSharedStateForTests();
        node.clearReceived();
        clock->setAutoAdvance(true);
        node.setFault(QStringLiteral("zarn_chainId"), c.fault);
        const qint64 before = clock->monotonicMs();
        EXPECT_EQ(callError(node.endpoint(), QStringLiteral("zarn_chainId"), Json::array(), 1), c.error);
        // The wait has to end at the limit and not when the delayed step finishes, which would
        // show here as 2001.
        EXPECT_LE(clock->monotonicMs() - before, 2000);
        EXPECT_EQ(node.received().size(), c.reachedNode ? 1u : 0u);
    }
}

TEST(NodeIdentityGate, FirstMatchingRuleWins)
{
    const QString pinned = ZarnRpcService::pinnedGenesisHash();
    const Json good = {{"chain_id", "zarn-testnet-lab-1"}, {"hash", pinned.toStdString()}};
    struct Case {
        const char *name;
        Json block;
        QString chainId;
        std::optional<QString> reason;
    };
    // The chain id is judged before the block. "mainnet" anywhere in it, in any case, is refused
    // first, even behind the complete lab id; then it must equal the lab id. Next the block must
    // be an object, then its own chain_id must match, and last its hash, compared with regard to
    // case. A missing member leaves nothing after the last colon, while the number 7 is shown as
    // 7. No reason means accepted.
    const std::vector<Case> cases = {
        {"accepted", good, QStringLiteral("zarn-testnet-lab-1"), std::nullopt},
        {"main network", good, QStringLiteral("zarn-mainnet-v1"), QStringLiteral("WRONG_NETWORK_BLOCKED:MAINNET_FORBIDDEN:zarn-mainnet-v1")},
        {"MAINNET in capitals after the lab id", good, QStringLiteral("zarn-testnet-lab-1-MAINNET"),
         QStringLiteral("WRONG_NETWORK_BLOCKED:MAINNET_FORBIDDEN:zarn-testnet-lab-1-MAINNET")},
        {"other chain", good, QStringLiteral("zarn-testnet-lab-2"), QStringLiteral("WRONG_NETWORK_BLOCKED:UNAUTHORIZED_CHAIN_ID:zarn-testnet-lab-2")},
        {"empty chain id", good, QString(), QStringLiteral("WRONG_NETWORK_BLOCKED:UNAUTHORIZED_CHAIN_ID:")},
        {"block no object", Json::array(), QStringLiteral("zarn-testnet-lab-1"), QStringLiteral("GENESIS_MISMATCH_BLOCKED:MISSING_GENESIS_BLOCK")},
        {"block chain id missing", Json{{"hash", pinned.toStdString()}}, QStringLiteral("zarn-testnet-lab-1"),
         QStringLiteral("GENESIS_MISMATCH_BLOCKED:GENESIS_CHAIN_ID:")},
        {"block chain id a number", Json{{"chain_id", 7}, {"hash", pinned.toStdString()}}, QStringLiteral("zarn-testnet-lab-1"),
         QStringLiteral("GENESIS_MISMATCH_BLOCKED:GENESIS_CHAIN_ID:7")},
        {"hash in upper case", Json{{"chain_id", "zarn-testnet-lab-1"}, {"hash", pinned.toUpper().toStdString()}},
         QStringLiteral("zarn-testnet-lab-1"), QStringLiteral("GENESIS_MISMATCH_BLOCKED:HASH_MISMATCH:") + pinned.toUpper()},
        {"hash missing", Json{{"chain_id", "zarn-testnet-lab-1"}}, QStringLiteral("zarn-testnet-lab-1"),
         QStringLiteral("GENESIS_MISMATCH_BLOCKED:HASH_MISMATCH:")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZarnRpcService::validateTestnetIdentityAndGenesis(c.block, c.chainId), c.reason);
    }
}

TEST(NodeHeightGuard, RegressionIsRefusedPerEndpoint)
{
    // Observed heights are shared static state, so they are cleared before this test and again
    // after it, to keep other tests from meeting them.
    ZarnRpcService::resetSharedStateForTests();
    const QString a = QStringLiteral("http://127.0.0.1:1/rpc");
    const QString b = QStringLiteral("http://127.0.0.1:2/rpc");
    auto observe = [](const QString &endpoint, qint64 h) -> QString {
        try {
            ZarnRpcService::observeFreshChainState(endpoint, h);
        } catch (const NodeStateError &e) {
            return e.message();
        }
        return QStringLiteral("<ok>");
    };
    struct Step {
        QString endpoint;
        qint64 height;
        QString outcome;
    };
    // An equal height is accepted and a lower one refused. After the refusal of 4, height 5 is
    // still measured against 6. Endpoint b may start at 4 although a is at 6, and -1 is reported
    // as negative before it is compared with the recorded 4.
    const std::vector<Step> steps = {
        {a, 5, QStringLiteral("<ok>")},
        {a, 5, QStringLiteral("<ok>")},
        {a, 6, QStringLiteral("<ok>")},
        {a, 4, QStringLiteral("STALE_HEIGHT_REGRESSION_REJECTED:4<6")},
        {a, 5, QStringLiteral("STALE_HEIGHT_REGRESSION_REJECTED:5<6")}, // the recorded height stayed
        {b, 4, QStringLiteral("<ok>")},
        {b, -1, QStringLiteral("NEGATIVE_HEIGHT_REJECTED:-1")},
        {b, 0, QStringLiteral("STALE_HEIGHT_REGRESSION_REJECTED:0<4")},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << s.endpoint.toStdString() << " " << s.height);
        EXPECT_EQ(observe(s.endpoint, s.height), s.outcome);
    }
    ZarnRpcService::resetSharedStateForTests();
}

TEST(NodeEndpoints, DefaultListIsThePreferredEndpointAlone)
{
    EXPECT_EQ(ZarnRpcService::defaultEndpointsForCurrentPlatform(),
              QStringList{ZarnTestnetEndpointResolver::preferredEndpoint()});
    // Host names match without regard to case but must match whole: neither another address of the
    // 127 range nor a longer name starting with localhost counts. The list includes the address by
    // which the Android emulator reaches its host machine.
    for (const char *host : {"127.0.0.1", "LOCALHOST", "10.0.2.2", "::1"})
        EXPECT_TRUE(ZarnRpcService::isLoopbackHost(QString::fromLatin1(host))) << host;
    for (const char *host : {"127.0.0.2", "192.168.0.1", "localhost.example"})
        EXPECT_FALSE(ZarnRpcService::isLoopbackHost(QString::fromLatin1(host))) << host;
}

namespace {

class NodeRpcPinnedTls : public NodeFixture {
protected:
    NodeRpcPinnedTls() : NodeFixture(FakeHttpServer::Options{true}) {}

    // Installs a policy that knows a single host and one key digest. The runtime is shared, so the
    // policy applies to the calls made after this one, and the pin is looked up by host without
    // the port.
    void pin(QByteArray sha256)
    {
        ZarnCertificatePinTable pins;
        pins[QStringLiteral("127.0.0.1")] = {
            ZarnCertificatePinEntry{ZarnCertificatePinEntry::Kind::SubjectPublicKeyInfoSha256, std::move(sha256)}};
        ZarnV24LiveSecurityRuntime::shared().setPinningPolicy(
            ZarnTlsCertificatePinningPolicy(ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback, pins));
    }
};

} // namespace

TEST_F(NodeRpcPinnedTls, PresentedCertificateIsComparedDuringTheHandshake)
{
    ASSERT_TRUE(node.endpoint().startsWith(QLatin1String("https://")));
    // The digest covers the certificate's public key information and not the whole certificate, so
    // a certificate reissued with the same key would still match.
    pin(ZarnTlsCertificatePinningPolicy::subjectPublicKeyInfoSha256(node.certificate().toDer()));
    node.height = 9;
    EXPECT_EQ(call(QStringLiteral("zarn_blockHeight"), Json::array(), 3), 9);
    EXPECT_EQ(node.requests().size(), 1u);

    // Another key for the same host: the handshake is aborted before the body goes out.
    ZarnRpcService::resetSharedStateForTests();
    node.clearRequests();
    // The digest has the proper 32 bytes but belongs to no key in use here, so the refusal comes
    // from the comparison and not from its length. The reset above is needed because the reply
    // with height 9 would otherwise be served from the cache without a handshake.
    pin(QByteArray(32, '\x5a'));
    EXPECT_EQ(callError(node.endpoint(), QStringLiteral("zarn_blockHeight"), Json::array(), 3),
              QStringLiteral("CERTIFICATE_PIN_MISMATCH:127.0.0.1"));
    EXPECT_TRUE(node.requests().empty());
}
