/*
 * Declares the chart colours and three plain painter structs that a caller fills in and then
 * paints with. They borrow their series through pointers, so the data must outlive the paint call.
 */
#pragma once

#include "markets/ohlcv_service.h"
#include "markets/technical_indicators.h"

#include <QColor>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

namespace zarn {

namespace chart_colors {
// Values are 0xAARRGGBB. Those with an alpha below FF need QColor::fromRgba, since the QColor
// constructor taking a QRgb ignores alpha.
inline constexpr QRgb kUp = 0xFF14E39A;
inline constexpr QRgb kDown = 0xFFFF5468;
inline constexpr QRgb kVolumeUp = 0x5514E39A;
inline constexpr QRgb kVolumeDown = 0x55FF5468;
inline constexpr QRgb kMa = 0xFFFFD166;
inline constexpr QRgb kEma = 0xFF38E4FF;
inline constexpr QRgb kBollinger = 0xAA9D7BFF;
inline constexpr QRgb kSelection = 0x8838E4FF;
inline constexpr QRgb kRsi = 0xFFE07BFF;
inline constexpr QRgb kMacdLine = 0xFF38E4FF;
inline constexpr QRgb kMacdSignal = 0xFFFFAD42;
inline constexpr QRgb kHistogramUp = 0x8814E39A;
inline constexpr QRgb kHistogramDown = 0x88FF5468;
inline constexpr QRgb kGrid = 0x22FFFFFF;
} // namespace chart_colors

// Candles, volume bars, the selection line and the overlays of one window.
struct ZarnCandlestickPainter {
    const std::vector<ZarnOhlcvCandle> *candles = nullptr;
    int start = 0;
    // Exclusive: start 10 and end 12 cover candles 10 and 11.
    int end = 0;
    std::optional<int> selectedIndex;
    bool showVolume = true;
    // Null leaves this overlay out, as it does for the three below.
    const ZarnIndicatorSeries *ma = nullptr;
    const ZarnIndicatorSeries *ema = nullptr;
    const ZarnIndicatorSeries *upperBand = nullptr;
    const ZarnIndicatorSeries *lowerBand = nullptr;

    void paint(QPainter &p, const QSizeF &size) const;
};

struct ZarnRsiPainter {
    const ZarnIndicatorSeries *rsi = nullptr;
    int start = 0;
    int end = 0;
    void paint(QPainter &p, const QSizeF &size) const;
};

struct ZarnMacdPainter {
    // Null or empty stops painting after the centre line, even if the other two series have
    // values.
    const ZarnIndicatorSeries *macd = nullptr;
    const ZarnIndicatorSeries *signal = nullptr;
    const ZarnIndicatorSeries *hist = nullptr;
    int start = 0;
    int end = 0;
    void paint(QPainter &p, const QSizeF &size) const;
};

} // namespace zarn
