// zarn_devnet as a process under steady load from many local clients at once: ordinary
// requests back to back, and a flood of connections that are opened and held. Blocks,
// time-outs, memory and other clients' answers hold up meanwhile. The clients are plain
// blocking sockets on threads of their own, each bounded in time and count.
#include "devnet_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double msSince(Clock::time_point t0) { return double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()) / 1000.0; }

// A blocking connection whose every wait is bounded.
class Connection {
public:
    Connection(quint16 port, std::chrono::milliseconds wait)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval tv{long(wait.count() / 1000), long(wait.count() % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv); // also bounds connect()
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_fd >= 0; }
    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (m_fd >= 0 && sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return m_fd >= 0;
    }
    // What comes until the server closes, a wait runs out or `cap` bytes are in.
    QByteArray readToEnd(qsizetype cap = 1 << 20)
    {
        QByteArray in;
        char buffer[16384];
        while (m_fd >= 0 && in.size() < cap) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            in.append(buffer, n);
        }
        return in;
    }

private:
    int m_fd = -1;
};

int statusOf(const QByteArray &answer) { return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0; }

DevnetJson bodyOf(const QByteArray &answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? DevnetJson() : DevnetJson::parse(answer.mid(end + 4).toStdString(), nullptr, false);
}

long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

class DevnetUnderLoad : public DevnetClientTest {
protected:
    QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {}) const
    {
        QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(devnet.port()) + "\r\n";
        if (method == "POST")
            head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        return head + "\r\n" + body;
    }
    // One whole request on a connection of its own; the answer, empty when none came.
    QByteArray ask(const QByteArray &bytes, std::chrono::milliseconds wait = 5000ms) const
    {
        Connection c(devnet.port(), wait);
        return c.connected() && c.send(bytes) ? c.readToEnd() : QByteArray();
    }

    // On a memory file system where there is one, so that the disk's flushes, which other
    // programs share, do not stand in for the devnet's own pace.
    QTemporaryDir m_fast{(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) + QStringLiteral("/zarn-devnet-load-XXXXXX")};
    DevnetProcess devnet{m_fast.filePath(QStringLiteral("devnet"))};
};

