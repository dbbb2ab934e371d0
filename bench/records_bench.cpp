// Cost of the records store and of the backup key derivation, each next to the bare
// work it stands on: one PKCS5_PBKDF2_HMAC call for the derivation (target: within
// 1.05x), one encode + seal + open + decode of the same payload for save (2.5x) and
// load (1.2x). The save also reports the longest pause of the UI thread it caused.
#include "bench_support.h"
#include "records/demo_backup_codec.h"
#include "records/encrypted_demo_store.h"
#include "records/sliced_pbkdf2.h"
#include "wallet/store/secure_key_value_store.h"
#include "wallet/vault/vault_cipher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <optional>

namespace {

using namespace zarn;
using zarn::bench::runTask;
using zarn::bench::runVoid;

// Keeps the values in memory and finishes each call without suspending, so the store's figures
// contain no disk or keychain time.
class MapBackend final : public SecureStoreBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // A missing key gives nullopt, which stays distinct from a key stored with an empty value.
        auto it = values.constFind(key);
        if (it == values.constEnd())
            co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QMap<QString, QString> values;
};

// Makes n activities and a single contact, so the payload grows with the activities alone.
DemoRecordLists lists(int n)
{
    DemoRecordLists l;
    for (int i = 0; i < n; ++i) {
        DemoActivity a;
        // Steps of one second and one microsecond: the records differ in their microsecond digits
        // as well as in their seconds.
        a.time = DemoTime::fromUs(1772368496789123LL + qint64(i) * 1000001, false);
        a.kind = QStringLiteral("Gönder");
        a.coin = QStringLiteral("ZARN");
        a.network = QStringLiteral("zarn-testnet-lab-1");
        a.details = QStringLiteral("Demo aktarım %1").arg(i);
        a.status = QStringLiteral("Demo tamamlandı");
        a.quantity = 1.25 + i;
        a.fee = 0.001;
        l.activities.push_back(a);
    }
    l.contacts.push_back({QStringLiteral("Ayşe"), QStringLiteral("ETH"), QStringLiteral("0xabc")});
    return l;
}

void BM_Pbkdf2OneCall(benchmark::State &state)
{
    const QByteArray password("yedek-parola-123");
    const QByteArray salt(16, 's');
    for (auto _ : state) {
        // 32 bytes are exactly one SHA-256 output block, so the call runs the 600,000 iterations
        // once. A longer output would need a further full round for each block begun.
        unsigned char out[32];
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), 600000, EVP_sha256(), 32, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Pbkdf2OneCall)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BackupDerivation(benchmark::State &state)
{
    // Password and salt match the bare call above. The two times compare only while kIterations is
    // 600,000 too.
    for (auto _ : state)
        benchmark::DoNotOptimize(runTask(DemoBackupCodec::_derive(QStringLiteral("yedek-parola-123"), QByteArray(16, 's'),
                                                                  DemoBackupCodec::kIterations)));
}
BENCHMARK(BM_BackupDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same sliced derivation on the calling thread: tells the algorithm from the hand-over.
void BM_SlicedDerivationHere(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pbkdf2Sha256Sliced("yedek-parola-123", QByteArray(16, 's'), DemoBackupCodec::kIterations, nullptr));
}
BENCHMARK(BM_SlicedDerivationHere)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs the four steps in a chain, each taking the output of the one before. Key, nonce and records
// are constant, so each iteration does the same work and the result serves as reference for both
// save and load.
void BM_EncodeSealOpenDecode(benchmark::State &state)
{
    const DemoRecordLists l = lists(int(state.range(0)));
    const QByteArray key(32, 'k');
    const QByteArray nonce(12, 'n');
    for (auto _ : state) {
        const QString payload = EncryptedDemoStore::encodePayload(1, record_json::Json::array(), l);
        const QString envelope = EncryptedDemoStore::sealEnvelope(key, nonce, payload, EncryptedDemoStore::kSlotA);
        // Opened with the key and slot it was sealed with, so the decoder receives the payload
        // encoded above.
        const QString plain =
            EncryptedDemoStore::openEnvelope(key, EncryptedRecordGuard::parse(envelope), EncryptedDemoStore::kSlotA);
        benchmark::DoNotOptimize(EncryptedDemoStore::_decodeWithSchema(plain));
    }
}
BENCHMARK(BM_EncodeSealOpenDecode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StoreSave(benchmark::State &state)
{
    auto backend = std::make_shared<MapBackend>();
    EncryptedDemoStore store{SecureKeyValueStore(backend)};
    const DemoRecordLists l = lists(int(state.range(0)));
    // The first save stays outside the loop, so the timed ones write over existing data.
    runVoid(store.save([l] { return l; }));
    // Kept across iterations: the counter shows the worst pause of the whole run, not an average.
    qint64 longestPauseMs = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        gap.start();
        QTimer probe;
        probe.setInterval(1);
        // The timer can fire only while the event loop runs. If something holds this thread for 30
        // ms, the next tick comes late and restart() returns about 30.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestPauseMs = std::max(longestPauseMs, gap.restart());
        });
        probe.start();
        runVoid(store.save([l] { return l; }));
        // Counts the stretch after the last tick too; a pause that lasts until the save ends would
        // otherwise go unseen.
        longestPauseMs = std::max(longestPauseMs, gap.elapsed());
    }
    state.counters["longest_ui_pause_ms"] = double(longestPauseMs);
}
BENCHMARK(BM_StoreSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StoreLoad(benchmark::State &state)
{
    auto backend = std::make_shared<MapBackend>();
    EncryptedDemoStore store{SecureKeyValueStore(backend)};
    const DemoRecordLists l = lists(int(state.range(0)));
    // Gives load something to read; the backend keeps it in its map for all iterations.
    runVoid(store.save([l] { return l; }));
    for (auto _ : state)
        benchmark::DoNotOptimize(runTask(store.load()));
}
BENCHMARK(BM_StoreLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before the benchmarks run, since their timers and event loops depend on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
