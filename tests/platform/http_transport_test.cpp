/*
 * Sends real requests over local sockets to fake servers and checks both sides: the error, status
 * and body the caller gets, and the requests the server recorded. The direct tests cover exact
 * sending, faults, time-outs, size caps, TLS and refused requests. Later ones put a routing layer
 * in front, or load the transport from the network library. A refusal is often paired with the
 * server's request count, which shows that nothing was sent. Routes and faults must be set before
 * the request goes out.
 */
#include <gtest/gtest.h>

#include "devnet/services/fake_http_server.h"
#include "plugins/network/qt_http_transport.h"
#include "platform/network_library.h"
#include "platform/platform.h"
#include "platform/routing_http_transport.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

namespace {

// The three limits are for connecting, for the head and for the body, in that order. Tests that
// provoke a time-out replace them.
HttpRequest get(const QUrl &url)
{
    HttpRequest r;
    r.url = url;
    r.timeouts = {2000ms, 2000ms, 2000ms};
    return r;
}

// Runs the asynchronous send to its end, so a test can read the response on the next line. The
// request is taken by value, and a caller that passes a variable can change it and send it again.
HttpResponse sendNow(HttpTransport &t, HttpRequest r) { return runTask(t.send(std::move(r))); }

} // namespace

TEST(QtHttpTransport, SendsMethodUrlHeadersAndBodyExactlyAndReturnsAnyStatus)
{
    FakeHttpServer fake;
    fake.route("POST", "/api/v1/x", [](const RecordedRequest &) {
        return FakeResponse{201, {{"Content-Type", "application/json"}, {"X-Trace", "t1"}}, "{\"ok\":true}"};
    });
    QtHttpTransport transport;

    // %C3%BC is "ü" in UTF-8. It has to reach the server so that it decodes to that one letter,
    // neither encoded twice nor lost.
    HttpRequest post = get(fake.url("/api/v1/x?a=1&b=%C3%BC"));
    post.method = "POST";
    post.headers = {{"Content-Type", "application/json"}, {"X-Zarn-Device", "dev_linux_1"}};
    post.body = "{\"k\":\"değer\"}";
    const HttpResponse r = sendNow(transport, post);
    ASSERT_EQ(r.error, HttpError::None) << r.errorText.toStdString();
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "{\"ok\":true}");
    // The server sent X-Trace, so this also shows that header names are looked up without regard
    // to case.
    EXPECT_EQ(r.header("x-trace"), "t1");
    // {"ok":true} is 11 bytes long.
    EXPECT_EQ(r.declaredLength, 11);

    // The count is asserted because the next line indexes the first request.
    ASSERT_EQ(fake.requests().size(), 1u);
    const RecordedRequest &seen = fake.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/api/v1/x");
    EXPECT_EQ(seen.query.queryItemValue("a"), "1");
    EXPECT_EQ(seen.query.queryItemValue("b", QUrl::FullyDecoded), QString::fromUtf8("ü"));
    EXPECT_EQ(seen.header("X-Zarn-Device"), "dev_linux_1");
    EXPECT_EQ(seen.body, post.body);

    // An error status is an answer, not a transport failure.
    const HttpResponse missing = sendNow(transport, get(fake.url("/nowhere")));
    EXPECT_EQ(missing.error, HttpError::None);
    EXPECT_EQ(missing.status, 404);
    // The path has no route, so the fake answers with its own JSON error, and that body must reach
    // the caller despite the 404.
    EXPECT_EQ(nlohmann::json::parse(missing.body.toStdString())["error_code"], "NOT_FOUND");
}

