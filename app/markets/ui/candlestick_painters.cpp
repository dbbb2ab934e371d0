/*
 * Paints one window of candles, RSI or MACD onto a caller's QPainter. Each paint method draws its
 * grid lines first, returns if there is nothing to plot, then maps indexes to slot centres and
 * values to heights and passes its lines to the shared polyline. The window runs from start up to
 * but not including end and indexes the whole series, not a slice. The methods leave pen and
 * render hints changed, so callers that go on painting must save or reset them.
 */
#include "markets/ui/candlestick_painters.h"

#include <QPainter>
#include <QLineF>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zarn {

namespace {

// A polyline through the window's defined values; gaps are skipped, not broken.
// It is drawn as its straight segments: Qt rasterises those directly, where a
// joined polyline of this width goes through the general stroker at several times
// the cost of all the candles. Opaque lines take square caps so the joints stay
// closed; translucent ones keep flat caps, which overlap only in a sliver on the
// inside of a bend instead of darkening every joint.
template<typename X, typename Y>
void polyline(QPainter &p, const ZarnIndicatorSeries *series, int start, int end, QColor colour, double width, X x, Y y)
{
    if (!series || series->empty())
        return;
    // Up to 160 segments fit without a heap allocation; longer windows still work.
    QVarLengthArray<QLineF, 160> segments;
    std::optional<QPointF> last;
    for (int i = start; i < end && i < int(series->size()); ++i) {
        const auto &v = (*series)[std::size_t(i)];
        if (!v)
            continue;
        const QPointF point(x(i), y(*v));
        if (last)
            segments.append(QLineF(*last, point));
        last = point;
    }
    // A single defined value makes no segment, so nothing is drawn for it.
    if (segments.isEmpty())
        return;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width, Qt::SolidLine, colour.alpha() == 255 ? Qt::SquareCap : Qt::FlatCap));
    p.drawLines(segments.constData(), int(segments.size()));
}

} // namespace

void ZarnCandlestickPainter::paint(QPainter &p, const QSizeF &size) const
{
    const double w = size.width(), h = size.height();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(chart_colors::kGrid), 0.8));
    for (int k = 1; k <= 4; ++k)
        p.drawLine(QPointF(0, h * k / 5), QPointF(w, h * k / 5));
    if (!candles || candles->empty() || start >= end)
        return;
    const auto &c = *candles;
    const double top = 10;
    // With volume shown, prices end at 74% of the height. At h = 250 that is 185, while the
    // tallest volume bar is 49 high and spans 195 to 244, leaving a 10-pixel gap.
    const double pb = showVolume ? 0.74 * h : h - 10;
    // start and end index the candles unchecked here, so the caller must keep them within the
    // list. Price range and peak volume come from the window alone, which rescales the picture on
    // each pan or zoom.
    double lo = c[std::size_t(start)].low, hi = c[std::size_t(start)].high, maxVol = 0;
    for (int i = start; i < end; ++i) {
        lo = std::min(lo, c[std::size_t(i)].low);
        hi = std::max(hi, c[std::size_t(i)].high);
        maxVol = std::max(maxVol, c[std::size_t(i)].volume);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    // Equal prices would make y divide by zero. A flat price of 5 gets the range 4 to 6 and lands
    // in the middle of the band.
    if (hi - lo < 1e-12) {
        lo -= 1;
        hi += 1;
    }
    const auto y = [&](double price) { return pb - (price - lo) / (hi - lo) * (pb - top); };
    const double sw = w / (end - start);
    const auto x = [&](int i) { return (i - start + 0.5) * sw; };
    // At w = 600 with 60 candles a slot is 10 wide, the first centre is at 5 and the body is 6.4
    // wide.
    const double bw = std::clamp(0.64 * sw, 2.0, 16.0);
    for (int i = start; i < end; ++i) {
        const ZarnOhlcvCandle &k = c[std::size_t(i)];
        const bool up = k.close >= k.open;
        const QColor colour = QColor::fromRgba(up ? chart_colors::kUp : chart_colors::kDown);
        const double cx = x(i);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 1.2));
        p.drawLine(QPointF(cx, y(k.high)), QPointF(cx, y(k.low)));
        const double bodyTop = std::min(y(k.open), y(k.close));
        // Equal open and close would give a body of no height; 1.5 pixels keep it visible.
        const double bodyHeight = std::max(std::abs(y(k.open) - y(k.close)), 1.5);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(cx - bw / 2, bodyTop, bw, bodyHeight), colour);
        if (showVolume && maxVol > 0) {
            const double vh = k.volume / maxVol * (0.22 * h - 6);
            p.fillRect(QRectF(cx - bw / 2, h - 6 - vh, bw, vh),
                       QColor::fromRgba(up ? chart_colors::kVolumeUp : chart_colors::kVolumeDown));
        }
        // A selected candle outside the window gets no line.
        if (selectedIndex && *selectedIndex == i) {
            p.setPen(QPen(QColor::fromRgba(chart_colors::kSelection), 1));
            p.drawLine(QPointF(cx, 0), QPointF(cx, h));
        }
    }
    // Overlays are not clipped to the price band.
    p.setRenderHint(QPainter::Antialiasing);
    polyline(p, ma, start, end, QColor::fromRgba(chart_colors::kMa), 1.4, x, y);
    polyline(p, ema, start, end, QColor::fromRgba(chart_colors::kEma), 1.4, x, y);
    polyline(p, upperBand, start, end, QColor::fromRgba(chart_colors::kBollinger), 1.4, x, y);
    polyline(p, lowerBand, start, end, QColor::fromRgba(chart_colors::kBollinger), 1.4, x, y);
}

