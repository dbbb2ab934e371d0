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
//   those reads (target: within 10 % of before).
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
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