TEST(QtHttpTransport, EveryScriptedFaultIsReportedDistinctly)
{
    struct Case {
        const char *name;
        FaultScript fault;
        HttpTimeouts timeouts;
        qint64 cap;
        HttpError expected;
        int expectedStatus;
    };
    const QByteArray body(4000, 'b');
    // Each delay is set against two limits. A head 600 ms late breaks its 150 ms limit, while one
    // 300 ms late passes under 2000 ms although the connect limit is 150 ms, so time in one step
    // is not charged to another. The status shows how far the exchange got: 0 when no head
    // arrived, 200 when the body failed after it.
    const std::vector<Case> cases = {
        {"slow head", {FakeFault::DelayHead, 600ms}, {2000ms, 150ms, 2000ms}, -1, HttpError::HeadTimeout, 0},
        {"slow head within its own step", {FakeFault::DelayHead, 300ms}, {150ms, 2000ms, 2000ms}, -1, HttpError::None, 200},
        {"stall mid body", {FakeFault::DelayMidBody, 600ms}, {2000ms, 2000ms, 150ms}, -1, HttpError::BodyTimeout, 200},
        {"slow body within its own step", {FakeFault::DelayMidBody, 200ms}, {2000ms, 100ms, 2000ms}, -1, HttpError::None, 200},
        {"html page", {FakeFault::HtmlPage}, {}, 1 << 20, HttpError::None, 200},
        {"streamed body over the cap", {FakeFault::OversizedBody, 0ms, 300000}, {}, 65536, HttpError::BodyTooLarge, 200},
        {"declared length over the cap", {FakeFault::DeclaredTooLarge, 0ms, 50'000'000}, {2000ms, 2000ms, 5000ms}, 65536, HttpError::BodyTooLarge, 200},
        {"dropped after the request", {FakeFault::DropAfterRequest}, {}, -1, HttpError::ConnectionDropped, 0},
        {"dropped mid body", {FakeFault::DropMidBody}, {}, -1, HttpError::ConnectionDropped, 200},
        {"redirect", {FakeFault::Redirect, 0ms, 0, "http://127.0.0.1:1/elsewhere"}, {}, -1, HttpError::RedirectRefused, 302},
    };
    QtHttpTransport transport;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row starts the request and abort counts at zero. The transport is
        // shared, so a failed exchange must leave it usable for the next row.
        FakeHttpServer fake;
        fake.route("GET", "/data", [&](const RecordedRequest &) { return FakeResponse::text(body); });
        fake.injectFault(c.fault);
        HttpRequest req = get(fake.url("/data"));
        req.timeouts = c.timeouts;
        req.maxBodyBytes = c.cap;
        QElapsedTimer clock;
        // Started right before sending, so that a refusal made from the head can be told from one
        // that waited for the body limit.
        clock.start();
        const HttpResponse r = sendNow(transport, req);
        // Names are compared instead of enum values, so a mismatch prints readable text.
        EXPECT_EQ(httpErrorName(r.error), httpErrorName(c.expected)) << r.errorText.toStdString();
        EXPECT_EQ(r.status, c.expectedStatus);
        EXPECT_EQ(fake.requests().size(), 1u) << "a redirect or retry must not send a second request";
        switch (c.fault.fault) {
        case FakeFault::DelayHead:
        case FakeFault::DelayMidBody:
            // Delay rows that are meant to time out share these faults, so the full body is
            // required only where success is expected.
            if (c.expected == HttpError::None) {
                EXPECT_EQ(r.body, body);
            }
            break;
        case FakeFault::HtmlPage:
            EXPECT_TRUE(r.header("Content-Type").startsWith("text/html"));
            EXPECT_TRUE(r.body.startsWith("<!DOCTYPE html>"));
            break;
        case FakeFault::OversizedBody:
            // Without a declared length the excess can be noticed only by counting the bytes as
            // they arrive.
            EXPECT_FALSE(r.declaredLength.has_value());
            EXPECT_TRUE(r.body.isEmpty()) << "a refused body is not handed out in part";
            break;
        case FakeFault::DeclaredTooLarge:
            EXPECT_EQ(r.declaredLength, 50'000'000);
            // The body limit in this row is 5000 ms, so ending in under 4000 ms shows that the
            // declared 50,000,000 bytes were enough to refuse.
            EXPECT_LT(clock.elapsed(), 4000) << "refused from the head, not after the body time-out";
            // The server learns of the abort through the event loop, possibly after the response
            // is back, so the loop has to be run until it does.
            EXPECT_TRUE(processEventsUntil([&] { return fake.clientAborts() == 1; })) << "the connection must be aborted";
            break;
        case FakeFault::Redirect:
            // The target is reported to the caller but not followed.
            EXPECT_EQ(r.header("Location"), "http://127.0.0.1:1/elsewhere");
            break;
        default:
            break;
        }
    }
}

