/*
 * Sends requests through the Qt transport to a peer that writes prepared bytes and then ends the
 * connection in a chosen way, and compares what comes back with the row's expectation. A
 * FramingCase carries both sides: the wire bytes and ending go to the peer, the method and body
 * cap into the request, and the rest is checked by expectCase(). The tables cover plain
 * connections, a very finely chunked body and TLS, where the rules for the end of a body are
 * stricter.
 */
#include <gtest/gtest.h>

#include "fakes/raw_http_peer.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"
#include "support/qt_printers.h"

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

namespace {

// Rows fill the fields by position and stop at the last one they change, so a new field belongs at
// the end. The default cap is 1048576 bytes, which is why a declared length of 2000000 counts as
// too large.
struct FramingCase {
    const char *name;
    QByteArray wire;
    RawEnd end = RawEnd::Close;
    HttpError error = HttpError::None;
    QByteArray body = {};
    int status = 200;
    qint64 cap = 1024 * 1024;
    QByteArray method = "GET";
};

// Takes only the method and the cap from the case; the wire bytes have already gone to the peer
// when the url was made.
HttpResponse exchange(QtHttpTransport &transport, const QUrl &url, const FramingCase &c)
{
    HttpRequest r;
    r.method = c.method;
    r.url = url;
    r.maxBodyBytes = c.cap;
    // Long enough that a case which should fail at once cannot pass as a time-out.
    r.timeouts = {5000ms, 5000ms, 5000ms};
    return runTask(transport.send(std::move(r)));
}

// An error must come with an empty body, so that a partial download cannot pass for a reply.
// Status and body are compared only on success.
void expectCase(const HttpResponse &r, const FramingCase &c)
{
    EXPECT_EQ(r.error, c.error) << httpErrorName(r.error).toStdString() << ": " << r.errorText.toStdString();
    if (c.error == HttpError::None) {
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    } else {
        EXPECT_TRUE(r.body.isEmpty());
    }
}

// A chunk of one byte takes 6 on the wire, "1", CRLF, "x", CRLF, and the closing "0" with its two
// CRLFs takes 5, hence the size reserved.
QByteArray oneByteChunks(int count)
{
    QByteArray wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    wire.reserve(wire.size() + count * 6 + 5);
    for (int i = 0; i < count; ++i)
        wire += "1\r\nx\r\n";
    return wire + "0\r\n\r\n";
}

} // namespace

