// zarn_devnet as a process against what a hostile local program does with connections:
// requests the reader refuses sent by peers that reset at once, and connections that
// hold every slot in each phase of a request. The devnet stays up and a well-behaved
// client is served.
#include "devnet_process.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::test {
namespace {

// The devnet's slots (the reader's connection limit).
constexpr int kSlots = 512;

// One raw connection of a test, never read from; closed when it goes out of scope.
class RawPeer {
public:
    explicit RawPeer(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;
    ~RawPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_fd >= 0; }
    void send(const QByteArray &bytes)
    {
        if (m_fd >= 0 && !bytes.isEmpty())
            [[maybe_unused]] const ssize_t n = ::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
    }
    // Closes with a reset (SO_LINGER 0) instead of an orderly end.
    void reset()
    {
        const linger now{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// The sockets a process holds open (its listeners among them).
int openSockets(qint64 pid)
{
    int n = 0;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds + QLatin1Char('/') + fd);
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++n;
    }
    return n;
}

class DevnetConnections : public DevnetClientTest {
protected:
    void SetUp() override
    {
        DevnetClientTest::SetUp();
        ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    }
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(devnet.port()); }
    // The status as the app's transport asks it; 0 when no answer came.
    int status()
    {
        HttpRequest request;
        request.method = "GET";
        request.url = QUrl(devnet.mainUrl() + QStringLiteral("/devnet/v1/status"));
        request.timeouts = HttpTimeouts::whole(std::chrono::seconds(5));
        const HttpResponse r = runTask(Platform::http().send(request));
        return r.transportOk() ? r.status : 0;
    }
    bool running() { return devnet.process().state() == QProcess::Running; }

    DevnetProcess devnet{folder()};
};

// Each peer sends what the reader refuses before any service sees it (a head above the
// limit: 413; a body of no stated length: 411) and resets before the refusal goes out.
// In bursts, so that the devnet reads many of them before it writes to any.
TEST_F(DevnetConnections, RefusedRequestsOfPeersThatResetLeaveTheDevnetServing)
{
    const QByteArray oversized = "GET /devnet/v1/status HTTP/1.1\r\nHost: " + host() + "\r\nX-Pad: " + QByteArray(17 * 1024, 'p') + "\r\n\r\n";
    const QByteArray chunked = "POST /rpc HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[1,2]\r\n0\r\n\r\n";
    for (int burst = 0; burst < 12; ++burst) {
        SCOPED_TRACE(burst);
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < 50; ++i) {
            peers.push_back(std::make_unique<RawPeer>(devnet.port()));
            ASSERT_TRUE(peers.back()->connected());
            peers.back()->send(i % 2 ? oversized : chunked);
        }
        for (auto &p : peers)
            p->reset();
        ASSERT_EQ(status(), 200) << devnet.errors().toStdString();
    }
    EXPECT_TRUE(running()) << devnet.errors().toStdString();
}

// Every slot held in one way, or in all of them at once; with each, the app's own
// transport asks for the status and is answered every time. Before each request one more
// holder arrives, so the slots are full whenever it asks.
TEST_F(DevnetConnections, AWellBehavedClientIsServedWhileHeldConnectionsFillEverySlot)
{
    const qint64 pid = devnet.process().processId();
    const int idle = openSockets(pid);
    const QByteArray statusHead = "GET /devnet/v1/status HTTP/1.1\r\nHost: " + host() + "\r\n";
    struct Holder {
        const char *name;
        QByteArray sends;
        bool holds; // keeps its slot (an answered request ends its connection)
    };
    const std::vector<Holder> holders = {
        {"silent", {}, true},
        {"a head never ended", statusHead + "X-Slow: 1\r\n", true},
        {"a body never sent", "POST /rpc HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n", true},
        {"a refusal never read", "POST /rpc HTTP/1.1\r\nHost: " + host() + "\r\nTransfer-Encoding: chunked\r\n\r\n", true},
        {"an answered keep-alive", statusHead + "Connection: keep-alive\r\n\r\n", false},
    };
    struct Fill {
        const char *name;
        std::vector<std::size_t> kinds; // holders, round-robin
    };
    const std::vector<Fill> fills = {
        {"silent", {0}}, {"slow heads", {1}}, {"held bodies", {2}}, {"unread refusals", {3}}, {"a mix with keep-alives", {0, 1, 2, 3, 4}},
    };
    for (const auto &fill : fills) {
        SCOPED_TRACE(fill.name);
        std::vector<std::unique_ptr<RawPeer>> peers;
        std::size_t next = 0, nextHolding = 0;
        const auto add = [&](const Holder &h) {
            peers.push_back(std::make_unique<RawPeer>(devnet.port()));
            peers.back()->send(h.sends);
        };
        std::vector<const Holder *> holding;
        for (const std::size_t k : fill.kinds)
            if (holders[k].holds)
                holding.push_back(&holders[k]);
        const auto addHolding = [&] { add(*holding[nextHolding++ % holding.size()]); };
        for (int i = 0; i < kSlots + 40; ++i)
            add(holders[fill.kinds[next++ % fill.kinds.size()]]);
        // An answered one that came in while all were taken ended one that holds: more come
        // until every slot is held.
        int extra = 0;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                if (openSockets(pid) >= idle + kSlots)
                    return true;
                if (extra++ < 400)
                    addHolding();
                return false;
            },
            10000))
            << openSockets(pid) << " sockets, " << idle << " idle";
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            addHolding();
            EXPECT_EQ(status(), 200);
        }
        peers.clear();
        ASSERT_TRUE(processEventsUntil([&] { return openSockets(pid) <= idle; }, 10000));
    }
    EXPECT_TRUE(running()) << devnet.errors().toStdString();
}

} // namespace
} // namespace zarn::test