TEST(QtHttpTransport, BodyCapIsInclusive)
{
    FakeHttpServer fake;
    fake.route("GET", "/exact", [](const RecordedRequest &) { return FakeResponse::text(QByteArray(1000, 'e')); });
    QtHttpTransport transport;
    // The body is 1000 bytes: a cap of 1000 lets it through and 999 refuses it.
    for (qint64 cap : {qint64(1000), qint64(999)}) {
        SCOPED_TRACE(cap);
        HttpRequest req = get(fake.url("/exact"));
        req.maxBodyBytes = cap;
        const HttpResponse r = sendNow(transport, req);
        EXPECT_EQ(r.error, cap >= 1000 ? HttpError::None : HttpError::BodyTooLarge);
    }
}

TEST(QtHttpTransport, StalledPeersTimeOutInTheStepTheyStallIn)
{
    FakeHttpServer fake;
    QtHttpTransport transport;
    struct Case {
        QUrl url;
        HttpError expected;
    };
    // Over TLS a peer that never answers stalls the handshake (connect step); over
    // plain HTTP the request goes out and the head never comes.
    const std::vector<Case> cases = {
        {fake.silentUrl(QStringLiteral("https")), HttpError::ConnectTimeout},
        {fake.silentUrl(QStringLiteral("http")), HttpError::HeadTimeout},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        HttpRequest req = get(c.url);
        // The limits are equal, so only the kind of error can tell in which step the peer stalled.
        req.timeouts = {200ms, 200ms, 200ms};
        EXPECT_EQ(httpErrorName(sendNow(transport, req).error), httpErrorName(c.expected));
    }
}

TEST(QtHttpTransport, WholeExchangeLimitEndsASlowBodyEvenWhenEachStepIsInTime)
{
    FakeHttpServer fake;
    fake.routeJson("GET", QStringLiteral("/slow"), {{"ok", true}});
    fake.injectFault({FakeFault::DelayMidBody, 400ms, 0, {}, QStringLiteral("/slow")});
    QtHttpTransport transport;
    HttpRequest req = get(fake.url(QStringLiteral("/slow")));
    // The fourth value limits the whole exchange. The 400 ms stall fits the 2000 ms body step but
    // not the 150 ms total, and since the body was being read by then, the error is BodyTimeout.
    req.timeouts = {2000ms, 2000ms, 2000ms, 150ms};
    EXPECT_EQ(httpErrorName(sendNow(transport, req).error), httpErrorName(HttpError::BodyTimeout));
    // Without a total only the step limits count, and a 100 ms stall is well within them.
    req.timeouts.total.reset();
    fake.injectFault({FakeFault::DelayMidBody, 100ms, 0, {}, QStringLiteral("/slow")});
    EXPECT_EQ(sendNow(transport, req).status, 200);
}

TEST(QtHttpTransport, TlsFailuresAndTheCertificateCheck)
{
    // This fake speaks TLS with its own certificate. The trusting transport is given that
    // certificate, while the other has only the system's roots and must fail the handshake.
    FakeHttpServer tls(FakeHttpServer::Options{true});
    tls.route("POST", "/v1/rpc/tx/submit", [](const RecordedRequest &) { return FakeResponse::json({{"ok", true}}); });
    QtHttpTransport trusting(QtHttpTransportOptions{{tls.certificate()}});
    QtHttpTransport systemOnly;

    // Builds a new request on each call, so a certificate check set for one case does not carry
    // over to the next.
    auto post = [&] {
        HttpRequest r = get(tls.url("/v1/rpc/tx/submit"));
        r.method = "POST";
        r.body = "{\"signed\":\"tx\"}";
        return r;
    };

    // Not trusted by the system roots.
    EXPECT_EQ(sendNow(systemOnly, post()).error, HttpError::TlsFailure);
    // The request would follow the handshake, so a failed handshake leaves the server with nothing
    // recorded.
    EXPECT_TRUE(tls.requests().empty());

    // Trusted, and the check sees the presented chain.
    QList<QByteArray> seenChain;
    HttpRequest accepted = post();
    accepted.certificateCheck = [&](const QList<QByteArray> &chain) {
        // The chain is copied out so that it can be compared after the call has ended.
        seenChain = chain;
        return true;
    };
    const HttpResponse ok = sendNow(trusting, accepted);
    EXPECT_EQ(ok.error, HttpError::None) << ok.errorText.toStdString();
    ASSERT_FALSE(seenChain.isEmpty());
    // The server's own certificate comes first in the chain, in DER form.
    EXPECT_EQ(seenChain.first(), tls.certificate().toDer());
    EXPECT_EQ(tls.requests().size(), 1u);

    // A rejecting (or throwing) check stops the call before the body leaves.
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        HttpRequest rejected = post();
        // An exception from the check must count as a rejection and not escape to the caller of
        // send.
        rejected.certificateCheck = [throws](const QList<QByteArray> &) -> bool {
            if (throws)
                throw std::runtime_error("pin store unreadable");
            return false;
        };
        EXPECT_EQ(sendNow(trusting, rejected).error, HttpError::CertificateRejected);
        // The count is still 1 from the accepted request, so neither rejected POST reached the
        // server.
        EXPECT_EQ(tls.requests().size(), 1u);
    }

    // A peer that answers the handshake with plain text.
    FakeHttpServer plain;
    // The https scheme makes the client start a handshake, so the plain reply is reported as a TLS
    // failure and its 400 is not taken for a status.
    EXPECT_EQ(sendNow(trusting, get(plain.rawUrl("HTTP/1.1 400 Bad Request\r\n\r\n", QStringLiteral("https")))).error,
              HttpError::TlsFailure);
}

