/*
 * Feeds fixed inputs to the transport gate and to the endpoint, response and balance guards, and
 * pins down which check answers and in what words. The guards refuse by throwing, so errorOf turns
 * a refusal into its text and one table can hold refusals and passes side by side. The transport
 * gate returns a code instead and remembers earlier calls, so its steps form one sequence and
 * cannot be reordered. The other tables hold independent cases, many of them placed right at a
 * limit and one step past it.
 */
#include <gtest/gtest.h>

#include "chain/endpoints/mtls_security_adapter.h"
#include "chain/public/rpc_balance_guard.h"
#include "chain/public/rpc_endpoint_guard.h"
#include "chain/public/rpc_response_guard.h"

#include <limits>

using namespace zarn;
using json = nlohmann::json;

namespace {

// Runs f and gives back the refusal's text, or "<passed>" when nothing was thrown. Only
// PublicChainGuardException is caught, so an exception of another type leaves the helper and fails
// the test instead of passing for a refusal. The return value of f is dropped; tests that need it
// call the guard directly.
template<typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const PublicChainGuardException &e) {
        return e.text();
    }
    return QStringLiteral("<passed>");
}

} // namespace

TEST(TransportGate, RemembersHttpsHostsAndRefusesLaterCleartext)
{
    // One gate serves all the steps, because each downgrade refusal depends on an HTTPS endpoint
    // authorized earlier in the list.
    ZarnMtlsSecurityAdapter gate;
    struct Step {
        const char *url;
        const char *code;
    };
    const std::vector<Step> steps = {
        {"http://127.0.0.1:18545/rpc", "TESTNET_TRANSITION_SAFE_HTTP"},
        {"https://Node.Example:8443/x", "HTTPS_MTLS_AUTHORIZED"},
        {"http://NODE.example:8443/y", "HTTP_DOWNGRADE_FORBIDDEN"},
        {"HTTPS://host.test/", "HTTPS_MTLS_AUTHORIZED"},
        {"http://host.test/", "TESTNET_TRANSITION_SAFE_HTTP"}, // host.test:80 was never secured
        {"http://host.test:443/", "HTTP_DOWNGRADE_FORBIDDEN"},
        {"ftp://host.test/", "UNSUPPORTED_TRANSPORT_SCHEME"},
        {"ws://host.test/", "UNSUPPORTED_TRANSPORT_SCHEME"},
        {"host.test/path", "UNSUPPORTED_TRANSPORT_SCHEME"},
        {"https://[::1]:9000/", "HTTPS_MTLS_AUTHORIZED"},
        {"http://[::1]:9000/", "HTTP_DOWNGRADE_FORBIDDEN"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.url);
        const auto r = gate.authorizeEndpoint(QUrl(QString::fromLatin1(s.url)));
        EXPECT_EQ(r.code(), QString::fromLatin1(s.code));
        // Ties the flag to the code: allowed() must be true for these two codes and false for the
        // others, so neither can change without the other.
        EXPECT_EQ(r.allowed(), r.code() == QLatin1String("TESTNET_TRANSITION_SAFE_HTTP") || r.code() == QLatin1String("HTTPS_MTLS_AUTHORIZED"));
    }
    // Keys are the lower-cased host, a colon and the port. An IPv6 host is stored without its
    // brackets, giving "::1:9000".
    EXPECT_TRUE(gate.authorizedEndpointKeys().contains(QStringLiteral("node.example:8443")));
    EXPECT_TRUE(gate.authorizedEndpointKeys().contains(QStringLiteral("::1:9000")));
    EXPECT_TRUE(ZarnMtlsSecurityAdapter::_isLoopbackHost(QStringLiteral("  LocalHost ")));
    EXPECT_TRUE(ZarnMtlsSecurityAdapter::_isLoopbackHost(QStringLiteral("[::1]")));
    EXPECT_FALSE(ZarnMtlsSecurityAdapter::_isLoopbackHost(QStringLiteral("127.0.0.2")));
    EXPECT_FALSE(ZarnMtlsSecurityAdapter::_isLoopbackHost(QStringLiteral("0.0.0.0")));
}