// 24 clients, each sending one faucet grant per connection back to back, while one
// connection holds half a head and another client asks for the status every 50 ms. Blocks
// keep coming, the held head gets its 408, the status is answered at once every time, the
// memory stays where it was, and a SIGTERM ends the program while the clients go on.
TEST_F(DevnetUnderLoad, BlocksTimeOutsStatusAndMemoryHoldWhileClientsComeBackToBack)
{
    constexpr int kBlockMs = 250;
    constexpr int kClients = 24;
    constexpr auto kHeadLimit = 10s; // the reader's time for a head
    // Each grant is a line on standard error: a file takes them while nobody reads.
    devnet.process().setStandardErrorFile(m_fast.filePath(QStringLiteral("stderr.log")));
    ASSERT_TRUE(devnet.start({}, kBlockMs));
    const qint64 pid = devnet.process().processId();
    const QByteArray status = request("GET", "/devnet/v1/status");
    ASSERT_EQ(statusOf(ask(status)), 200);
    const long rssBefore = residentKb(pid);

    std::atomic<bool> stop{false};
    std::atomic<long> granted{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        const QString address = QStringLiteral("ZARN1%1").arg(i + 1, 40, 16, QLatin1Char('0'));
        const QByteArray grant = request("POST", "/devnet/v1/faucet",
                                         QByteArray::fromStdString(DevnetJson{{"address", address.toStdString()}, {"amount_units", 100}}.dump()));
        clients.emplace_back([&, grant] {
            const auto end = Clock::now() + 30s; // stopped long before
            for (int n = 0; n < 1'000'000 && !stop && Clock::now() < end; ++n)
                granted += statusOf(ask(grant)) == 200 ? 1 : 0;
        });
    }

    // Half a head, then nothing: the reader's time limit ends it with a 408.
    Connection held(devnet.port(), 1000ms);
    ASSERT_TRUE(held.connected());
    ASSERT_TRUE(held.send("GET /devnet/v1/status HTTP/1.1\r\nHost: 127.0.0.1"));
    const auto heldAt = Clock::now();
    std::atomic<bool> timedOut{false};
    double timeoutAfterMs = 0;
    QByteArray timeoutAnswer;
    std::thread waiter([&] {
        for (int i = 0; i < 15 && timeoutAnswer.isEmpty(); ++i) // 1 s per wait
            timeoutAnswer += held.readToEnd();
        timeoutAfterMs = msSince(heldAt);
        timedOut = !timeoutAnswer.isEmpty();
    });

    struct Probe {
        double atMs;
        double tookMs;
        long height;
    };
    std::vector<Probe> probes;
    const auto t0 = Clock::now();
    for (int i = 0; i < 400 && Clock::now() - heldAt < kHeadLimit + 3s && !(timedOut && msSince(heldAt) > 10'500); ++i) {
        const auto asked = Clock::now();
        const DevnetJson body = bodyOf(ask(status));
        probes.push_back({msSince(t0), msSince(asked), body.is_object() ? body.value("height", -1L) : -1L});
        std::this_thread::sleep_for(50ms);
    }
    const long rssLoaded = residentKb(pid);

    // A stop asked for while the clients are still at it.
    const long grants = granted;
    const auto termAt = Clock::now();
    ::kill(pid_t(pid), SIGTERM);
    const bool ended = devnet.process().waitForFinished(8000);
    const double termMs = msSince(termAt);
    stop = true;
    for (auto &c : clients)
        c.join();
    waiter.join();

    SCOPED_TRACE(testing::Message() << grants << " grants, " << probes.size() << " probes");
    ASSERT_GT(grants, 2000) << "the clients put no real load on it";
    ASSERT_FALSE(probes.empty());
    // Blocks: the longest time without a new one, from the first probe to the last.
    double longestGapMs = 0, lastChangeMs = probes.front().atMs, slowestMs = 0;
    long lastHeight = probes.front().height, answered = 0;
    for (const Probe &p : probes) {
        slowestMs = std::max(slowestMs, p.tookMs);
        if (p.height < 0)
            continue;
        ++answered;
        if (p.height != lastHeight) {
            longestGapMs = std::max(longestGapMs, p.atMs - lastChangeMs);
            lastChangeMs = p.atMs;
            lastHeight = p.height;
        }
    }
    longestGapMs = std::max(longestGapMs, probes.back().atMs - lastChangeMs);
    EXPECT_EQ(answered, long(probes.size())) << "a status request went unanswered";
    EXPECT_LT(slowestMs, 2000.0) << "the slowest status answer";
    EXPECT_LT(longestGapMs, 12.0 * kBlockMs) << "the longest time without a block";
    EXPECT_GT(lastHeight - probes.front().height, long(probes.back().atMs / kBlockMs / 4)) << "blocks sealed";

    EXPECT_TRUE(timedOut) << "the held head got no answer";
    if (timedOut) {
        EXPECT_EQ(statusOf(timeoutAnswer), 408);
        EXPECT_EQ(bodyOf(timeoutAnswer).value("error_code", std::string()), "REQUEST_HEAD_TIMEOUT");
        EXPECT_GE(timeoutAfterMs, 0.9 * double(std::chrono::milliseconds(kHeadLimit).count()));
        EXPECT_LT(timeoutAfterMs, double(std::chrono::milliseconds(kHeadLimit + 3s).count()));
    }
    EXPECT_LT(rssLoaded, 3 * rssBefore + 64 * 1024) << "resident kB under load; " << rssBefore << " before";
    EXPECT_TRUE(ended) << "no end " << termMs << " ms after SIGTERM";
    EXPECT_LT(termMs, 5000.0);
    if (ended) {
        EXPECT_EQ(devnet.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(devnet.process().exitCode(), 0);
    }
}

// A client that opens connections far faster than the slots free up and holds each one,
// beside uploads of 900 KB in 64 KiB pieces every 60 ms (under a second each, far inside
// the body's time). Each upload is read whole and answered: connections that make no
// progress give way, not the one that does.
TEST_F(DevnetUnderLoad, ASteadyUploadCompletesThroughAFloodOfHeldConnections)
{
    constexpr int kSlots = 512;
    constexpr qsizetype kUpload = 900 * 1024;
    constexpr qsizetype kPiece = 64 * 1024;
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();

    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    std::thread flood([&] {
        std::deque<std::unique_ptr<Connection>> holding;
        const auto start = Clock::now();
        for (int i = 0; i < 30'000 && !stop && Clock::now() - start < 20s; ++i) {
            std::this_thread::sleep_until(start + i * 1ms); // 1,000 a second
            holding.push_back(std::make_unique<Connection>(devnet.port(), 200ms));
            if (holding.back()->connected())
                ++opened;
            if (holding.size() > 2 * kSlots)
                holding.pop_front();
        }
    });
    const auto floodStart = Clock::now();
    // Every slot taken before the first upload starts.
    while (opened < 2 * kSlots && Clock::now() - floodStart < 5s)
        std::this_thread::sleep_for(10ms);

    DevnetJson call{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "zarn_chainId"}, {"params", DevnetJson::array()}, {"pad", ""}};
    const qsizetype bare = qsizetype(call.dump().size());
    call["pad"] = std::string(std::size_t(kUpload - bare), 'Q');
    const QByteArray body = QByteArray::fromStdString(call.dump());
    ASSERT_EQ(body.size(), kUpload);
    const QByteArray head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(devnet.port())
                            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    struct Upload {
        bool sent = false;
        int status = 0;
        DevnetJson answer;
        double tookMs = 0;
    };
    std::vector<Upload> uploads(4);
    for (Upload &upload : uploads) {
        const auto t0 = Clock::now();
        Connection c(devnet.port(), 5000ms);
        upload.sent = c.connected() && c.send(head);
        for (qsizetype at = 0; upload.sent && at < body.size(); at += kPiece) {
            std::this_thread::sleep_for(60ms);
            upload.sent = c.send(body.mid(at, kPiece));
        }
        const QByteArray answer = upload.sent ? c.readToEnd() : QByteArray();
        upload.status = statusOf(answer);
        upload.answer = bodyOf(answer);
        upload.tookMs = msSince(t0);
    }
    const double floodRate = double(opened) / (msSince(floodStart) / 1000.0);
    stop = true;
    flood.join();

    ASSERT_GT(floodRate, 1.3 * kSlots) << "held connections opened per second";
    for (std::size_t u = 0; u < uploads.size(); ++u) {
        SCOPED_TRACE(testing::Message() << "upload " << u << ", " << uploads[u].tookMs << " ms, flood " << floodRate << "/s");
        EXPECT_TRUE(uploads[u].sent) << "the upload was cut";
        EXPECT_EQ(uploads[u].status, 200);
        EXPECT_TRUE(uploads[u].answer.is_object() && uploads[u].answer.contains("result")) << uploads[u].answer.dump();
    }
    EXPECT_EQ(devnet.process().state(), QProcess::Running) << devnet.errors().toStdString();
}

} // namespace
} // namespace zarn::test
