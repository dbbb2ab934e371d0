// How long a sentence pattern takes on texts that almost match it: the time must grow
// with the text's length, not with its square.
#include "frame/l10n/dynamic_l10n.h"

#include <benchmark/benchmark.h>

namespace {

using zarn::compileSentencePattern;

// A text of the pattern's first literal over and over, lacking its middle literal.
void BM_NearMatch(benchmark::State &state)
{
    const auto pattern = compileSentencePattern(QString::fromUtf8("Gönderildi {0} → {1} ücret {2} ZARN"));
    const QString text = QString::fromUtf8("Gönderildi ") + QString::fromUtf8(" → ").repeated(state.range(0)) + QStringLiteral(" ZARN");
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern->match(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NearMatch)->RangeMultiplier(10)->Range(10, 100'000)->Complexity()->Unit(benchmark::kMicrosecond);

// Five one-space literals over a text of spaces that ends wrong: 58 characters.
void BM_ShortNearMatch(benchmark::State &state)
{
    const auto pattern = compileSentencePattern(QStringLiteral("{0} {1} {2} {3} {4} {5}!"));
    const QString text = QString(57, QLatin1Char(' ')) + QStringLiteral("?");
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern->match(text));
}
BENCHMARK(BM_ShortNearMatch)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
