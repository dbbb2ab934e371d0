// Local test network: what it costs as it is used.
// - a durable booking next to the bare write and flush of the same bytes (target: at
//   most twice);
// - the status answer with no accounts and with 5,000 (target: within twice);
// - the longest answer while 200,000 transfers are booked over HTTP, snapshots
//   included (target: under 50 ms);
// - start to ready of the program on those 200,000 after a kill (target: under 1 s) and
//   its resident memory then (target: under 200 MB);
// - one page of the chain's history of an address with 1,000,000 entries, and a status
//   request sent beside it (target: each under 50 ms), and the resident memory after
//   those reads (target: within 10 % of before);
// - 24 clients sending one request per connection back to back for 30 s, beside a status
//   request every 100 ms: blocks sealed per interval (target: at least 0.9), the status
//   answer's p99 (target: at most 100 ms) and the program's resident memory at the end
//   against its start (target: at most 1.5 times). Twice: node calls that change nothing,
//   and faucet grants, each of which the ledger keeps (its memory per booked transfer is
//   reported beside).
// The growth measures keep their data on /dev/shm when there is one, so the disk's
// flush time does not hide the devnet's own; the durable booking uses the temporary
// folder's disk.
#include "devnet/devnet_journal.h"
#include "devnet/devnet_network.h"
#include "devnet/devnet_store.h"
#include "devnet/services/devnet_ledger.h"
#include "plugins/network/qt_http_transport.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using zarn::devnet::DevnetJournal;
using zarn::devnet::DevnetNetwork;
using zarn::devnet::DevnetOptions;
using zarn::devnet::DevnetStore;
using zarn::test::DevnetLedger;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

const QString kGenesis = QStringLiteral("ZARN1c000000000000000000000000000000000000000");
const QString kTo = QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'));

double micros(Clock::duration d) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / 1000.0; }

// A store whose ledger journal goes to disk the way the devnet's does.
struct DurableLedger {
    QTemporaryDir dir;
    DevnetStore store{dir.filePath(QStringLiteral("devnet"))};
    DevnetLedger ledger;
    QByteArray lastRecord;

