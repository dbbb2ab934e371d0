#pragma once

#include "markets/candlestick_chart_geometry.h"
#include "markets/ohlcv_service.h"
#include "markets/technical_indicators.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QToolButton;

namespace zarn {

class ZarnChartCanvas;
class ZarnSubIndicatorPane;

// What the page hands the chart on every rebuild.
struct ZarnCandlestickChartData {
    std::vector<ZarnOhlcvCandle> candles;
    QString emptyMessage; // shown as it stands
    bool showMa = false;
    bool showEma = false;
    bool showBollinger = false;
    bool showVolume = true;
    bool showRsi = false;
    bool showMacd = false;
};

// The candle chart: a value line, pan and zoom buttons, the 250-pixel canvas and the
// optional RSI and MACD panes. Its zoom, pan and selection stay across new data.
class ZarnCandlestickChart : public QWidget {
    Q_OBJECT
public:
    explicit ZarnCandlestickChart(QWidget *parent = nullptr);

    void setData(ZarnCandlestickChartData data);
    const ZarnCandlestickChartData &data() const { return m_data; }

    double visibleCount() const { return m_visibleCount; }
    double panOffset() const { return m_panOffset; }
    std::optional<int> selectedIndex() const { return m_selectedIndex; }
    ZarnChartWindow window() const;
    QString valueLineText() const;

    // The gestures, as the canvas feeds them.
    void panBy(double delta);
    void zoomBy(double factor);
    void pinchStart();
    void pinchUpdate(double scale, double dx);
    void tapAt(double x);

    // The three canvases painted into one image of the chart's full size.
    static void paintAll(QPainter &p, const QSize &canvas, const ZarnCandlestickChartData &data, ZarnChartWindow w,
                         std::optional<int> selected);

private:
    friend class ZarnChartCanvas;
    void rebuild();
    void computeSeries();

    ZarnCandlestickChartData m_data;
    double m_visibleCount = chart_geometry::kInitialVisible;
    double m_panOffset = 0;
    double m_scaleStartCount = chart_geometry::kInitialVisible;
    std::optional<int> m_selectedIndex;

    ZarnIndicatorSeries m_ma, m_ema, m_rsi;
    ZarnBollingerSeries m_bollinger;
    ZarnMacdSeries m_macd;

    QLabel *m_valueLine = nullptr;
    QToolButton *m_panLeft = nullptr;
    QToolButton *m_zoomOut = nullptr;
    QToolButton *m_zoomIn = nullptr;
    QToolButton *m_panRight = nullptr;
    ZarnChartCanvas *m_canvas = nullptr;
    ZarnSubIndicatorPane *m_rsiPane = nullptr;
    ZarnSubIndicatorPane *m_macdPane = nullptr;
};

} // namespace zarn
