// Candle chart and indicators. Compare within one run: sma period 100 against period
// 7 (the running sum keeps them alike), and a full chart repaint against candles only
// (target: at most twice as long, median under 8 ms).
#include "markets/candlestick_chart_geometry.h"
#include "markets/technical_indicators.h"
#include "markets/ui/candlestick_chart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace zarn;

std::vector<double> closes(int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(100 + 10 * std::sin(i / 9.0) + i * 0.01);
    return v;
}

std::vector<ZarnOhlcvCandle> candles(int n)
{
    std::vector<ZarnOhlcvCandle> out;
    for (int i = 0; i < n; ++i) {
        const double b = 100 + 10 * std::sin(i / 6.0);
        out.push_back({b - 1, b + 2, b - 2, b + (i % 2 ? 1 : -1), 5.0 + i % 7});
    }
    return out;
}

void BM_SmaPeriod(benchmark::State &state)
{
    const auto values = closes(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZarnTechnicalIndicators::sma(values, int(state.range(0))));
}
BENCHMARK(BM_SmaPeriod)->Arg(7)->Arg(100);

void repaint(benchmark::State &state, bool everything)
{
    int argc = 1;
    char name[] = "markets_bench";
    char *argv[] = {name, nullptr};
    static QApplication *app = [&] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
    ZarnCandlestickChartData data{candles(140), QString(), everything, everything, everything, true, everything, everything};
    QImage image(860, 400, QImage::Format_ARGB32_Premultiplied);
    const ZarnChartWindow w = chart_geometry::window(140, 140, 0);
    // Set to a file name to keep one frame, for comparing the drawing between builds.
    if (const QByteArray keep = qgetenv("ZARN_BENCH_CHART_PNG"); !keep.isEmpty() && everything) {
        image.fill(Qt::black);
        QPainter p(&image);
        ZarnCandlestickChart::paintAll(p, QSize(860, 250), data, w, 100);
        p.end();
        image.save(QString::fromLocal8Bit(keep));
    }
    for (auto _ : state) {
        QPainter p(&image);
        ZarnCandlestickChart::paintAll(p, QSize(860, 250), data, w, 100);
    }
}
void BM_ChartRepaintCandlesOnly(benchmark::State &state) { repaint(state, false); }
void BM_ChartRepaintAllOverlays(benchmark::State &state) { repaint(state, true); }
BENCHMARK(BM_ChartRepaintCandlesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartRepaintAllOverlays)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
