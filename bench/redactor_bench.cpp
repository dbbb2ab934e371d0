// Redaction runs on every node failure text and console error; hostile or huge texts
// must stay linear (no backtracking blow-up on long word runs or unterminated fields).
#include "frame/tasks/sensitive_log_redactor.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// Times the redactor on three texts built before the timed loop starts: a short error carrying
// secrets, a run of plain words and a chain of password fields. The two scaled benchmarks run at
// sizes ten times apart and report bytes per second, so linear work shows as a steady rate and
// quadratic work as one about ten times lower.
QString typicalError()
{
    return QStringLiteral(R"(RPC_HTTP_500 {"error":{"code":-32000,"message":"nonce too low","data":)"
                          R"({"from":"ZARN1aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","password":"x\"y"}}})"
                          " Authorization: Bearer abc.def");
}

QString longWordRun(int words)
{
    QStringList list;
    for (int i = 0; i < words; ++i)
        list.append(QStringLiteral("abcdefghij"));
    return list.join(QLatin1Char(' '));
}

QString unterminatedFields(int count)
{
    // Each copy ends in a backslash, so the next copy's opening quote reads as an escaped one.
    QString s;
    for (int i = 0; i < count; ++i)
        s += QStringLiteral(R"("password":"abc\)");
    return s;
}

void BM_RedactTypicalError(benchmark::State &state)
{
    const QString text = typicalError();
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::ZarnSensitiveLogRedactor::redact(text));
}
BENCHMARK(BM_RedactTypicalError);

void BM_RedactLongWordRun(benchmark::State &state)
{
    const QString text = longWordRun(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::ZarnSensitiveLogRedactor::redact(text));
    // A QString holds two bytes per UTF-16 unit: 1000 words make 10999 units, or 21998 bytes a
    // pass.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_RedactLongWordRun)->Arg(1000)->Arg(10000);

void BM_RedactUnterminatedFields(benchmark::State &state)
{
    const QString text = unterminatedFields(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::ZarnSensitiveLogRedactor::redact(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_RedactUnterminatedFields)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
