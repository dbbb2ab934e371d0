/*
 * Runs the pinning gate and the Qt transport against an HTTP server that answers over TLS inside
 * the test. A runtime built from a pin table judges the request first, and the same request object
 * then goes to the transport. The transport is given no pin table of its own, so the pin check has
 * to travel on the request. The server's request log is the evidence: it shows whether a body got
 * through or the connection ended before one was written.
 */
#include <gtest/gtest.h>

#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "devnet/services/fake_http_server.h"
#include "security/runtime/live_security_runtime.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"

using namespace zarn;
using namespace zarn::test;

namespace {

HttpRequest rpcPost(const QUrl &url)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"jsonrpc":"2.0","id":1,"method":"zarn_chainId","params":[]})";
    return request;
}

} // namespace

// Against a real TLS handshake: the pinned key lets the call through, any other key
// aborts it before the request is written.
TEST(EndpointPinningHandshake, PinIsComparedDuringTheHandshakeBeforeTheBodyIsSent)
{
    FakeHttpServer node(FakeHttpServer::Options{true});
    node.routeJson("POST", QStringLiteral("/rpc"), {{"jsonrpc", "2.0"}, {"id", 1}, {"result", "zarn-testnet-lab-1"}});
    QtHttpTransport transport({{node.certificate()}});
    // Hashes the key inside the certificate this server presents, so the matching case needs no
    // stored constant.
    const QByteArray rightPin = ZarnTlsCertificatePinningPolicy::subjectPublicKeyInfoSha256(node.certificate().toDer());
    ASSERT_EQ(rightPin.size(), 32);

    struct Case {
        const char *name;
        QByteArray pin;
        bool reaches;
    };
    const Case cases[] = {
        {"pinned key", rightPin, true},
        {"other key", QByteArray(32, '\x5a'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The matching case leaves one request in the log, which would spoil the check for an
        // empty log in the next case.
        node.clearRequests();
        ZarnCertificatePinTable pins;
        pins[node.baseUrl().host()] = {{ZarnCertificatePinEntry::Kind::SubjectPublicKeyInfoSha256, c.pin}};
        ZarnV24LiveSecurityRuntime runtime({ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback, pins});

        HttpRequest request = rpcPost(node.url(QStringLiteral("/rpc")));
        // The gate lets both pins pass: the host has an entry, and whether the key matches is not
        // known until the server presents its certificate.
        ASSERT_TRUE(runtime.gateOutboundRpcRequest(request).allowed);
        const HttpResponse response = runTask(transport.send(request));
        if (c.reaches) {
            EXPECT_EQ(response.error, HttpError::None) << response.errorText.toStdString();
            EXPECT_EQ(response.status, 200);
            ASSERT_EQ(node.requests().size(), 1u);
            EXPECT_EQ(node.requests()[0].body, request.body);
        } else {
            EXPECT_EQ(response.error, HttpError::CertificateRejected);
            EXPECT_TRUE(node.requests().empty());
        }
    }
}

TEST(EndpointPinningHandshake, UnpinnedTlsNodeIsRefusedBeforeAnyConnection)
{
    FakeHttpServer node(FakeHttpServer::Options{true});
    ZarnV24LiveSecurityRuntime runtime({ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback, {}});
    HttpRequest request = rpcPost(node.url(QStringLiteral("/rpc")));
    const auto verdict = runtime.gateOutboundRpcRequest(request);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(verdict.rejectionCode, QStringLiteral("UNPINNED_HOST_REJECTED"));
    // A refused request is handed back without a certificate check attached.
    EXPECT_FALSE(request.certificateCheck);
    EXPECT_TRUE(node.requests().empty());
}