    DurableLedger()
    {
        QString error;
        bool inUse = false;
        store.lock(&error, &inUse);
        store.load();
        store.open();
        ledger.setJournal([this](const Json &record) {
            Json framed{{"kind", "ledger"}, {"record", record}};
            lastRecord = QByteArray::fromStdString(framed.dump());
            store.append(framed);
        });
        ledger.mint(kGenesis, QStringLiteral("ZARN"), 2'100'000'000'000'000LL, QStringLiteral("genesis"));
    }
};

void BM_DurableBookingAgainstBareWriteAndFlush(benchmark::State &state)
{
    DurableLedger durable;
    QTemporaryDir bareDir;
    const QByteArray barePath = (bareDir.path() + QStringLiteral("/bare.log")).toLocal8Bit();
    const int fd = ::open(barePath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    Clock::duration booking{0}, bare{0};
    qint64 n = 0;
    for (auto _ : state) {
        ++n;
        const auto t0 = Clock::now();
        const auto b = durable.ledger.book(kGenesis, kTo, QStringLiteral("ZARN"), 1, 0, QStringLiteral("transfer"), QStringLiteral("tx_%1").arg(n), n);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(b.ok);
        const QByteArray bytes = DevnetJournal::frame(durable.lastRecord);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(::write(fd, bytes.constData(), std::size_t(bytes.size())));
        ::fdatasync(fd);
        const auto t3 = Clock::now();
        booking += t1 - t0;
        bare += t3 - t2;
    }
    ::close(fd);
    state.counters["booking_us"] = micros(booking) / double(n);
    state.counters["bare_us"] = micros(bare) / double(n);
    state.counters["ratio"] = double(booking.count()) / double(std::max<Clock::rep>(1, bare.count()));
}
BENCHMARK(BM_DurableBookingAgainstBareWriteAndFlush)->Iterations(300)->Unit(benchmark::kMicrosecond);

// A folder where flushes cost next to nothing.
QString fastFolder() { return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath(); }

// One devnet in this process on free ports, and a client of it.
class LocalDevnet {
public:
    explicit LocalDevnet(const QString &folder, int blockIntervalMs = 1000) : m_store(folder)
    {
        QString error;
        bool inUse = false;
        m_store.lock(&error, &inUse);
        DevnetOptions options;
        options.dataDir = folder;
        options.port = 0;
        options.chainPort = 0;
        options.blockIntervalMs = blockIntervalMs;
        m_network = std::make_unique<DevnetNetwork>(options, m_store);
        m_network->restore(m_store.load());
        quint16 failed = 0;
        m_network->listen(&error, &failed);
        m_store.open();
        m_network->start();
        m_network->onSnapshotWritten = [this](bool) { ++snapshots; };
    }
    ~LocalDevnet()
    {
        // Leaves the folder as a kill would, once no snapshot is being written.
        while (m_network->snapshotRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    Clock::duration call(const QByteArray &method, const QString &path, const Json &body, int *status = nullptr)
    {
        zarn::HttpRequest r;
        r.method = method;
        r.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_network->port()).arg(path));
        if (method == "POST") {
            r.headers = {{"Content-Type", "application/json"}};
            r.body = QByteArray::fromStdString(body.dump());
        }
        const auto t0 = Clock::now();
        const zarn::HttpResponse response = zarn::bench::runTask(m_transport.send(std::move(r)));
        const auto spent = Clock::now() - t0;
        if (status)
            *status = response.status;
        return spent;
    }
    DevnetNetwork &network() { return *m_network; }
    int snapshots = 0;

private:
    DevnetStore m_store;
    std::unique_ptr<DevnetNetwork> m_network;
    zarn::QtHttpTransport m_transport;
};

QString address(int i) { return QStringLiteral("ZARN1%1").arg(i, 40, 16, QLatin1Char('0')); }

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double statusP50(LocalDevnet &devnet)
{
    std::vector<double> us;
    for (int i = 0; i < 400; ++i)
        us.push_back(micros(devnet.call("GET", QStringLiteral("/devnet/v1/status"), {})));
    return percentile(us, 0.5);
}

void BM_StatusWithNoAndWithFiveThousandAccounts(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir(fastFolder() + QStringLiteral("/zarn-devnet-bench-XXXXXX"));
        LocalDevnet devnet(dir.filePath(QStringLiteral("devnet")));
        const double none = statusP50(devnet);
        for (int i = 0; i < 5000; ++i) {
            const Json account{{"accountId", "acc_" + std::to_string(i)}, {"username", "user" + std::to_string(i)}, {"passwordSaltB64", "c2FsdA=="},
                               {"passwordVerifierB64", "dmVyaWZpZXI="}, {"publicZarnAddress", address(i + 1).toStdString()},
                               {"settings", {{"easyMode", true}}}};
            devnet.call("POST", QStringLiteral("/api/v1/account/register"), account);
        }
        const double many = statusP50(devnet);
        state.counters["status_p50_us_0_accounts"] = none;
        state.counters["status_p50_us_5000_accounts"] = many;
        state.counters["ratio"] = many / std::max(1.0, none);
    }
}
BENCHMARK(BM_StatusWithNoAndWithFiveThousandAccounts)->Iterations(1)->Unit(benchmark::kMillisecond);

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

void BM_TwoHundredThousandTransfersBookedThenAStart(benchmark::State &state)
{
    constexpr int kTransfers = 200'000;
    for (auto _ : state) {
        QTemporaryDir dir(fastFolder() + QStringLiteral("/zarn-devnet-bench-XXXXXX"));
        // ZARN_BENCH_KEEP=1 leaves the folder for a closer look.
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("ZARN_BENCH_KEEP"));
        const QString folder = dir.filePath(QStringLiteral("devnet"));
        if (!dir.autoRemove())
            std::fprintf(stderr, "kept %s\n", folder.toLocal8Bit().constData());
        std::vector<double> us;
        us.reserve(kTransfers);
        int snapshots = 0;
        {
            LocalDevnet devnet(folder, 100);
            for (int i = 0; i < kTransfers; ++i) {
                const Json grant{{"address", address(1 + i % 1000).toStdString()}, {"amount_units", 100 + i}};
                us.push_back(micros(devnet.call("POST", QStringLiteral("/devnet/v1/faucet"), grant)));
            }
            snapshots = devnet.snapshots;
            state.counters["booked"] = double(devnet.network().ledger().transferCount() - 1);
            state.counters["inprocess_rss_mb"] = double(residentKb(QCoreApplication::applicationPid())) / 1024.0;
        }
        state.counters["answer_p50_us"] = percentile(us, 0.5);
        state.counters["answer_p99_us"] = percentile(us, 0.99);
        state.counters["answer_max_ms"] = *std::max_element(us.begin(), us.end()) / 1000.0;
        state.counters["snapshots"] = snapshots;

        // The program itself on that folder, as it was left (snapshot plus journal).
        QProcess devnet;
        const QString ready = dir.filePath(QStringLiteral("ready.json"));
        const auto t0 = Clock::now();
        devnet.start(QStringLiteral(ZARN_RUNTIME_DIR "/zarn_devnet"),
                     {QStringLiteral("--data-dir"), folder, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--chain-port"),
                      QStringLiteral("0"), QStringLiteral("--ready-file"), ready});
        while (!QFile::exists(ready) && devnet.state() != QProcess::NotRunning && Clock::now() - t0 < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.counters["start_to_ready_ms"] = micros(Clock::now() - t0) / 1000.0;
        state.counters["program_rss_mb"] = double(residentKb(devnet.processId())) / 1024.0;
        ::kill(pid_t(devnet.processId()), SIGKILL);
        devnet.waitForFinished(10000);
    }
}
BENCHMARK(BM_TwoHundredThousandTransfersBookedThenAStart)->Iterations(1)->Unit(benchmark::kSecond);

// One request sent now; when its answer is in, the time it took.
struct Timed {
    zarn::HttpResponse response;
    Clock::duration spent{0};
    bool done = false;
};

QCoro::Task<void> timedSend(zarn::QtHttpTransport &transport, zarn::HttpRequest request, Timed &out)
{
    const auto t0 = Clock::now();
    out.response = co_await transport.send(std::move(request));
    out.spent = Clock::now() - t0;
    out.done = true;
}

zarn::HttpRequest getRequest(quint16 port, const QString &path)
{
    zarn::HttpRequest r;
    r.method = "GET";
    r.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    r.maxBodyBytes = 256LL * 1024 * 1024; // what an answer holds is measured, not refused
    return r;
}

void BM_HistoryPageOfAMillionEntriesBesideAStatusRequest(benchmark::State &state)
{
    constexpr int kEntries = 1'000'000;
    for (auto _ : state) {
        QTemporaryDir dir(fastFolder() + QStringLiteral("/zarn-devnet-bench-XXXXXX"));
        // No block is sealed meanwhile, so no snapshot runs beside the reads.
        LocalDevnet devnet(dir.filePath(QStringLiteral("devnet")), 1'000'000'000);
        DevnetLedger &ledger = devnet.network().ledger();
        for (int i = 0; i < kEntries; ++i)
            ledger.book(kGenesis, address(1 + i % 1000), QStringLiteral("ZARN"), 1, 0, QStringLiteral("faucet"), QStringLiteral("grant_%1").arg(i), i);
        state.counters["entries"] = double(ledger.historySize(kGenesis));
        // The first request after so many records starts the snapshot a running devnet
        // would have written meanwhile; the reads are measured once it is on disk.
        devnet.call("GET", QStringLiteral("/devnet/v1/status"), {});
        while (devnet.network().snapshotRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const long before = residentKb(QCoreApplication::applicationPid());

        zarn::QtHttpTransport transport;
        const quint16 port = devnet.network().port();
        const QString history = QStringLiteral("/api/v52/kw6/v1/rpc/tx-history/") + kGenesis;
        // The newest page the app reads first, the largest page, and one deep in the history.
        const QStringList queries{QString(), QStringLiteral("?limit=500"), QStringLiteral("?limit=500&cursor=grant_1000")};
        std::vector<double> pageMs, statusMs;
        qint64 largest = 0;
        for (int round = 0; round < 30; ++round) {
            Timed page, status;
            auto a = timedSend(transport, getRequest(port, history + queries[round % queries.size()]), page);
            auto b = timedSend(transport, getRequest(port, QStringLiteral("/devnet/v1/status")), status);
            while (!page.done || !status.done)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (page.response.status != 200 || status.response.status != 200)
                state.SkipWithError("a read was refused");
            largest = std::max<qint64>(largest, page.response.body.size());
            pageMs.push_back(micros(page.spent) / 1000.0);
            statusMs.push_back(micros(status.spent) / 1000.0);
        }
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const long after = residentKb(QCoreApplication::applicationPid());
        state.counters["page_max_ms"] = *std::max_element(pageMs.begin(), pageMs.end());
        state.counters["page_p50_ms"] = percentile(pageMs, 0.5);
        state.counters["status_beside_max_ms"] = *std::max_element(statusMs.begin(), statusMs.end());
        state.counters["page_max_kb"] = double(largest) / 1024.0;
        state.counters["rss_before_mb"] = double(before) / 1024.0;
        state.counters["rss_after_mb"] = double(after) / 1024.0;
        state.counters["rss_ratio"] = double(after) / double(std::max(1L, before));
    }
}
BENCHMARK(BM_HistoryPageOfAMillionEntriesBesideAStatusRequest)->Iterations(1)->Unit(benchmark::kSecond);

// One request on a connection of its own, as a plain blocking client sends it; the
// answer until the server closes (empty when none came within 5 s a read).
QByteArray askOnce(quint16 port, const QByteArray &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buffer[16384];
        for (int i = 0; i < 1024; ++i) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, int(n));
        }
    }
    ::close(fd);
    return answer;
}

