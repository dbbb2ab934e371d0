#pragma once

#include <optional>

namespace zarn {

// The window of candles a chart shows and the gestures that move it, as pure
// functions of the chart's state (visible count, pan offset, selected index).
struct ZarnChartWindow {
    int start = 0;
    int end = 0; // one past the last shown candle
};

namespace chart_geometry {

inline constexpr double kMinVisible = 12;
inline constexpr double kMaxVisible = 140;
inline constexpr double kInitialVisible = 40;
inline constexpr double kZoomOutFactor = 1.28;
inline constexpr double kZoomInFactor = 0.78;
inline constexpr double kPanStep = 6;

double clampVisible(double count);
// Rounded half away from zero, then kept within 12..140.
int visibleCandles(double visibleCount);
ZarnChartWindow window(int candleCount, double visibleCount, double panOffset);
double zoomed(double visibleCount, double factor);
// The new offset, kept between 0 and candleCount - visibleCount (unrounded).
double panned(double panOffset, double delta, int candleCount, double visibleCount);
// The visible count during a pinch of scale s begun at startCount; nothing when the
// scale is within 1 % of 1.
std::optional<double> pinched(double startCount, double scale);
// The candle under a tap at x on a canvas of width w; nothing for an empty window or
// a canvas without width.
std::optional<int> tapIndex(double x, double width, ZarnChartWindow window, int candleCount);

} // namespace chart_geometry
} // namespace zarn
