// How a devnet port reads requests (FakeHttpServer with limits), in process, against
// raw connections and on the fake clock: sizes refused with 413 before they are read,
// slow heads and bodies and lingering connections ended, connections bounded.
#include "devnet/devnet_door.h"
#include "devnet/devnet_log.h"
#include "devnet/services/fake_http_server.h"
#include "fakes/fake_clock.h"
#include "platform/platform.h"
#include "support/async.h"

#include <QScopeGuard>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::test {
namespace {

class Echo final : public FakeHttpServer {
public:
    explicit Echo(Limits limits) : FakeHttpServer(Options{false, 0, true, true, limits}) {}
    FakeResponse handle(const RecordedRequest &request) override
    {
        return FakeResponse::text("got " + QByteArray::number(request.body.size()) + " " + request.path.toUtf8());
    }
};

// One raw connection: what it sent and what came back until the server closed it.
class Peer {
public:
    explicit Peer(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_answer += m_socket.readAll(); });
        processEventsUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
        QCoreApplication::processEvents();
    }
    bool closedByServer(int ms = 5000)
    {
        return processEventsUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    bool answered(int ms = 5000)
    {
        return processEventsUntil([&] { return m_answer.contains("\r\n\r\n"); }, ms);
    }
    int status() const { return m_answer.startsWith("HTTP/1.1 ") ? m_answer.mid(9, 3).toInt() : 0; }
    QByteArray body() const { return m_answer.mid(m_answer.indexOf("\r\n\r\n") + 4); }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_answer;
};

