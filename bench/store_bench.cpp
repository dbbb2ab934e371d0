// Cost of one read and one write of the encrypted store as the store grows: every
// call decrypts the whole file, every change re-encrypts, stages, flushes and renames.
#include "platform/user_bound_protector.h"
#include "wallet/store/windows_secure_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

using namespace zarn;

namespace {

// Fills an encrypted store in a temporary directory with numbered keys, then times repeated reads
// or writes of one of them at 10, 100 and 1000 keys. The filling happens in the constructor,
// before the timed loop. The store is declared after the directory because it takes its path from
// it, and so it is also destroyed before the directory is removed.
struct BenchStore {
    QTemporaryDir tmp;
    WindowsSecureStore store{WindowsSecureStore::Config{tmp.path() + QStringLiteral("/store"),
                                                        UserBoundProtector::withKey(QByteArray(UserBoundProtector::kKeySize, 'b'))}};

    explicit BenchStore(int keys)
    {
        for (int i = 0; i < keys; ++i)
            QCoro::waitFor(store.write(QStringLiteral("zarn_bench_key_%1").arg(i, 4, 10, QLatin1Char('0')),
                                       QStringLiteral("value-%1-").arg(i).repeated(6)));
    }
};

void BM_StoreReadOneKey(benchmark::State &state)
{
    BenchStore s(int(state.range(0)));
    // Keys are padded to four digits, and the smallest run writes 0000 to 0009, so this one exists
    // at each size.
    const QString key = QStringLiteral("zarn_bench_key_0007");
    for (auto _ : state) {
        auto value = QCoro::waitFor(s.store.read(key));
        benchmark::DoNotOptimize(value);
    }
}

void BM_StoreWriteOneKey(benchmark::State &state)
{
    BenchStore s(int(state.range(0)));
    // The counter gives each write a new value, while the number of keys stays the same.
    int n = 0;
    for (auto _ : state)
        QCoro::waitFor(s.store.write(QStringLiteral("zarn_bench_key_0007"), QString::number(++n)));
}

BENCHMARK(BM_StoreReadOneKey)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreWriteOneKey)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