QByteArray plainRequest(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body = {})
{
    QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    if (method == "POST")
        head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

void BM_SustainedLoadOfBackToBackClientsBesideAStatusProbe(benchmark::State &state)
{
    constexpr int kClients = 24;
    constexpr auto kRun = std::chrono::seconds(30);
    constexpr int kBlockMs = 1000;
    const bool grants = state.range(0) == 1;
    state.SetLabel(grants ? "faucet grants" : "node calls that change nothing");
    for (auto _ : state) {
        QTemporaryDir dir(fastFolder() + QStringLiteral("/zarn-devnet-bench-XXXXXX"));
        const QString folder = dir.filePath(QStringLiteral("devnet"));
        const QString ready = dir.filePath(QStringLiteral("ready.json"));
        QProcess devnet;
        devnet.setStandardErrorFile(dir.filePath(QStringLiteral("stderr.log"))); // a line per grant
        devnet.start(QStringLiteral(ZARN_RUNTIME_DIR "/zarn_devnet"),
                     {QStringLiteral("--data-dir"), folder, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--chain-port"),
                      QStringLiteral("0"), QStringLiteral("--ready-file"), ready, QStringLiteral("--block-interval-ms"), QString::number(kBlockMs)});
        const auto started = Clock::now();
        while (!QFile::exists(ready) && devnet.state() != QProcess::NotRunning && Clock::now() - started < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the file is written whole
        QFile readyFile(ready);
        const Json doc = readyFile.open(QIODevice::ReadOnly) ? Json::parse(readyFile.readAll().toStdString(), nullptr, false) : Json();
        const quint16 port = doc.is_object() ? doc.value("port", quint16(0)) : quint16(0);
        if (port == 0) {
            state.SkipWithError("the devnet did not start");
            break;
        }
        const QByteArray status = plainRequest(port, "GET", "/devnet/v1/status");
        const auto heightOf = [&](double *ms) {
            const auto t0 = Clock::now();
            const QByteArray answer = askOnce(port, status);
            if (ms)
                *ms = micros(Clock::now() - t0) / 1000.0;
            const qsizetype end = answer.indexOf("\r\n\r\n");
            const Json body = end < 0 ? Json() : Json::parse(answer.mid(end + 4).toStdString(), nullptr, false);
            return body.is_object() ? body.value("height", -1L) : -1L;
        };
        heightOf(nullptr);
        const long rssStart = residentKb(devnet.processId());

        std::atomic<bool> stop{false};
        std::atomic<long> answered{0}, refused{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            const QByteArray grant = grants ? plainRequest(port, "POST", "/devnet/v1/faucet",
                                                           QByteArray::fromStdString(Json{{"address", address(i + 1).toStdString()}, {"amount_units", 100}}.dump()))
                                            : plainRequest(port, "POST", "/rpc", R"({"jsonrpc":"2.0","id":1,"method":"zarn_chainId","params":[]})");
            clients.emplace_back([&, grant] {
                for (long n = 0; n < 100'000'000 && !stop; ++n)
                    ++(askOnce(port, grant).startsWith("HTTP/1.1 200 ") ? answered : refused);
            });
        }
        const auto t0 = Clock::now();
        const long firstHeight = heightOf(nullptr);
        std::vector<double> statusMs;
        long lastHeight = firstHeight, unanswered = 0;
        // One grant of its own per probe, so there is something to seal in every interval.
        const QByteArray probeGrant = plainRequest(port, "POST", "/devnet/v1/faucet",
                                                   QByteArray::fromStdString(Json{{"address", address(999).toStdString()}, {"amount_units", 1}}.dump()));
        while (Clock::now() - t0 < kRun) {
            askOnce(port, probeGrant);
            double ms = 0;
            const long h = heightOf(&ms);
            statusMs.push_back(ms);
            if (h < 0)
                ++unanswered;
            else
                lastHeight = h;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const double seconds = micros(Clock::now() - t0) / 1e6;
        const long rssEnd = residentKb(devnet.processId());
        stop = true;
        for (auto &c : clients)
            c.join();
        ::kill(pid_t(devnet.processId()), SIGTERM);
        devnet.waitForFinished(10000);

        state.counters["requests_per_s"] = double(answered) / seconds;
        state.counters["refused"] = double(refused);
        state.counters["blocks_per_interval"] = double(lastHeight - firstHeight) / (seconds * 1000.0 / kBlockMs);
        state.counters["status_p50_ms"] = percentile(statusMs, 0.5);
        state.counters["status_p99_ms"] = percentile(statusMs, 0.99);
        state.counters["status_max_ms"] = *std::max_element(statusMs.begin(), statusMs.end());
        state.counters["status_unanswered"] = double(unanswered);
        state.counters["rss_start_mb"] = double(rssStart) / 1024.0;
        state.counters["rss_end_mb"] = double(rssEnd) / 1024.0;
        state.counters["rss_ratio"] = double(rssEnd) / double(std::max(1L, rssStart));
        if (grants)
            state.counters["rss_bytes_per_grant"] = double(rssEnd - rssStart) * 1024.0 / double(std::max(1L, answered.load()));
    }
}
BENCHMARK(BM_SustainedLoadOfBackToBackClientsBesideAStatusProbe)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