TEST(QtHttpTransport, RefusesRequestsItCannotSendSafely)
{
    FakeHttpServer fake;
    QtHttpTransport transport;
    struct Case {
        const char *name;
        QUrl url;
        QByteArray method;
        bool withCheck;
        HttpError expected;
    };
    // A line break in the method would put a header line of the caller's making into the request.
    // A certificate check on a plain URL could never run, so the request is refused instead of
    // being sent unchecked.
    const std::vector<Case> cases = {
        {"relative url", QUrl(QStringLiteral("/rpc")), "GET", false, HttpError::InvalidRequest},
        {"other scheme", QUrl(QStringLiteral("ftp://127.0.0.1/x")), "GET", false, HttpError::InvalidRequest},
        {"method with a line break", fake.url("/x"), "GET\r\nX: y", false, HttpError::InvalidRequest},
        {"certificate check without TLS", fake.url("/x"), "GET", true, HttpError::CertificateRejected},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest r = get(c.url);
        r.method = c.method;
        // This check accepts any chain, so the rejection can come only from the lack of TLS.
        if (c.withCheck)
            r.certificateCheck = [](const QList<QByteArray> &) { return true; };
        EXPECT_EQ(sendNow(transport, r).error, c.expected);
    }
    // Two of the rows point at this server, so an empty list shows they were stopped before
    // sending.
    EXPECT_TRUE(fake.requests().empty());
}