// A peer that sends and then neither reads nor closes: its side of the connection stays
// open whatever the server does, as a slow or stuck client's would.
class StuckPeer {
public:
    // receiveBuffer: a small window, so that a large answer waits on the server's side.
    explicit StuckPeer(quint16 port, int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~StuckPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_connected; }
    void send(const QByteArray &bytes) { [[maybe_unused]] const ssize_t n = ::send(m_fd, bytes.constData(), std::size_t(bytes.size()), 0); }
    // What has come, without waiting; `ended` once the server closed or reset it.
    QByteArray take(bool *ended = nullptr)
    {
        QByteArray in;
        char buffer[65536];
        for (int i = 0; i < 64; ++i) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                if (ended)
                    *ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            in.append(buffer, int(n));
        }
        return in;
    }
    // Goes with a reset (SO_LINGER 0), as a peer that crashed or gave up does.
    void reset()
    {
        const linger now{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

class DevnetHttp : public testing::Test {
protected:
    void SetUp() override { Platform::setClock(clock); }
    void TearDown() override { Platform::reset(); }
    // Moves the fake clock and lets the sockets catch up.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(DevnetHttp, HeadsAndBodiesBeyondTheLimitsAreRefusedBeforeTheServerSeesThem)
{
    Echo server(zarn::devnet::devnetHttpLimits());
    ASSERT_NE(server.port(), 0);
    const FakeHttpServer::Limits limits = zarn::devnet::devnetHttpLimits();
    const auto post = [](qint64 length, const QByteArray &extra = {}) {
        return "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(length) + "\r\n" + extra
            + "\r\n";
    };
    struct Case {
        const char *name;
        QByteArray bytes;
        int status;
        const char *answer; // body text, or the refusal's code
    };
    const std::vector<Case> cases = {
        {"a plain request", "GET /plain?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "got 0 /plain"},
        {"the largest body", post(limits.maxBodyBytes) + QByteArray(limits.maxBodyBytes, 'b'), 200, "got 1048576 /x"},
        {"one byte more, declared", post(limits.maxBodyBytes + 1), 413, "REQUEST_TOO_LARGE"},
        {"a quarter gigabyte, declared", post(256LL * 1024 * 1024), 413, "REQUEST_TOO_LARGE"},
        {"a head of 16 KiB and more", "GET / HTTP/1.1\r\nX-Pad: " + QByteArray(limits.maxHeadBytes, 'p') + "\r\n\r\n", 413, "REQUEST_HEAD_TOO_LARGE"},
        {"a head without an end", "GET / HTTP/1.1\r\nX-Pad: " + QByteArray(limits.maxHeadBytes + 100, 'p'), 413, "REQUEST_HEAD_TOO_LARGE"},
        {"a body of no stated length", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411, "CONTENT_LENGTH_REQUIRED"},
        {"two lengths", post(3, "Content-Length: 4\r\n") + "abcd", 400, "BAD_CONTENT_LENGTH"},
        {"a length that is no number", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, "BAD_CONTENT_LENGTH"},
        {"no request line", "HELLO\r\n\r\n", 400, "BAD_REQUEST_LINE"},
        {"a folded header", "GET / HTTP/1.1\r\nX-A: 1\r\n  continued\r\n\r\n", 400, "BAD_REQUEST_HEADER"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(server.port());
        peer.send(c.bytes);
        ASSERT_TRUE(peer.answered());
        EXPECT_EQ(peer.status(), c.status);
        if (c.status == 200)
            EXPECT_EQ(peer.body(), QByteArray(c.answer));
        else
            EXPECT_TRUE(peer.body().contains(QByteArray("\"error\":\"") + c.answer + '"')) << peer.body().toStdString();
    }
    // Only the two that fit reached the server.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(DevnetHttp, SlowHeadsAndBodiesTimeOutAndAnAnsweredConnectionDoesNotLinger)
{
    FakeHttpServer::Limits limits = zarn::devnet::devnetHttpLimits();
    Echo server(limits);
    Peer silent(server.port());
    Peer slowHead(server.port());
    slowHead.send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    Peer slowBody(server.port());
    slowBody.send("POST /x HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n12345");
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 3; }));

    advance(std::chrono::milliseconds(5000));
    // Refused at once, and then neither reading its answer nor leaving.
    StuckPeer stuck(server.port());
    ASSERT_TRUE(stuck.connected());
    stuck.send("POST /x HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n");
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 4; }));

    advance(limits.headTimeout - std::chrono::milliseconds(6000));
    EXPECT_EQ(server.openConnections(), 4);
    EXPECT_FALSE(slowHead.answered(50));
    advance(std::chrono::milliseconds(2000));
    for (Peer *p : {&silent, &slowHead}) {
        ASSERT_TRUE(p->answered());
        EXPECT_EQ(p->status(), 408);
        EXPECT_TRUE(p->body().contains("REQUEST_HEAD_TIMEOUT"));
    }
    ASSERT_TRUE(slowBody.answered());
    EXPECT_EQ(slowBody.status(), 408);
    EXPECT_TRUE(slowBody.body().contains("REQUEST_BODY_TIMEOUT"));
    for (Peer *p : {&silent, &slowHead, &slowBody})
        EXPECT_TRUE(p->closedByServer());
    // The stuck one stays until its idle time has passed, then the server ends it.
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 1; }));
    advance(limits.idleTimeout - std::chrono::milliseconds(4000));
    EXPECT_EQ(server.openConnections(), 0);
    EXPECT_TRUE(server.requests().empty());
}

// The time-outs answer every late connection in one pass; peers that have reset by then
// end their connections while it writes, and the pass goes on over the others.
TEST_F(DevnetHttp, LateConnectionsWhosePeersHaveResetAreEndedInOnePass)
{
    FakeHttpServer::Limits limits = zarn::devnet::devnetHttpLimits();
    Echo server(limits);
    std::vector<std::unique_ptr<StuckPeer>> peers;
    for (int i = 0; i < 40; ++i) {
        peers.push_back(std::make_unique<StuckPeer>(server.port()));
        ASSERT_TRUE(peers.back()->connected());
        // Half of them in their head, half holding a body back.
        peers.back()->send(i % 2 ? QByteArray("GET /slow HTTP/1.1\r\n") : QByteArray("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n12"));
    }
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 40; }));
    for (std::size_t i = 0; i < peers.size(); i += 4) {
        peers[i]->reset();
        peers[i + 1]->reset();
    }
    // The clock wakes the time-outs at once, before the resets are read.
    clock->advance(limits.headTimeout);
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 20; }));
    peers.clear();
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 0; }));
    Peer late(server.port());
    late.send("GET /late HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(late.answered());
    EXPECT_EQ(late.status(), 200);
}

