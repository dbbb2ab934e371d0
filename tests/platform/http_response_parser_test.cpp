/*
 * Feeds raw HTTP reply bytes to HttpResponseParser and checks the state, status, body and overflow
 * flag it ends in. A table of replies is parsed whole and byte by byte, then a HEAD answer and an
 * endless head are tried. The last test parses each stream whole and requires the same outcome
 * from many ways of cutting it. A parser holds the progress of one exchange, so each run builds
 * its own, feeds it in order and calls closed() only after the last byte.
 */
#include <gtest/gtest.h>
#include <random>

#include "platform/http_response_parser.h"
#include "support/qt_printers.h"

using namespace zarn;
using State = HttpResponseParser::State;

TEST(HttpResponseParser, FramesBodiesTheWayThePeerDeclaresThem)
{
    struct Case {
        const char *name;
        QByteArray wire;
        // True when the peer hangs up after the last byte. A body with neither a length nor
        // chunking can end only this way, while a length or chunk still open at that moment is a
        // failure.
        bool closeAfter;
        // The largest body accepted, in bytes, with -1 for no limit. It is inclusive: with a cap
        // of 5, "12345" is Done and "123456" fails.
        qint64 cap;
        State expected;
        int status;
        QByteArray body;
        // Tells a body refused for its size from one refused for its form. Both end in Failed, but
        // only the rows over the cap expect true.
        bool overflow;
    };
    // With Content-Length 5, "hello+extra" yields "hello" and the six bytes behind it stay out of
    // the body, even when they arrive after Done. In the cut chunk, "a" announces ten bytes and
    // three come. A reply that fails after its status line still reports 200; one that is not HTTP
    // keeps 0.
    const std::vector<Case> cases = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello+extra", false, -1, State::Done, 200, "hello", false},
        {"chunked with extension and trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nwiki\r\n5\r\npedia\r\n0\r\nX-T: 1\r\n\r\n",
         false, -1, State::Done, 200, "wikipedia", false},
        {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         false, -1, State::Done, 200, "ok", false},
        {"close delimited", "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, -1, State::Done, 200, "until the end", false},
        {"interim 100 is skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", false, -1, State::Done, 204, "", false},
        {"length cut short by close", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, -1, State::Failed, 200, "", false},
        {"chunk cut short by close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nabc", true, -1, State::Failed, 200, "", false},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false, -1, State::Failed, 200, "", false},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, -1, State::Failed, 200, "", false},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, -1, State::Failed, 200, "", false},
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n", false, -1, State::Failed, 0, "", false},
        {"chunked over the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n0\r\n\r\n", false, 5, State::Failed, 200, "", true},
        {"close delimited over the cap", "HTTP/1.1 200 OK\r\n\r\n123456", true, 5, State::Failed, 200, "", true},
        {"exactly the cap", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12345", false, 5, State::Done, 200, "12345", false},
    };
    for (const auto &c : cases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : ""));
            // The second argument says whether the reply answers a HEAD request; false means a
            // body is expected.
            HttpResponseParser p(c.cap, false);
            if (byteByByte) {
                for (char ch : c.wire)
                    p.feed(QByteArray(1, ch));
            } else {
                p.feed(c.wire);
            }
            if (c.closeAfter)
                p.closed();
            EXPECT_EQ(p.state(), c.expected) << p.failure().toStdString();
            EXPECT_EQ(p.status(), c.status);
            EXPECT_EQ(p.overflow(), c.overflow);
            // The body is compared for finished replies only, so the empty body in the Failed rows
            // is never checked.
            if (c.expected == State::Done) {
                EXPECT_EQ(p.takeBody(), c.body);
            }
        }
    }
}

TEST(HttpResponseParser, HeadAnswersAndOversizedHeadsAreBounded)
{
    // For a HEAD answer the blank line ends the reply. The 1000 declared bytes never come, yet the
    // state is Done and the length can still be read.
    HttpResponseParser head(-1, true);
    EXPECT_EQ(head.feed("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"), State::Done);
    EXPECT_EQ(head.declaredLength(), 1000);

    HttpResponseParser endless(-1, false);
    QByteArray junk = "HTTP/1.1 200 OK\r\n";
    // Each turn adds 109 bytes, until the head is just over the limit. No blank line ends it, so
    // the failure has to come from its size.
    while (junk.size() <= HttpResponseParser::kMaxHeadBytes)
        junk += "X-Pad: " + QByteArray(100, 'p') + "\r\n";
    EXPECT_EQ(endless.feed(junk), State::Failed);
}