TEST(RoutingHttpTransport, RoutesNamedOriginsToFakesAndRefusesTheRest)
{
    FakeHttpServer eth;
    // Only POST has a route here. The GET at the end of the test therefore gets a 404, which shows
    // that it arrived.
    eth.routeJson("POST", "/eth/rpc", {{"jsonrpc", "2.0"}, {"result", "0x1"}});
    auto routing = std::make_shared<RoutingHttpTransport>(std::make_shared<QtHttpTransport>());
    routing->addRoute(QUrl(QStringLiteral("https://eth.test")), eth.url("/eth"));

    HttpRequest r = get(QUrl(QStringLiteral("https://ETH.test/rpc?x=1")));
    r.method = "POST";
    r.body = "{}";
    // The fake speaks plain HTTP, where the inner transport refuses a request with a check.
    // Success therefore means that the router does not pass the check on for a routed request.
    r.certificateCheck = [](const QList<QByteArray> &) { return true; };
    const HttpResponse ok = sendNow(*routing, r);
    ASSERT_EQ(ok.error, HttpError::None) << ok.errorText.toStdString();
    ASSERT_EQ(eth.requests().size(), 1u);
    EXPECT_EQ(eth.requests()[0].path, "/eth/rpc");
    EXPECT_EQ(eth.requests()[0].query.queryItemValue("x"), "1");
    // The server still sees the name the caller asked for, not the loopback address.
    EXPECT_EQ(eth.requests()[0].header("Host"), "eth.test");

    struct Case {
        const char *url;
        bool routed;
    };
    const std::vector<Case> cases = {
        {"https://eth.test:8545/rpc", false}, // another port is another origin
        {"http://eth.test/rpc", false},       // another scheme too
        {"https://bsc.test/rpc", false},
        {"https://eth.test:443/rpc", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        // resolve() gives an empty URL when no route matches. Port 443 is the default for https,
        // so naming it leaves the origin the same.
        EXPECT_EQ(!routing->resolve(QUrl(QString::fromLatin1(c.url))).isEmpty(), c.routed);
    }
    EXPECT_EQ(sendNow(*routing, get(QUrl(QStringLiteral("https://bsc.test/rpc")))).error, HttpError::NetworkError);
    // Loopback needs no route.
    EXPECT_EQ(sendNow(*routing, get(eth.url("/eth/rpc"))).status, 404);
}

// The product's transport comes from the network library, loaded on the first request.
TEST(NetworkLibrary, TheDefaultTransportAndTheAddressChecksComeFromTheLibrary)
{
    ZarnNetworkLibrary &library = ZarnNetworkLibrary::process();
    // Asserted because the default transport and the address checks below depend on the loaded
    // functions.
    ASSERT_NE(library.functions(), nullptr) << library.error().toStdString();
    EXPECT_TRUE(library.error().isEmpty());

    FakeHttpServer fake;
    fake.route("GET", "/status", [](const RecordedRequest &) { return FakeResponse{200, {}, "up"}; });
    const auto transport = createDefaultHttpTransport();
    for (int i = 0; i < 2; ++i) {
        const HttpResponse r = sendNow(*transport, get(fake.url("/status")));
        EXPECT_EQ(r.error, HttpError::None) << r.errorText.toStdString();
        EXPECT_EQ(r.body, "up");
    }

    struct Case {
        const char *host;
        bool loopback, pairing, privateLiteral;
    };
    const Case cases[] = {
        {"127.0.0.1", true, false, true},    {"::1", true, false, true},
        {"192.168.1.20", false, true, true}, {"192.168.001.020", false, false, true}, // not its canonical form
        {"10.1.2.3", false, false, true},    {"::ffff:10.0.0.1", false, false, true},
        {"fe80::1", false, false, true},     {"8.8.8.8", false, false, false},
        {"node.example.org", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        const QString host = QString::fromLatin1(c.host);
        EXPECT_EQ(zarnIsLoopbackAddress(host), c.loopback);
        EXPECT_EQ(zarnIsLanPairingAddress(host), c.pairing);
        EXPECT_EQ(zarnIsPrivateAddressLiteral(host), c.privateLiteral);
    }
}

TEST(NetworkLibrary, AMissingOrForeignLibraryFailsEveryRequestAndEveryCheckCautiously)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile notALibrary(dir.filePath(QStringLiteral("zarn_network.so")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not an ELF file");
    // Closed so that the text is on disk before the loader opens the file.
    notALibrary.close();
    struct Case {
        const char *name;
        QString path;
        // The wording differs by the stage that failed: no path, a file that does not load, or one
        // that loads without the entry point.
        const char *named; // what the error says
    };
    const Case cases[] = {
        {"missing", dir.filePath(QStringLiteral("absent.so")), "could not be loaded"},
        {"not a library", notALibrary.fileName(), "could not be loaded"},
        // A real library without the entry point: another build's, or another file.
        {"no entry point", QStringLiteral(ZARN_RUNTIME_DIR "/data/zarn_qr_reader.so"), "another build"},
        {"no path", QString(), "not found"},
    };
    FakeHttpServer fake;
    fake.route("GET", "/status", [](const RecordedRequest &) { return FakeResponse{200, {}, "up"}; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The transport and the checks below are handed this object, so it is declared first and
        // outlives them.
        ZarnNetworkLibrary library(c.path);
        EXPECT_EQ(library.functions(), nullptr);
        EXPECT_TRUE(library.error().contains(QLatin1String(c.named))) << library.error().toStdString();
        ZarnDeferredHttpTransport transport(library);
        const HttpResponse r = sendNow(transport, get(fake.url("/status")));
        EXPECT_EQ(r.error, HttpError::NetworkError);
        EXPECT_EQ(r.errorText, library.error());
        EXPECT_FALSE(zarnIsLoopbackAddress(QStringLiteral("127.0.0.1"), library));
        EXPECT_FALSE(zarnIsLanPairingAddress(QStringLiteral("192.168.1.20"), library));
        EXPECT_TRUE(zarnIsPrivateAddressLiteral(QStringLiteral("8.8.8.8"), library)) << "refused, not let through";
    }
    // The server was reachable and had a route, so an empty list shows that no request went out by
    // another way.
    EXPECT_TRUE(fake.requests().empty());
}