TEST_F(DevnetHttp, AtTheConnectionLimitTheOldestSilentConnectionMakesRoom)
{
    FakeHttpServer::Limits limits = zarn::devnet::devnetHttpLimits();
    limits.maxConnections = 3;
    Echo server(limits);
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<Peer>(server.port()));
        ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == i + 1; }));
    }
    Peer late(server.port());
    EXPECT_TRUE(silent.front()->closedByServer());
    late.send("GET /late HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(late.answered());
    EXPECT_EQ(late.status(), 200);
    EXPECT_LE(server.openConnections(), 3);
}

// Whatever its phase: a body held back, then heads that never end. Of those that moved
// next to nothing, the one taken longest ago goes first.
TEST_F(DevnetHttp, AtTheConnectionLimitTheConnectionWaitingLongestInItsPhaseMakesRoom)
{
    FakeHttpServer::Limits limits = zarn::devnet::devnetHttpLimits();
    limits.maxConnections = 3;
    Echo server(limits);
    Peer body(server.port());
    body.send("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n12");
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 1; }));
    advance(std::chrono::milliseconds(1000));
    Peer silent(server.port());
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 2; }));
    Peer slowHead(server.port());
    slowHead.send("GET /slow HTTP/1.1\r\n");
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 3; }));
    Peer newcomer(server.port());
    EXPECT_TRUE(body.closedByServer());
    EXPECT_FALSE(body.answered(0));
    Peer client(server.port());
    client.send("GET /fine HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(client.answered());
    EXPECT_EQ(client.status(), 200);
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_EQ(slowHead.socket().state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(newcomer.socket().state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(server.requests().size() == 1 && server.requests().front().path == QStringLiteral("/fine"));
}

// At the limit the connection that has gone longest without moving a little of its
// request or answer makes room, though its phase began before the others': one sending
// or reading at a steady pace outlives idle ones taken after it; one that only crawls
// (a few bytes at a time) does not.
TEST_F(DevnetHttp, AtTheConnectionLimitAConnectionMakingProgressOutlivesIdleOnes)
{
    FakeHttpServer::Limits limits = zarn::devnet::devnetHttpLimits();
    limits.maxConnections = 3;
    const qsizetype kAnswer = 16 * 1024 * 1024; // far more than the sockets' buffers hold
    const QByteArray upload = "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 8192\r\n\r\n";
    struct Case {
        const char *name;
        QByteArray first;  // before the idle ones come
        QByteArray onward; // sent once they hold the other slots
        bool reads;        // takes in part of a large answer instead
        bool outlives;
    };
    const std::vector<Case> cases = {
        {"an upload sending steadily", upload + QByteArray(2048, 'u'), QByteArray(2048, 'u'), false, true},
        {"an upload crawling", upload + QByteArray(16, 'u'), QByteArray(16, 'u'), false, false},
        {"a reader taking a large answer steadily", "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server(FakeHttpServer::Options{false, 0, true, true, limits});
        server.route("POST", QStringLiteral("/up"), [](const RecordedRequest &r) { return FakeResponse::text("took " + QByteArray::number(r.body.size())); });
        server.route("GET", QStringLiteral("/big"), [&](const RecordedRequest &) { return FakeResponse::text(QByteArray(kAnswer, 'b')); });
        StuckPeer mover(server.port(), 64 * 1024);
        ASSERT_TRUE(mover.connected());
        mover.send(c.first);
        ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 1 && (!c.reads || server.requests().size() == 1); }));
        advance(std::chrono::milliseconds(1000));
        Peer first(server.port()), second(server.port());
        ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 3; }));
        QByteArray answer;
        bool ended = false;
        if (c.reads) {
            for (int i = 0; i < 50 && answer.size() < 1024 * 1024; ++i) {
                answer += mover.take(&ended);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        } else {
            mover.send(c.onward);
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        Peer newcomer(server.port());
        if (!c.outlives) {
            EXPECT_TRUE(processEventsUntil([&] {
                mover.take(&ended);
                return ended;
            }));
            EXPECT_EQ(first.socket().state(), QAbstractSocket::ConnectedState);
            continue;
        }
        EXPECT_TRUE(first.closedByServer());
        EXPECT_EQ(second.socket().state(), QAbstractSocket::ConnectedState);
        // The mover finishes: the rest of its upload is taken, or the rest of its answer comes.
        if (!c.reads)
            mover.send(QByteArray(8192 - 4096, 'u'));
        const qsizetype whole = c.reads ? kAnswer : 0;
        EXPECT_TRUE(processEventsUntil(
            [&] {
                answer += mover.take(&ended);
                return ended || (c.reads ? answer.size() >= whole : answer.contains("took 8192"));
            },
            10000));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(200).toStdString();
        if (c.reads)
            EXPECT_GE(answer.size(), kAnswer);
        else
            EXPECT_TRUE(answer.endsWith("took 8192")) << answer.left(200).toStdString();
    }
}

