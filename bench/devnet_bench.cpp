// Local test network: what a durable booking costs next to the bare write and flush
// of the same bytes (target: at most twice), and loading 10,000 booked transfers
// (target: under 0.5 s).
#include "chain/node/node_configuration.h"
#include "devnet/devnet_journal.h"
#include "devnet/devnet_network.h"
#include "devnet/devnet_store.h"
#include "devnet/services/devnet_ledger.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

using zarn::devnet::DevnetJournal;
using zarn::devnet::DevnetNetwork;
using zarn::devnet::DevnetOptions;
using zarn::devnet::DevnetStore;
using zarn::test::DevnetLedger;
using Json = nlohmann::ordered_json;

const QString kGenesis = QStringLiteral("ZARN1c000000000000000000000000000000000000000");
const QString kTo = QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'));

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
    std::chrono::nanoseconds booking{0}, bare{0};
    qint64 n = 0;
    for (auto _ : state) {
        ++n;
        const auto t0 = std::chrono::steady_clock::now();
        const auto b = durable.ledger.book(kGenesis, kTo, QStringLiteral("ZARN"), 1, 0, QStringLiteral("transfer"),
                                           QStringLiteral("tx_%1").arg(n), n);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(b.ok);
        const QByteArray bytes = DevnetJournal::frame(durable.lastRecord);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(::write(fd, bytes.constData(), std::size_t(bytes.size())));
        ::fdatasync(fd);
        const auto t3 = std::chrono::steady_clock::now();
        booking += t1 - t0;
        bare += t3 - t2;
    }
    ::close(fd);
    state.counters["booking_us"] = double(booking.count()) / 1000.0 / double(n);
    state.counters["bare_us"] = double(bare.count()) / 1000.0 / double(n);
    state.counters["ratio"] = double(booking.count()) / double(std::max<std::int64_t>(1, bare.count()));
}
BENCHMARK(BM_DurableBookingAgainstBareWriteAndFlush)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_LoadTenThousandBookedTransfers(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("devnet"));
    {
        DevnetStore store(folder);
        QString error;
        bool inUse = false;
        store.lock(&error, &inUse);
        store.load();
        store.open();
        DevnetLedger ledger(zarn::NodeConfiguration::builtIn().pinnedGenesisHash);
        // Written without a flush per record: only the loading is measured here.
        std::vector<Json> records;
        ledger.setJournal([&](const Json &record) { records.push_back(Json{{"kind", "ledger"}, {"record", record}}); });
        ledger.mint(kGenesis, QStringLiteral("ZARN"), 2'100'000'000'000'000LL, QStringLiteral("genesis"));
        for (int i = 1; i <= 10000; ++i) {
            ledger.book(kGenesis, QStringLiteral("ZARN1%1").arg(i % 97, 40, 16, QLatin1Char('0')), QStringLiteral("ZARN"), 100 + i, 0,
                        QStringLiteral("transfer"), QStringLiteral("kw6tx_%1").arg(i, 24, 10, QLatin1Char('0')), i);
            if (i % 50 == 0)
                ledger.sealBlock(i);
        }
        DevnetJournal journal;
        journal.open(store.journalPath(), 0);
        qint64 seq = 0;
        QByteArray all;
        for (Json &r : records) {
            r["seq"] = ++seq;
            all += DevnetJournal::frame(QByteArray::fromStdString(r.dump()));
        }
        journal.close();
        QFile f(store.journalPath());
        f.open(QIODevice::WriteOnly);
        f.write(all);
    }
    for (auto _ : state) {
        DevnetStore store(folder);
        QString error;
        bool inUse = false;
        store.lock(&error, &inUse);
        const auto loaded = store.load();
        DevnetOptions options;
        options.dataDir = folder;
        DevnetNetwork network(options, store);
        network.restore(loaded);
        benchmark::DoNotOptimize(network.ledger().transferCount());
    }
}
BENCHMARK(BM_LoadTenThousandBookedTransfers)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
