#include <gtest/gtest.h>

#include "platform/http_response_parser.h"
#include "support/qt_printers.h"

using namespace zarn;
using State = HttpResponseParser::State;

TEST(HttpResponseParser, FramesBodiesTheWayThePeerDeclaresThem)
{
    struct Case {
        const char *name;
        QByteArray wire;
        bool closeAfter;
        qint64 cap;
        State expected;
        int status;
        QByteArray body;
        bool overflow;
    };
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
            if (c.expected == State::Done) {
                EXPECT_EQ(p.takeBody(), c.body);
            }
        }
    }
}

TEST(HttpResponseParser, HeadAnswersAndOversizedHeadsAreBounded)
{
    HttpResponseParser head(-1, true);
    EXPECT_EQ(head.feed("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"), State::Done);
    EXPECT_EQ(head.declaredLength(), 1000);

    HttpResponseParser endless(-1, false);
    QByteArray junk = "HTTP/1.1 200 OK\r\n";
    while (junk.size() <= HttpResponseParser::kMaxHeadBytes)
        junk += "X-Pad: " + QByteArray(100, 'p') + "\r\n";
    EXPECT_EQ(endless.feed(junk), State::Failed);
}