namespace {

// Everything a reader of the parser can see once the bytes have arrived and the
// connection closed.
struct Outcome {
    State state;
    QString failure;
    int status;
    HttpHeaders headers;
    QByteArray body;
    bool overflow;
    bool headComplete;
    // Compares every field, so a difference in the failure text or the headers between two ways of
    // cutting counts as well.
    bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &o)
{
    return out << "state " << int(o.state) << " '" << o.failure.toStdString() << "' status " << o.status << " body " << o.body.size()
               << (o.overflow ? " overflow" : "");
}

// The cuts are rising offsets into the wire. For ten bytes, {3, 7} feeds pieces of 3, 4 and 3
// bytes, and an empty list feeds the stream whole.
Outcome outcomeOf(const QByteArray &wire, const QList<qsizetype> &cuts)
{
    // The body cap of 4096 lies below the 5000-byte body of one row and above the bodies of the
    // others.
    HttpResponseParser parser(4096, false);
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        parser.feed(wire.mid(from, cut - from));
        from = cut;
    }
    parser.feed(wire.mid(from));
    parser.closed();
    // A braced list is evaluated from left to right, so the state, failure, status and headers are
    // read before takeBody().
    return {parser.state(), parser.failure(), parser.status(), parser.headers(), parser.takeBody(), parser.overflow(), parser.headComplete()};
}

} // namespace

// One byte stream has one answer however it is cut: whole, at every single place near
// each limit (and anywhere in a short reply), byte by byte, and in random pieces.
TEST(HttpResponseParser, OneAnswerHoweverTheBytesAreSplit)
{
    constexpr qsizetype kCap = HttpResponseParser::kMaxHeadBytes;
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray body = "4\r\nabcd\r\n0\r\n";
    // "X-T: " takes 5 bytes, so the trailer line is exactly length bytes long without its line
    // end.
    const auto trailer = [&](qsizetype length) { return chunkedHead + body + "X-T: " + QByteArray(length - 5, 't') + "\r\n\r\n"; };
    const auto head = [&](qsizetype length) {
        const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-P: ";
        return start + QByteArray(length - start.size(), 'p') + "\r\n\r\nok";
    };
    // "4;" takes 2 bytes, so a length of 1024 gives 1022 extension letters. The line end is not
    // counted.
    const auto chunkLine = [&](qsizetype length) { return chunkedHead + "4;" + QByteArray(length - 2, 'e') + "\r\nabcd\r\n0\r\n\r\n"; };
    struct Case {
        const char *what;
        QByteArray wire;
        qsizetype limitAt; // where the cap falls in the stream, -1 when none matters
        State state;
    };
    const qsizetype trailerStart = chunkedHead.size() + body.size();
    const qsizetype chunkStart = chunkedHead.size();
    const std::vector<Case> cases = {
        {"trailer line at the cap", trailer(kCap), trailerStart + kCap, State::Done},
        {"trailer line one past the cap", trailer(kCap + 1), trailerStart + kCap, State::Failed},
        {"trailer line far past the cap", trailer(kCap + 5000), trailerStart + kCap, State::Failed},
        {"head at the cap", head(kCap), kCap, State::Done},
        {"head one past the cap", head(kCap + 1), kCap, State::Failed},
        {"chunk line at its cap", chunkLine(1024), chunkStart + 1024, State::Done},
        {"chunk line one past its cap", chunkLine(1025), chunkStart + 1024, State::Failed},
        {"chunked reply", chunkedHead + body + "\r\n", -1, State::Done},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", -1, State::Done},
        {"close-delimited body", "HTTP/1.0 200 OK\r\n\r\nuntil the end", -1, State::Done},
        {"body over the cap", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(5000, 'b'), -1, State::Failed},
        {"bare LF in the trailer", chunkedHead + body + "X-T: a\nb\r\n\r\n", -1, State::Failed},
        {"cut in a chunk", chunkedHead + "a\r\nabc", -1, State::Failed},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n", -1, State::Failed},
    };
    std::mt19937 random(63); // fixed: the same pieces every run
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome whole = outcomeOf(c.wire, {});
        EXPECT_EQ(whole.state, c.state) << whole;
        QList<QList<qsizetype>> splits;
        const qsizetype size = c.wire.size();
        // Near a limit the cuts run from 6 bytes before it to 5 after, which covers the line ends
        // there. Without a limit every place inside the stream is tried.
        const qsizetype from = c.limitAt < 0 ? 1 : std::max<qsizetype>(1, c.limitAt - 6);
        const qsizetype to = c.limitAt < 0 ? size : std::min(size, c.limitAt + 6);
        for (qsizetype at = from; at < to; ++at)
            splits.append(QList<qsizetype>{at});
        QList<qsizetype> everyByte;
        for (qsizetype at = 1; at < size; ++at)
            everyByte.append(at);
        splits.append(everyByte);
        for (int run = 0; run < 20; ++run) {
            QList<qsizetype> cuts;
            for (qsizetype at = 0;;) {
                // Steps of 1 to 9000 bytes keep the offsets rising. A short reply is often passed
                // in one step, which leaves no cuts.
                at += 1 + qsizetype(random() % 9000);
                if (at >= size)
                    break;
                cuts.append(at);
            }
            splits.append(cuts);
        }
        for (const auto &cuts : splits) {
            const Outcome pieces = outcomeOf(c.wire, cuts);
            ASSERT_EQ(pieces, whole) << cuts.size() << " pieces, the first cut at " << cuts.value(0);
        }
    }
}