TEST(PublicChainGuards, EndpointAndAllowlistChecksInOrder)
{
    const QSet<QString> allowed = {QStringLiteral("eth.test"), QStringLiteral("rpc.sepolia.test")};
    struct Case {
        const char *endpoint;
        QSet<QString> allow;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {" https://eth.test", allowed, "RPC endpoint rejected: Empty or padded endpoint"},
        {"", allowed, "RPC endpoint rejected: Empty or padded endpoint"},
        {"http://eth.test", allowed, "RPC endpoint rejected: HTTPS required"},
        {"https://user:pw@eth.test", allowed, "RPC endpoint rejected: Credentials prohibited"},
        {"https://eth.test/#", allowed, "RPC endpoint rejected: Fragments prohibited"},
        {"https://eth.test:8443", allowed, "RPC endpoint rejected: Unexpected port"},
        {"https://127.0.0.1", allowed, "RPC endpoint rejected: Loopback prohibited"},
        {"https://api.localhost", allowed, "RPC endpoint rejected: Loopback prohibited"},
        {"https://[::1]", allowed, "RPC endpoint rejected: Loopback prohibited"},
        {"https://10.0.0.1", allowed, "RPC endpoint rejected: IP literals prohibited"},
        {"https://[2001:db8::1]", allowed, "RPC endpoint rejected: IP literals prohibited"},
        {"https://eth.test", {}, "RPC host rejected: Empty allowlist"},
        {"https://eth.test", {QStringLiteral("eth.test"), QStringLiteral("*.test")}, "RPC host rejected: Invalid allowlist configuration"},
        {"https://eth.test", {QStringLiteral("eth.test"), QStringLiteral("single")}, "RPC host rejected: Invalid allowlist configuration"},
        {"https://other.test", allowed, "RPC host rejected: Hostname not permitted"},
        {"https://ETH.test:443/rpc", allowed, "<passed>"},
        {"https://rpc.sepolia.test", allowed, "<passed>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(errorOf([&] { validateAllowedRpcHost(QString::fromLatin1(c.endpoint), c.allow); }), QString::fromLatin1(c.expected));
    }
}

TEST(PublicChainGuards, BodyBoundStatusAndUtf8)
{
    HttpResponse ok;
    ok.status = 200;
    // The limit is inclusive: a body of exactly kRpcResponseLimitBytes is returned whole, and the
    // single byte appended to the copy below makes it too large.
    ok.body = QByteArray(kRpcResponseLimitBytes, 'a');
    EXPECT_EQ(readValidatedRpcHttpResponse(ok).size(), kRpcResponseLimitBytes);

    HttpResponse tooLarge = ok;
    tooLarge.body.append('a');
    EXPECT_THROW(readValidatedRpcHttpResponse(tooLarge), RpcResponseTooLargeException);

    HttpResponse streamedOver; // the transport stopped at the bound
    streamedOver.status = 200;
    streamedOver.error = HttpError::BodyTooLarge;
    EXPECT_THROW(readValidatedRpcHttpResponse(streamedOver), RpcResponseTooLargeException);

    // The body is empty here, so the declared length alone has to cause the refusal.
    HttpResponse declared;
    declared.status = 200;
    declared.declaredLength = kRpcResponseLimitBytes + 1;
    EXPECT_THROW(readValidatedRpcHttpResponse(declared), RpcResponseTooLargeException);

    HttpResponse notFound;
    notFound.status = 404;
    EXPECT_EQ(errorOf([&] { readValidatedRpcHttpResponse(notFound); }), QStringLiteral("RPC HTTP status rejected: 404"));

    HttpResponse badUtf8;
    badUtf8.status = 200;
    // C3 opens a two-byte sequence, but 28 is "(" and not a continuation byte. The status is 200,
    // yet the refusal has the type RpcHttpStatusException.
    badUtf8.body = QByteArray("{\"a\":\"\xC3\x28\"}");
    EXPECT_THROW(readValidatedRpcHttpResponse(badUtf8), RpcHttpStatusException);
    EXPECT_EQ(RpcResponseTooLargeException().text(), QStringLiteral("RPC response exceeds the permitted size."));
}

TEST(PublicChainGuards, JsonRpcShapeAndStructureLimits)
{
    struct Case {
        json value;
        const char *expected;
    };
    // Wraps the number 1 in the given count of arrays and puts it under "result". json::array is
    // spelled out because braces around a single json value may copy it instead of wrapping it,
    // which would leave the depth unchanged.
    auto nested = [](int levels) {
        json v = 1;
        for (int i = 0; i < levels; ++i)
            v = json::array({v});
        return json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", v}};
    };
    // An "error" key counts even when its value is null, and it is reported ahead of the null
    // result beside it. The id must be the number 1, not the string "1". The long string alone is
    // as large as the limit, so its quotes and the other members push the payload over.
    const std::vector<Case> cases = {
        {json::array(), "JSON-RPC response rejected: Invalid top-level object"},
        {json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", nullptr}}, "JSON-RPC response rejected: Null result"},
        {json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", nullptr}, {"error", nullptr}}, "JSON-RPC response rejected: RPC error response"},
        {json{{"jsonrpc", "2.0"}, {"id", "1"}, {"result", "0x1"}}, "JSON-RPC response rejected: Unexpected response id"},
        {json{{"jsonrpc", "1.0"}, {"id", 1}, {"result", "0x1"}}, "JSON-RPC response rejected: Invalid protocol version"},
        {json{{"jsonrpc", "2.0"}, {"id", 1}}, "JSON-RPC response rejected: Missing result"},
        {json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", std::numeric_limits<double>::infinity()}}, "JSON-RPC response rejected: Non-finite JSON number"},
        // The root object is depth 0 and "result" depth 1, so 63 wrappings put the leaf at 64.
        {nested(63), "<passed>"},
        {nested(64), "JSON-RPC response rejected: RPC JSON complexity limit exceeded"},
        {json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", std::string(kRpcResponseLimitBytes, 'x')}}, "JSON-RPC response rejected: RPC JSON payload exceeds size limit"},
        {json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::array({1, 2, 3})}}, "<passed>"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errorOf([&] { validateJsonRpcResponse(cases[i].value); }), QString::fromLatin1(cases[i].expected));
    }
    // What comes back is the "result" member, not the whole envelope.
    EXPECT_EQ(validateJsonRpcResponse(json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", "0x10"}}), json("0x10"));

    // 100000 elements are refused and 99999 pass, which fits a ceiling of 100000 values with the
    // array itself counted as one.
    json many = json::array();
    for (int i = 0; i < 100000; ++i)
        many.push_back(0);
    EXPECT_EQ(errorOf([&] { checkRpcJsonStructure(many); }), QStringLiteral("JSON-RPC response rejected: RPC JSON complexity limit exceeded"));
    many.erase(many.end() - 1);
    EXPECT_EQ(errorOf([&] { checkRpcJsonStructure(many); }), QStringLiteral("<passed>"));
}

TEST(PublicChainGuards, EncodedTextLengths)
{
    struct Case {
        std::string text;
        qint64 length;
    };
    const std::vector<Case> cases = {
        {"", 2},           {"\xC3\xA9", 4},         {"\t", 4},         {std::string("\x01", 1), 8},
        {"\"\\", 6},       {"a", 3},                {"\xE2\x82\xAC", 5}, {"\xF0\x9F\x98\x80", 6},
        {std::string(1, '\0'), 8}, {"\x0B", 8},     {"\x7F", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encodedJsonTextLength(c.text), c.length);
    }
    // In order: an encoded surrogate (U+D800), a sequence cut short, a continuation byte with no
    // lead, and an overlong form of "/".
    for (const char *bad : {"\xED\xA0\x80", "\xC3", "\x80", "\xC0\xAF"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorOf([&] { encodedJsonTextLength(bad); }), QStringLiteral("JSON-RPC response rejected: Invalid Unicode scalar"));
    }
}

TEST(PublicChainGuards, BalanceValidators)
{
    // Upper-case digits are accepted. The next check uses 64 digits, which fill 256 bits exactly;
    // 65 are refused, and so is a bare "0x", which is not read as zero.
    EXPECT_EQ(validateEvmBalance("0xDE0B6B3A7640000"), boost::multiprecision::cpp_int("1000000000000000000"));
    EXPECT_EQ(validateEvmBalance("0x" + std::string(64, 'f')),
              (boost::multiprecision::cpp_int(1) << 256) - 1);
    EXPECT_EQ(errorOf([] { validateEvmBalance("0x"); }), QStringLiteral("RPC balance rejected: Invalid uint256 hex balance"));
    EXPECT_EQ(errorOf([] { validateEvmBalance("0x" + std::string(65, '1')); }), QStringLiteral("RPC balance rejected: Invalid uint256 hex balance"));
    EXPECT_EQ(errorOf([] { validateEvmBalance(5); }), QStringLiteral("RPC balance rejected: EVM balance must be a string"));
    // "$" alone would let a final line feed through, and the digits reader used to fold it in.
    for (const std::string &padded : {std::string("0xde0b6b3a7640000\n"), std::string("0xde0b6b3a7640000\r\n"),
                                      std::string("0xde0b6b3a7640000\0", 18), std::string(" 0xde0b6b3a7640000")}) {
        // The third string is given the length 18, 17 visible characters and the NUL, since the
        // plain constructor would stop before the NUL and lose the case.
        SCOPED_TRACE(padded);
        EXPECT_EQ(errorOf([&] { validateEvmBalance(padded); }), QStringLiteral("RPC balance rejected: Invalid uint256 hex balance"));
    }

    EXPECT_EQ(validateSolBalance(json{{"value", 1}}), 1);
    EXPECT_EQ(errorOf([] { validateSolBalance(json::array()); }), QStringLiteral("RPC balance rejected: SOL result must be an object"));
    EXPECT_EQ(errorOf([] { validateSolBalance(json::object()); }), QStringLiteral("RPC balance rejected: SOL balance value missing"));
    // 1 << 63 is one more than the largest signed 64-bit value, so it is refused although JSON can
    // hold it as an unsigned number.
    for (const json &bad : {json(-1), json(1.5), json(std::uint64_t(1) << 63), json("5")}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_EQ(errorOf([&] { validateSolBalance(json{{"value", bad}}); }), QStringLiteral("RPC balance rejected: Invalid SOL lamports"));
    }

    auto stats = [](json funded, json spent) { return json{{"funded_txo_sum", funded}, {"spent_txo_sum", spent}}; };
    // Confirmed is 10 - 4 = 6 and pending is 0 - 2 = -2. Pending may be negative as long as the
    // sum is not: 6 - 2 = 4 passes, while 3 - 5 = -2 in the next case is refused.
    const auto b = validateBitcoinBalance(json{{"chain_stats", stats(10, 4)}, {"mempool_stats", stats(0, 2)}});
    EXPECT_EQ(b.confirmedSatoshis, 6);
    EXPECT_EQ(b.pendingSatoshis, -2);
    EXPECT_EQ(errorOf([&] { validateBitcoinBalance(json{{"chain_stats", stats(3, 0)}, {"mempool_stats", stats(0, 5)}}); }),
              QStringLiteral("Bitcoin balance rejected: Effective balance outside permitted range"));
    EXPECT_EQ(errorOf([&] { validateBitcoinStats(stats(kBitcoinMaxSatoshis + 1, 0)); }),
              QStringLiteral("Bitcoin balance rejected: funded_txo_sum outside permitted range"));
    EXPECT_EQ(errorOf([&] { validateBitcoinStats(stats(1, "2")); }), QStringLiteral("Bitcoin balance rejected: spent_txo_sum must be an integer"));
    // Spending more than was funded is refused here, though the same imbalance was accepted above
    // as mempool_stats.
    EXPECT_EQ(errorOf([&] { validateBitcoinStats(stats(1, 2)); }), QStringLiteral("Bitcoin balance rejected: Confirmed balance cannot be negative"));
    EXPECT_EQ(errorOf([&] { validateBitcoinBalance(json::array()); }), QStringLiteral("Bitcoin balance rejected: Bitcoin response must be an object"));
    EXPECT_EQ(errorOf([&] { validateBitcoinStats(json(1)); }), QStringLiteral("Bitcoin balance rejected: Stats must be an object"));
}
