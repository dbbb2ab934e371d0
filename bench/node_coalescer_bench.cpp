// Cost of a cache hit and of an insertion that evicts, with the cache full (512 keys).
#include "chain/node/rpc_coalescer_and_freshness_guard.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace zarn;
using Json = nlohmann::ordered_json;

namespace {

// Padding to 40 digits keeps the keys equally long for the numbers used here, so hashing or
// comparing them costs about the same for each.
QString keyOf(int i)
{
    return QStringLiteral("http://127.0.0.1:8549/rpc|zarn_getBalance|[\"ZARN1%1\"]").arg(i, 40, 10, QLatin1Char('0'));
}

// Loaders that finish without suspending, so every call settles at once.
ZarnRpcCoalescerAndFreshnessGuard::Loader instant(int v)
{
    return [v]() -> QCoro::Task<Json> { co_return Json{{"balance_units", v}}; };
}

// Writes keys 0 to 511, which the two benchmarks rely on: one reads a key from that range, the
// other starts just above it.
void fill(ZarnRpcCoalescerAndFreshnessGuard &guard)
{
    for (int i = 0; i < 512; ++i)
        guard.execute(keyOf(i), instant(i));
}

void BM_CacheHit(benchmark::State &state)
{
    ZarnRpcCoalescerAndFreshnessGuard guard;
    fill(guard);
    // Key 100 was written by fill, and the loop brings in no other key that could push it out.
    const QString key = keyOf(100);
    for (auto _ : state) {
        auto task = guard.execute(key, instant(0));
        benchmark::DoNotOptimize(task.isReady());
    }
}
BENCHMARK(BM_CacheHit);

void BM_InsertEvictingTheOldest(benchmark::State &state)
{
    ZarnRpcCoalescerAndFreshnessGuard guard;
    fill(guard);
    // Starts at the first number that fill did not use and only rises, so each call brings a new
    // key to a full cache.
    int i = 512;
    for (auto _ : state) {
        const int n = i++;
        auto task = guard.execute(keyOf(n), instant(n));
        benchmark::DoNotOptimize(task.isReady());
    }
}
BENCHMARK(BM_InsertEvictingTheOldest);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