// Connections that wait to be accepted together, more than there are slots, each with
// its whole request: every one is answered, none gives way to one accepted after it.
TEST_F(DevnetHttp, WholeRequestsAcceptedTogetherAreAllAnsweredAtTheConnectionLimit)
{
    FakeHttpServer::Limits limits = zarn::devnet::devnetHttpLimits();
    limits.maxConnections = 3;
    Echo server(limits);
    std::vector<int> fds;
    const auto closeAll = qScopeGuard([&] {
        for (const int fd : fds)
            ::close(fd);
    });
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        fds.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        const QByteArray request = "GET /n" + QByteArray::number(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(::send(fd, request.constData(), std::size_t(request.size()), 0), request.size());
    }
    // Nothing was accepted yet: the server takes all of them in one turn of the loop.
    std::vector<QByteArray> answers(fds.size());
    const auto allAnswered = [&] {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            char buffer[4096];
            const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                answers[i] += QByteArray(buffer, int(n));
        }
        return std::all_of(answers.begin(), answers.end(), [](const QByteArray &a) { return a.contains("\r\n\r\n"); });
    };
    EXPECT_TRUE(processEventsUntil(allAnswered, 5000));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(answers[i].startsWith("HTTP/1.1 200 ")) << answers[i].toStdString();
        EXPECT_TRUE(answers[i].endsWith("/n" + QByteArray::number(int(i)))) << answers[i].toStdString();
    }
}

TEST(DevnetLog, OutsideTextStaysOnOneLineShowsWhatItHidesAndIsCut)
{
    struct Case {
        const char *name;
        QString text;
        QString logged;
    };
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("ali@example.org"), QStringLiteral("ali@example.org")},
        {"a line feed", QStringLiteral("a\nzarn_devnet: forged"), QStringLiteral("a\\nzarn_devnet: forged")},
        {"a carriage return and a tab", QStringLiteral("a\rb\tc"), QStringLiteral("a\\rb\\tc")},
        {"a backslash", QStringLiteral("a\\n"), QStringLiteral("a\\\\n")},
        {"an escape sequence", QStringLiteral("\x1b[2Jx"), QStringLiteral("\\u{1b}[2Jx")},
        {"a line separator", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"), QStringLiteral("a\\u{2028}b")},
        {"a direction override", QStringLiteral("moc.") + QChar(0x202E) + QStringLiteral("evil"), QStringLiteral("moc.\\u{202e}evil")},
        {"letters of other scripts", QStringLiteral("ğüşıöç@örnek.tr"), QStringLiteral("ğüşıöç@örnek.tr")},
        {"too long", QString(130, QLatin1Char('x')), QString(120, QLatin1Char('x')) + QStringLiteral("…")},
        {"a character beyond the basic plane", QStringLiteral("ali😀@örnek.tr"), QStringLiteral("ali😀@örnek.tr")},
        {"one beyond the plane at the cut", QString(119, QLatin1Char('x')) + QStringLiteral("😀😀"),
         QString(119, QLatin1Char('x')) + QStringLiteral("😀…")},
        {"one beyond the plane past the cut", QString(120, QLatin1Char('x')) + QStringLiteral("😀"), QString(120, QLatin1Char('x')) + QStringLiteral("…")},
        {"a lone first half", QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b"), QStringLiteral("a\\u{d83d}b")},
        {"a lone second half", QStringLiteral("a") + QChar(0xDE00), QStringLiteral("a\\u{de00}")},
        {"halves the wrong way round", QString(QChar(0xDE00)) + QChar(0xD83D), QStringLiteral("\\u{de00}\\u{d83d}")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zarn::devnet::logText(c.text), c.logged);
    }
}

} // namespace
} // namespace zarn::test