// Every reply is written byte for byte by a raw peer; what comes back must be either
// the whole body as the peer framed it or an error, never a cut or re-framed body.
TEST(HttpFraming, RepliesAreReadAsTheirFramingSaysOrRefused)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // Rows that end in Hold leave the connection open, so the transport has to find the end of the
    // body, or the error, from the bytes alone; a close cannot help it. Where chunked coding and a
    // length meet, the chunks decide: the row announcing 99 bytes still yields the two of "ok".
    // The rows with a cap of 5 test both sides of it, for a declared length and for a body that
    // runs until the close: five bytes pass, six are refused.
    const std::vector<FramingCase> cases = {
        // Transfer-Encoding is one comma-separated list that must be exactly "chunked".
        {"te suffix match", ok + "Transfer-Encoding: xchunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", RawEnd::Close, HttpError::ProtocolError},
        {"te gzip, chunked on one line", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\n\x1f\x8b\x08\r\n0\r\n\r\n", RawEnd::Close, HttpError::ProtocolError},
        {"te gzip and chunked on two lines", ok + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", RawEnd::Close,
         HttpError::ProtocolError},
        {"te chunked, an empty te line and a length", ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding:\r\nContent-Length: 3\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         RawEnd::Close, HttpError::None, "hello"},
        {"te chunked in another case and padded", ok + "Transfer-Encoding:  Chunked \r\n\r\n2\r\nok\r\n0\r\n\r\n", RawEnd::Close, HttpError::None, "ok"},
        {"te on an HTTP/1.0 reply", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", RawEnd::Close, HttpError::ProtocolError},
        {"chunked wins over a length", ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", RawEnd::Close, HttpError::None, "ok"},
        // Close-delimited bodies end only with an orderly close of a plain connection.
        {"reset after 400 of 900 bytes", ok + "Content-Type: text/plain\r\n\r\n" + QByteArray(400, 'a'), RawEnd::Reset, HttpError::ConnectionDropped},
        {"close delimited and closed cleanly", ok + "\r\n" + QByteArray(900, 'b'), RawEnd::Close, HttpError::None, QByteArray(900, 'b')},
        {"length cut by a reset", ok + "Content-Length: 900\r\n\r\n" + QByteArray(400, 'a'), RawEnd::Reset, HttpError::ConnectionDropped},
        // The cap applies only when a body follows.
        {"head of a large file", ok + "Content-Length: 2000000\r\n\r\n", RawEnd::Hold, HttpError::None, "", 200, 1024 * 1024, "HEAD"},
        {"204 with a large length", "HTTP/1.1 204 No Content\r\nContent-Length: 2000000\r\n\r\n", RawEnd::Hold, HttpError::None, "", 204},
        // A 304 is a 3xx: refused like every redirect, not for its length.
        {"304 with a large length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 2000000\r\n\r\n", RawEnd::Hold, HttpError::RedirectRefused},
        {"a declared body above the cap", ok + "Content-Length: 2000000\r\n\r\nabc", RawEnd::Hold, HttpError::BodyTooLarge},
        // A malformed head is a protocol error, whatever its status says.
        {"redirect with a broken header line", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nnot a header\r\n\r\n", RawEnd::Close, HttpError::ProtocolError},
        {"redirect well formed", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", RawEnd::Close, HttpError::RedirectRefused},
        // Lengths.
        {"empty content length", ok + "Content-Length:\r\n\r\nabc", RawEnd::Close, HttpError::ProtocolError},
        {"two different lengths", ok + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", RawEnd::Close, HttpError::ProtocolError},
        {"two equal lengths", ok + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", RawEnd::Hold, HttpError::None, "abc"},
        // Leniencies the message syntax does not allow.
        {"bare CR in a header value", ok + "X-A: a\rb\r\nContent-Length: 2\r\n\r\nok", RawEnd::Close, HttpError::ProtocolError},
        {"NUL in a header value", ok + QByteArray("X-A: a\0b\r\nContent-Length: 2\r\n\r\nok", 31), RawEnd::Close, HttpError::ProtocolError},
        {"bare LF lines inside the head", ok + "X-A: 1\n\nContent-Length: 2\r\n\r\nok", RawEnd::Close, HttpError::ProtocolError},
        {"chunk size with 0x", ok + "Transfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n", RawEnd::Close, HttpError::ProtocolError},
        {"chunk size padded", ok + "Transfer-Encoding: chunked\r\n\r\n 5 \r\nhello\r\n0\r\n\r\n", RawEnd::Close, HttpError::ProtocolError},
        {"chunk size with a trailing blank", ok + "Transfer-Encoding: chunked\r\n\r\n5 \r\nhello\r\n0\r\n\r\n", RawEnd::Close, HttpError::ProtocolError},
        {"version HTTP/1.X", "HTTP/1.X 200 OK\r\nContent-Length: 2\r\n\r\nok", RawEnd::Close, HttpError::ProtocolError},
        // Refused at the first bytes, not at the head time-out.
        {"an SSH banner", "SSH-2.0-OpenSSH_9.2\r\n", RawEnd::Hold, HttpError::ProtocolError},
        {"HTTP/0.9", "<html>hello</html>", RawEnd::Hold, HttpError::ProtocolError},
        {"unrequested 101", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", RawEnd::Hold, HttpError::ProtocolError},
        // What keeps working.
        {"chunked with extensions, quoted strings and trailers",
         ok + "Transfer-Encoding: chunked\r\n\r\n4;name=\"a;b \\\" c\"\r\nwiki\r\n5 ; q=1\r\npedia\r\n0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n",
         RawEnd::Close, HttpError::None, "wikipedia"},
        {"100 and 103 before 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok",
         RawEnd::Hold, HttpError::None, "ok"},
        {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", RawEnd::Hold, HttpError::None, "", 204},
        {"length at the cap", ok + "Content-Length: 5\r\n\r\n12345", RawEnd::Hold, HttpError::None, "12345", 200, 5},
        {"length one over the cap", ok + "Content-Length: 6\r\n\r\n123456", RawEnd::Hold, HttpError::BodyTooLarge, "", 200, 5},
        {"close delimited at the cap", ok + "\r\n12345", RawEnd::Close, HttpError::None, "12345", 200, 5},
        {"close delimited one over the cap", ok + "\r\n123456", RawEnd::Close, HttpError::BodyTooLarge, "", 200, 5},
        {"keep-alive reply with a length", ok + "Connection: keep-alive\r\nContent-Length: 2\r\n\r\nok", RawEnd::Hold, HttpError::None, "ok"},
    };
    RawHttpPeer peer;
    // One transport serves the whole table, so a row also shows that a held connection or unread
    // bytes from an earlier row do not spill into its reply.
    QtHttpTransport transport;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectCase(exchange(transport, peer.url({c.wire, c.end}), c), c);
    }
}

TEST(HttpFraming, AMillionOneByteChunksMakeOneBody)
{
    RawHttpPeer peer;
    QtHttpTransport transport;
    FramingCase c{"one-byte chunks", oneByteChunks(1000000), RawEnd::Close, HttpError::None, QByteArray(1000000, 'x')};
    // The wire is over 6,000,000 bytes and this cap is 2097152, so the case passes only if the cap
    // counts the decoded 1,000,000 bytes and not the chunk framing around them.
    c.cap = 2 * 1024 * 1024;
    expectCase(exchange(transport, peer.url({c.wire, c.end}), c), c);
}

// Qt cannot say whether a TLS peer sent its closure alert, so over https only a body
// with a length or chunking is complete; its end does not depend on how the peer closes.
TEST(HttpFraming, OverTlsOnlyFramedBodiesComplete)
{
    RawHttpPeer peer(true);
    // The transport is handed the certificate this peer presents, so the handshake does not depend
    // on a public authority.
    QtHttpTransport transport(QtHttpTransportOptions{{peer.certificate()}});
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // The first two rows differ only in how the peer closes and fail alike, because a body without
    // framing is refused over TLS either way. With framing, an abrupt cut does no harm once the
    // announced bytes are in: 1000 by length, or one chunk of 3e8, which is 1000 in hex. With 4000
    // announced and 1000 received, the cut is a dropped connection.
    const std::vector<FramingCase> cases = {
        {"close delimited, cut without close_notify", ok + "\r\n" + QByteArray(1000, 'a'), RawEnd::CutTls, HttpError::ProtocolError},
        {"close delimited, closed with close_notify", ok + "\r\n" + QByteArray(1000, 'a'), RawEnd::Close, HttpError::ProtocolError},
        {"length, cut without close_notify", ok + "Content-Length: 1000\r\n\r\n" + QByteArray(1000, 'a'), RawEnd::CutTls, HttpError::None,
         QByteArray(1000, 'a')},
        {"chunked, cut without close_notify", ok + "Transfer-Encoding: chunked\r\n\r\n3e8\r\n" + QByteArray(1000, 'a') + "\r\n0\r\n\r\n", RawEnd::CutTls,
         HttpError::None, QByteArray(1000, 'a')},
        {"length cut short", ok + "Content-Length: 4000\r\n\r\n" + QByteArray(1000, 'a'), RawEnd::CutTls, HttpError::ConnectionDropped},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectCase(exchange(transport, peer.url({c.wire, c.end}), c), c);
    }
}
