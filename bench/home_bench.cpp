// The exchange list's work with 10,000 listed tokens, next to a plain copy of the same
// rows in the same run (target: candidate map plus filter within 3x of the copy). A
// keystroke finds the candidate rows made and filters their prepared search texts; a
// refresh or an added row makes the map again around the listed tokens' kept rows;
// only a new home makes every row (reported beside them).
#include "home/market_candidates.h"
#include "markets/dynamic_token_listing_service.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace zarn;

struct Inputs {
    std::vector<ZarnMarketAsset> page = zarnCoreMarketAssets();
    ZarnMarketCandidates::CustomRows custom;
    std::vector<ZarnListedToken> listed;
    QSet<QString> favourites{QStringLiteral("ZARN/USDT"), QStringLiteral("BTC/USDT")};

    Inputs()
    {
        ZarnMarketAsset pepe;
        pepe.symbol = QStringLiteral("PEPE");
        pepe.name = QStringLiteral("Pepe");
        pepe.pair = QStringLiteral("PEPE/USDT");
        custom.emplace_back(QStringLiteral("PEPE"), pepe);
        for (int i = 0; i < 10000; ++i) {
            ZarnListedToken token;
            token.tokenId = QStringLiteral("tok_%1").arg(i);
            token.symbol = QStringLiteral("T%1").arg(i, 5, 10, QLatin1Char('0'));
            token.name = QStringLiteral("Token %1").arg(i);
            token.decimals = 8;
            listed.push_back(token);
        }
    }
};

const Inputs &inputs()
{
    static const Inputs in;
    return in;
}

const char *const kQueries[] = {"", "t0", "token 99", "zzz"};

void BM_PlainCopyOfTheRows(benchmark::State &state)
{
    const auto rows = ZarnMarketCandidates::build(inputs().page, inputs().custom, inputs().listed);
    for (auto _ : state) {
        std::vector<ZarnMarketAsset> copy = rows;
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_PlainCopyOfTheRows)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeCandidatesAndFilter(benchmark::State &state)
{
    const Inputs &in = inputs();
    ZarnMarketCandidates candidates;
    candidates.rows(in.page, in.custom, in.listed, 1);
    const QString query = QString::fromLatin1(kQueries[state.range(0)]);
    std::size_t shown = 0;
    for (auto _ : state) {
        const auto &rows = candidates.rows(in.page, in.custom, in.listed, 1);
        benchmark::DoNotOptimize(rows.data());
        const std::vector<int> visible = candidates.filter(state.range(1) != 0, in.favourites, query);
        shown = visible.size();
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["shown"] = double(shown);
}
BENCHMARK(BM_KeystrokeCandidatesAndFilter)
    ->ArgNames({"query", "favourites"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// After a refresh or an added row: the map again, the listed tokens' rows kept.
void BM_CandidateMapRebuildAndFilter(benchmark::State &state)
{
    const Inputs &in = inputs();
    ZarnMarketCandidates candidates;
    quint64 revision = 0;
    for (auto _ : state) {
        const auto &rows = candidates.rows(in.page, in.custom, in.listed, ++revision);
        benchmark::DoNotOptimize(rows.data());
        const std::vector<int> visible = candidates.filter(false, in.favourites, QStringLiteral("t0"));
        benchmark::DoNotOptimize(visible.data());
    }
}
BENCHMARK(BM_CandidateMapRebuildAndFilter)->Unit(benchmark::kMicrosecond);

// The first list of a new home: every listed token's row and search text made.
void BM_CandidateMapFirstBuildAndFilter(benchmark::State &state)
{
    const Inputs &in = inputs();
    for (auto _ : state) {
        ZarnMarketCandidates candidates;
        const auto &rows = candidates.rows(in.page, in.custom, in.listed, 1);
        benchmark::DoNotOptimize(rows.data());
        const std::vector<int> visible = candidates.filter(false, in.favourites, QStringLiteral("t0"));
        benchmark::DoNotOptimize(visible.data());
    }
}
BENCHMARK(BM_CandidateMapFirstBuildAndFilter)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
