// zarn_devnet as a process against what a hostile local program does with connections:
// requests the reader refuses sent by peers that reset at once. The devnet stays up and
// answers.
#include "devnet_process.h"
#include "platform/qt_http_transport.h"
#include "support/async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::test {
namespace {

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

} // namespace
} // namespace zarn::test
