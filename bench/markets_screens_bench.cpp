// The continuous catalogue list and the coin picker's list model at scale.
//   window at 10,000 entries   <= 2x BM_StableSort10000Volumes (same run)
//   append 250 coins to 5,000  < 1 ms
#include "markets/coin_picker_controller.h"
#include "markets/unlimited_permissionless_asset_catalog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace zarn;

namespace {

// 200 synthetic entries and 9,800 listings of volume 0 on the own test chain.
ZarnUnlimitedPermissionlessAssetCatalog &tenThousand()
{
    // Filled once, on the first call, and then shared. The benchmarks fetch it before their loops,
    // so the filling is not timed; a benchmark that changed it would change the input of those
    // after it.
    static ZarnUnlimitedPermissionlessAssetCatalog catalog = [] {
        ZarnUnlimitedPermissionlessAssetCatalog c;
        c.loadBulkSyntheticScaleEntries();
        // The padded number makes each address distinct and equally long: i = 42 ends in
        // 000000000042. Together with the 200 synthetic entries this gives the 10,000 that the
        // window offsets below count on.
        for (int i = 0; i < 9800; ++i)
            c.submitPermissionlessListing(QStringLiteral("zarn-testnet-lab-1"),
                                          QStringLiteral("zarn1tscale%1").arg(i, 12, 10, QLatin1Char('0')), 8,
                                          QStringLiteral("Scale %1").arg(i), QStringLiteral("SC%1").arg(i));
        return c;
    }();
    return catalog;
}

void BM_StableSort10000Volumes(benchmark::State &state)
{
    // The fixed generator seed gives the same volumes in each run. 10,000 draws from 0 to 19,999
    // can repeat, and the stable sort keeps equal volumes in their order.
    std::vector<ExactInt> volumes;
    std::mt19937 rng(7);
    for (int i = 0; i < 10000; ++i)
        volumes.emplace_back(int(rng() % 20000));
    for (auto _ : state) {
        // The sort works in place, so without a new copy later iterations would sort data already
        // in order. The copying is part of the measured time.
        std::vector<ExactInt> copy = volumes;
        std::stable_sort(copy.begin(), copy.end(), std::greater<>());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StableSort10000Volumes)->Unit(benchmark::kMicrosecond);

void BM_CatalogueWindowAt10000(benchmark::State &state)
{
    auto &catalog = tenThousand();
    const auto mode = static_cast<ZarnCatalogFilterMode>(state.range(0));
    int offset = 0;
    for (auto _ : state) {
        auto window = catalog.queryContinuousWindow(std::nullopt, mode, offset, QString());
        benchmark::DoNotOptimize(window.items.data());
        // Walks the list in steps of 40 and wraps after 250 windows: 9,960 + 40 becomes 0.
        offset = (offset + 40) % 10000;
    }
}
BENCHMARK(BM_CatalogueWindowAt10000)->Arg(int(ZarnCatalogFilterMode::allByVolume))
    ->Arg(int(ZarnCatalogFilterMode::newListings))->Unit(benchmark::kMicrosecond);

void BM_CatalogueSearchWindowAt10000(benchmark::State &state)
{
    // The offset stays 0, so each iteration asks for the first window of the same search. The
    // query is lower case, while the symbols made above, such as SC12, are upper case.
    auto &catalog = tenThousand();
    for (auto _ : state) {
        auto window = catalog.queryContinuousWindow(std::nullopt, ZarnCatalogFilterMode::allByVolume, 0, QStringLiteral("sc12"));
        benchmark::DoNotOptimize(window.items.data());
    }
}
BENCHMARK(BM_CatalogueSearchWindowAt10000)->Unit(benchmark::kMicrosecond);

// Numbers run from `from` to from + count - 1, so the page of 250 starting at 5000 shares no id
// with the base, which ends at coin-4999.
std::vector<ZarnUniversalCoin> coins(int count, int from)
{
    std::vector<ZarnUniversalCoin> out;
    out.reserve(std::size_t(count));
    for (int i = from; i < from + count; ++i) {
        ZarnUniversalCoin c;
        c.id = QStringLiteral("coin-%1").arg(i);
        c.symbol = QStringLiteral("C%1").arg(i);
        c.name = QStringLiteral("Coin %1").arg(i);
        c.networks = QStringList{QStringLiteral("Harici Ağ")};
        c.selectedNetwork = c.networks.front();
        c.source = QStringLiteral("Global Katalog");
        out.push_back(std::move(c));
    }
    return out;
}

void BM_PickerModelAppend250To5000(benchmark::State &state)
{
    const std::vector<ZarnUniversalCoin> base = coins(5000, 0);
    const std::vector<ZarnUniversalCoin> page = coins(250, 5000);
    ZarnCoinPickerModel model;
    for (auto _ : state) {
        // Putting the model back to 5,000 coins is kept out of the time. Without it, each append
        // would meet a longer list than the one before.
        state.PauseTiming();
        model.resetCoins(base);
        state.ResumeTiming();
        model.appendCoins(page.begin(), page.end());
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_PickerModelAppend250To5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
