/*
 * Maps a chart's visible count and pan offset to a range of candle indexes, and gestures to new
 * values of that state. The caller keeps the state and passes it in each time; counts stay
 * fractional between gestures and are rounded only when a window is cut.
 */
#include "markets/candlestick_chart_geometry.h"

#include <algorithm>
#include <cmath>

namespace zarn::chart_geometry {

double clampVisible(double count) { return std::clamp(count, kMinVisible, kMaxVisible); }

int visibleCandles(double visibleCount)
{
    return int(std::clamp<long>(std::lround(visibleCount), long(kMinVisible), long(kMaxVisible)));
}

ZarnChartWindow window(int n, double visibleCount, double panOffset)
{
    const int visible = visibleCandles(visibleCount);
    const int maxStart = std::max(0, n - visible);
    const long p = std::lround(panOffset);
    // The pan offset counts candles back from the end of the series. With 100 candles, 40 visible
    // and an offset of 6, maxStart is 60 and the window is 54 to 94.
    const int start = int(std::clamp<long>(long(maxStart) - p, 0, maxStart));
    return {start, std::min(n, start + visible)};
}

double zoomed(double visibleCount, double factor) { return clampVisible(visibleCount * factor); }

double panned(double panOffset, double delta, int n, double visibleCount)
{
    const double maxOffset = std::max(0.0, double(n) - visibleCount);
    return std::clamp(panOffset + delta, 0.0, maxOffset);
}

std::optional<double> pinched(double startCount, double scale)
{
    // The comparisons are negated so that a NaN scale is refused as well.
    if (!(std::abs(scale - 1) > 0.01) || !(scale > 0))
        return std::nullopt;
    return clampVisible(startCount / scale);
}

std::optional<int> tapIndex(double x, double width, ZarnChartWindow w, int n)
{
    if (w.start >= w.end || !(width > 0) || n <= 0)
        return std::nullopt;
    // Stopping short of 1 keeps a tap on the right edge inside the window: with 40 candles,
    // floor(39.996) is 39, the last one.
    const double fraction = std::clamp(x / width, 0.0, 0.9999);
    const int index = w.start + int(std::floor(fraction * (w.end - w.start)));
    return std::clamp(index, 0, n - 1);
}

} // namespace zarn::chart_geometry