void ZarnRsiPainter::paint(QPainter &p, const QSizeF &size) const
{
    const double w = size.width(), h = size.height();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(chart_colors::kGrid), 0.7));
    // These lines mark RSI 70 and 30, since the mapping below puts 100 at the top and 0 at the
    // bottom.
    p.drawLine(QPointF(0, 0.3 * h), QPointF(w, 0.3 * h));
    p.drawLine(QPointF(0, 0.7 * h), QPointF(w, 0.7 * h));
    if (!rsi || rsi->empty() || start >= end)
        return;
    const double sw = w / (end - start);
    polyline(p, rsi, start, end, QColor::fromRgba(chart_colors::kRsi), 1.5, [&](int i) { return sw * (i - start + 0.5); },
             [&](double v) { return h - std::clamp(v, 0.0, 100.0) / 100 * h; });
}

void ZarnMacdPainter::paint(QPainter &p, const QSizeF &size) const
{
    const double w = size.width(), h = size.height();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(chart_colors::kGrid), 0.7));
    p.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));
    if (!macd || macd->empty() || start >= end)
        return;
    // Null, too short or undefined entries count as 0, so they never affect the scale.
    auto at = [&](const ZarnIndicatorSeries *s, int i) {
        return s && i < int(s->size()) && (*s)[std::size_t(i)] ? std::abs(*(*s)[std::size_t(i)]) : 0.0;
    };
    // The starting value keeps the division in y away from zero when all values are 0.
    double scale = 0.00001;
    for (int i = start; i < end; ++i)
        scale = std::max({scale, at(macd, i), at(signal, i), at(hist, i)});
    // Zero sits at mid-height and the largest magnitude reaches 42% of the height from there:
    // about 32 pixels in a pane 76 high.
    const auto y = [&](double v) { return h / 2 - v / scale * 0.42 * h; };
    const double sw = w / (end - start);
    const auto x = [&](int i) { return sw * (i - start + 0.5); };
    // The bars go first so that both lines stay visible on top.
    if (hist) {
        p.setRenderHint(QPainter::Antialiasing, false);
        const double width = std::max(0.45 * sw, 1.5);
        for (int i = start; i < end && i < int(hist->size()); ++i) {
            const auto &v = (*hist)[std::size_t(i)];
            if (!v)
                continue;
            // A flat-capped vertical line is this rectangle.
            const double top = std::min(h / 2, y(*v)), bottom = std::max(h / 2, y(*v));
            p.fillRect(QRectF(x(i) - width / 2, top, width, bottom - top),
                       QColor::fromRgba(*v >= 0 ? chart_colors::kHistogramUp : chart_colors::kHistogramDown));
        }
    }
    p.setRenderHint(QPainter::Antialiasing);
    polyline(p, macd, start, end, QColor::fromRgba(chart_colors::kMacdLine), 1.3, x, y);
    polyline(p, signal, start, end, QColor::fromRgba(chart_colors::kMacdSignal), 1.3, x, y);
}

} // namespace zarn
