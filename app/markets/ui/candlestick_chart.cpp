/*
 * Shows candles in a widget that holds zoom, pan and selection. New data and gestures that change
 * this state end in rebuild, which recomputes the indicator series, refreshes the value line and
 * schedules repaints; the canvas and the two panes then read the chart's members in their paint
 * events. The canvas translates input events into pinchStart, pinchUpdate and tapAt, while the
 * buttons call panBy and zoomBy. paintAll is a separate path that needs no widget and computes its
 * own series from the data it is given.
 */
#include "markets/ui/candlestick_chart.h"

#include "frame/kit/theme.h"
#include "frame/l10n/zarn_tr.h"
#include "markets/ui/candlestick_painters.h"

#include <QEvent>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <functional>

namespace zarn {

namespace {

QString chartNumber(double v)
{
    const int decimals = v >= 1000 ? 2 : (v >= 1 ? 4 : 6);
    return QString::number(v, 'f', decimals);
}

QColor frameColour() { return QColor::fromRgba(theme::kOutline); }

void paintFrame(QPainter &p, const QRectF &r)
{
    // A rounded plain fill under a one-pixel border. Only the four corners are
    // antialiased fills: a wide antialiased stroke round the whole box costs more
    // than all the candles.
    const QColor surface = QColor::fromRgba(theme::kSurface);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the border inside r
    // and on whole pixels.
    const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
    constexpr double radius = 10;
    p.setRenderHint(QPainter::Antialiasing, false);
    // The two bands form a cross that leaves out only the four corner squares, which the pies fill
    // below.
    p.fillRect(QRectF(r.left() + 1, r.top() + radius, r.width() - 2, r.height() - 2 * radius), surface);
    p.fillRect(QRectF(r.left() + radius, r.top() + 1, r.width() - 2 * radius, r.height() - 2), surface);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(surface);
    const double d = 2 * radius;
    // drawPie counts in sixteenths of a degree, anticlockwise from three o'clock, so the quarters
    // run top right, top left, bottom left, bottom right.
    p.drawPie(QRectF(inner.right() - d, inner.top(), d, d), 0, 90 * 16);
    p.drawPie(QRectF(inner.left(), inner.top(), d, d), 90 * 16, 90 * 16);
    p.drawPie(QRectF(inner.left(), inner.bottom() - d, d, d), 180 * 16, 90 * 16);
    p.drawPie(QRectF(inner.right() - d, inner.bottom() - d, d, d), 270 * 16, 90 * 16);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(frameColour(), 1));
    p.drawRoundedRect(inner, radius, radius);
}

void paintEmpty(QPainter &p, const QRectF &r, const QString &message)
{
    // A small candle glyph above the message.
    const QPointF c(r.center().x(), r.center().y() - 22);
    p.setPen(QPen(QColor::fromRgba(theme::kMutedText), 1.5));
    p.drawLine(QPointF(c.x() - 8, c.y() - 14), QPointF(c.x() - 8, c.y() + 14));
    p.drawLine(QPointF(c.x() + 8, c.y() - 10), QPointF(c.x() + 8, c.y() + 10));
    p.fillRect(QRectF(c.x() - 12, c.y() - 8, 8, 16), QColor::fromRgba(theme::kMutedText));
    p.fillRect(QRectF(c.x() + 4, c.y() - 4, 8, 10), QColor::fromRgba(theme::kMutedText));
    p.setPen(QColor::fromRgba(theme::kMutedText));
    // Lowering only the top edge by 40 moves the text's centre 20 pixels down, clear of the glyph,
    // which is centred 22 pixels above the middle.
    p.drawText(r.adjusted(16, 40, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, message);
}

} // namespace

// The 250-pixel canvas; it turns mouse, wheel and gesture events into the chart's
// gestures.
class ZarnChartCanvas : public QWidget {
public:
    explicit ZarnChartCanvas(ZarnCandlestickChart *chart) : QWidget(chart), m_chart(chart)
    {
        setObjectName(QStringLiteral("candlestick-chart-canvas"));
        setFixedHeight(250);
        setMinimumWidth(120);
        // Qt sends pinch gestures only to a widget that has grabbed them; event() depends on this
        // call.
        grabGesture(Qt::PinchGesture);
        setAttribute(Qt::WA_AcceptTouchEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintFrame(p, rect());
        const auto &d = m_chart->m_data;
        ZarnCandlestickPainter painter;
        const ZarnChartWindow w = m_chart->window();
        // The painter borrows pointers to the chart's own data for this one call. A null series
        // pointer is what switches an overlay off.
        painter.candles = &d.candles;
        painter.start = w.start;
        painter.end = w.end;
        painter.selectedIndex = m_chart->m_selectedIndex;
        painter.showVolume = d.showVolume;
        painter.ma = d.showMa ? &m_chart->m_ma : nullptr;
        painter.ema = d.showEma ? &m_chart->m_ema : nullptr;
        painter.upperBand = d.showBollinger ? &m_chart->m_bollinger.upper : nullptr;
        painter.lowerBand = d.showBollinger ? &m_chart->m_bollinger.lower : nullptr;
        // With no candles this still draws the grid, and the empty message then goes on top.
        painter.paint(p, size());
        if (d.candles.empty())
            paintEmpty(p, rect(), d.emptyMessage);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        // Every press may become either a tap or a drag; m_moved decides which once the pointer
        // has travelled.
        m_pressX = m_lastX = e->position().x();
        m_dragging = true;
        m_moved = false;
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_dragging || m_chart->m_data.candles.empty())
            return;
        const double x = e->position().x();
        // The distance is taken from the press point, and once it exceeds 4 pixels the press stays
        // a drag. After a press at 100, a move to 103 does nothing and one to 106 passes on the
        // full 6 pixels, because m_lastX has not moved until then.
        if (std::abs(x - m_pressX) > 4)
            m_moved = true;
        if (!m_moved)
            return;
        m_chart->pinchUpdate(1.0, x - m_lastX);
        m_lastX = x;
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A press that never became a drag selects the candle under the release point.
        if (m_dragging && !m_moved)
            m_chart->tapAt(e->position().x());
        m_dragging = false;
    }
    void wheelEvent(QWheelEvent *e) override
    {
        // Ctrl+wheel stands for a pinch where no touchpad gesture is delivered.
        if (!(e->modifiers() & Qt::ControlModifier)) {
            // An ignored wheel event goes on to the parent, so a plain wheel can still scroll the
            // surroundings.
            e->ignore();
            return;
        }
        // Each wheel event is a complete pinch of its own that starts from the current count, so
        // successive steps add up. A delta of 120 gives a scale of about 1.197, and -120 about
        // 0.835.
        m_chart->pinchStart();
        m_chart->pinchUpdate(std::pow(1.0015, e->angleDelta().y()), 0);
        e->accept();
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::NativeGesture) {
            auto *g = static_cast<QNativeGestureEvent *>(e);
            if (g->gestureType() == Qt::BeginNativeGesture) {
                m_chart->pinchStart();
                m_nativeScale = 1;
            } else if (g->gestureType() == Qt::ZoomNativeGesture) {
                // Native zoom events carry increments, but pinchUpdate expects the total scale
                // since pinchStart. Two events of 0.1 therefore give 1.1 and then 1.21.
                m_nativeScale *= 1 + g->value();
                m_chart->pinchUpdate(m_nativeScale, 0);
            }
            return true;
        }
        if (e->type() == QEvent::Gesture) {
            auto *ge = static_cast<QGestureEvent *>(e);
            if (auto *pinch = static_cast<QPinchGesture *>(ge->gesture(Qt::PinchGesture))) {
                // The start count has to be recorded before the first update. The scale factor is
                // already a total here, unlike the native one, while dx covers only the step since
                // the last event.
                if (pinch->state() == Qt::GestureStarted)
                    m_chart->pinchStart();
                const double dx = pinch->centerPoint().x() - pinch->lastCenterPoint().x();
                m_chart->pinchUpdate(pinch->totalScaleFactor(), dx);
            }
            return true;
        }
        return QWidget::event(e);
    }

private:
    ZarnCandlestickChart *m_chart;
    // m_pressX stays fixed during a drag to measure the threshold; m_lastX follows the pointer to
    // give each step.
    double m_pressX = 0, m_lastX = 0, m_nativeScale = 1;
    bool m_dragging = false, m_moved = false;
};

// A framed sub-pane with its title at the top left.
class ZarnSubIndicatorPane : public QWidget {
public:
    using Paint = std::function<void(QPainter &, const QSizeF &)>;
    ZarnSubIndicatorPane(QString title, int height, QString key, Paint paint, QWidget *parent)
        : QWidget(parent), m_title(std::move(title)), m_paint(std::move(paint))
    {
        setObjectName(key);
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintFrame(p, rect());
        // The callback runs after the frame, which would otherwise cover it, and before the title,
        // which thus stays readable over the curves.
        m_paint(p, size());
        p.setPen(QColor::fromRgba(theme::kMutedText));
        QFont f = p.font();
        f.setPixelSize(10);
        p.setFont(f);
        p.drawText(QPointF(8, 13), m_title);
    }

private:
    QString m_title;
    Paint m_paint;
};

ZarnCandlestickChart::ZarnCandlestickChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("candlestick-chart"));
    setAccessibleName(QStringLiteral("ZARN Zarn Candlestick Chart"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *top = new QHBoxLayout;
    m_valueLine = new QLabel(this);
    m_valueLine->setObjectName(QStringLiteral("chart-value-line"));
    m_valueLine->setTextFormat(Qt::RichText);
    top->addWidget(m_valueLine, 1);
    // The lambda captures by reference because it is used only inside this constructor. The action
    // itself is moved into the connection, whose context object is the chart, so it ends with the
    // chart.
    auto button = [&](const char *key, const QString &tip, const char *glyph, std::function<void()> action) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromUtf8(key));
        b->setToolTip(tip);
        b->setText(QString::fromUtf8(glyph));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, std::move(action));
        top->addWidget(b);
        return b;
    };
    // The left button adds to the pan offset and the right one subtracts the same step.
    m_panLeft = button("chart-pan-left-btn", zarnTr(QString::fromUtf8("Geçmişe kaydır")), "\u2039", [this] { panBy(chart_geometry::kPanStep); });
    m_zoomOut = button("chart-zoom-out-btn", zarnTr(QString::fromUtf8("Uzaklaştır")), "\u2212", [this] { zoomBy(chart_geometry::kZoomOutFactor); });
    m_zoomIn = button("chart-zoom-in-btn", zarnTr(QString::fromUtf8("Yakınlaştır")), "+", [this] { zoomBy(chart_geometry::kZoomInFactor); });
    m_panRight = button("chart-pan-right-btn", zarnTr(QString::fromUtf8("Güncele kaydır")), "\u203A", [this] { panBy(-chart_geometry::kPanStep); });
    column->addLayout(top);

    m_canvas = new ZarnChartCanvas(this);
    column->addWidget(m_canvas);
    // Both panes ask for window() while painting, so they show the same candles as the canvas
    // without being told about a pan or zoom.
    m_rsiPane = new ZarnSubIndicatorPane(QStringLiteral("RSI (14)"), 70, QStringLiteral("chart-rsi-pane"),
                                         [this](QPainter &p, const QSizeF &s) {
                                             const ZarnChartWindow w = window();
                                             ZarnRsiPainter{&m_rsi, w.start, w.end}.paint(p, s);
                                         },
                                         this);
    m_macdPane = new ZarnSubIndicatorPane(QStringLiteral("MACD (12, 26, 9)"), 76, QStringLiteral("chart-macd-pane"),
                                          [this](QPainter &p, const QSizeF &s) {
                                              const ZarnChartWindow w = window();
                                              ZarnMacdPainter{&m_macd.macd, &m_macd.signal, &m_macd.hist, w.start, w.end}
                                                  .paint(p, s);
                                          },
                                          this);
    column->addWidget(m_rsiPane);
    column->addWidget(m_macdPane);
    // This must come last, since rebuild uses all the child widgets. With the default data it
    // disables the buttons and hides both panes.
    rebuild();
}

// Worked out afresh on each call from candle count, zoom and pan, so there is no stored range to
// keep in step.
ZarnChartWindow ZarnCandlestickChart::window() const
{
    return chart_geometry::window(int(m_data.candles.size()), m_visibleCount, m_panOffset);
}

void ZarnCandlestickChart::setData(ZarnCandlestickChartData data)
{
    m_data = std::move(data);
    rebuild();
}

// A series that is switched off is replaced by an empty one, so no values from earlier data
// remain. The periods 7 and 14 are repeated in paintAll and have to be changed in both places for
// the two pictures to agree.
void ZarnCandlestickChart::computeSeries()
{
    std::vector<double> closes;
    closes.reserve(m_data.candles.size());
    for (const ZarnOhlcvCandle &c : m_data.candles)
        closes.push_back(c.close);
    m_ma = m_data.showMa ? ZarnTechnicalIndicators::sma(closes, 7) : ZarnIndicatorSeries();
    m_ema = m_data.showEma ? ZarnTechnicalIndicators::ema(closes, 14) : ZarnIndicatorSeries();
    m_bollinger = m_data.showBollinger ? ZarnTechnicalIndicators::bollinger(closes) : ZarnBollingerSeries();
    m_rsi = m_data.showRsi ? ZarnTechnicalIndicators::rsi(closes) : ZarnIndicatorSeries();
    m_macd = m_data.showMacd ? ZarnTechnicalIndicators::macd(closes) : ZarnMacdSeries();
}

QString ZarnCandlestickChart::valueLineText() const { return m_valueLine->text(); }

void ZarnCandlestickChart::rebuild()
{
    computeSeries();
    const int n = int(m_data.candles.size());
    const bool any = n > 0;
    for (QToolButton *b : {m_panLeft, m_zoomOut, m_zoomIn, m_panRight})
        b->setEnabled(any);
    if (!any) {
        // The label is set to rich text, so the translated message is escaped to appear literally.
        m_valueLine->setText(zarnTr(QString::fromUtf8("OHLCV: — (Doğrulanmış veri bekleniyor)")).toHtmlEscaped());
    } else {
        // The selection is a position and outlives a change of data, so it may point past a
        // shorter list. With 50 candles an index of 60 falls back to 49, the last candle, as does
        // having no selection.
        const int shown = m_selectedIndex && *m_selectedIndex >= 0 && *m_selectedIndex < n ? *m_selectedIndex : n - 1;
        const ZarnOhlcvCandle &c = m_data.candles[std::size_t(shown)];
        auto tag = [](const QString &label, double v, std::optional<QRgb> colour) {
            const QString text = label + QLatin1Char(':') + chartNumber(v);
            if (!colour)
                return text;
            return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(QColor::fromRgba(*colour).name(), text);
        };
        m_valueLine->setText(QStringList{tag(QStringLiteral("A"), c.open, std::nullopt),
                                         tag(QStringLiteral("Y"), c.high, chart_colors::kUp),
                                         tag(QStringLiteral("D"), c.low, chart_colors::kDown),
                                         tag(QStringLiteral("K"), c.close, std::nullopt),
                                         tag(QStringLiteral("Hacim"), c.volume, std::nullopt)}
                                 .join(QStringLiteral("&nbsp;&nbsp;")));
    }
    m_rsiPane->setVisible(m_data.showRsi);
    m_macdPane->setVisible(m_data.showMacd);
    m_canvas->update();
    m_rsiPane->update();
    m_macdPane->update();
}

// There is no check for empty data here: the buttons are disabled in that case, and pinchUpdate
// returns before it gets this far.
void ZarnCandlestickChart::panBy(double delta)
{
    m_panOffset = chart_geometry::panned(m_panOffset, delta, int(m_data.candles.size()), m_visibleCount);
    rebuild();
}

// Only the count changes; window() combines it with the unchanged pan offset.
void ZarnCandlestickChart::zoomBy(double factor)
{
    m_visibleCount = chart_geometry::zoomed(m_visibleCount, factor);
    rebuild();
}

void ZarnCandlestickChart::pinchStart()
{
    if (m_data.candles.empty())
        return;
    // Freezes the count that the scales of the following pinchUpdate calls refer to.
    m_scaleStartCount = m_visibleCount;
}

void ZarnCandlestickChart::pinchUpdate(double scale, double dx)
{
    if (m_data.candles.empty())
        return;
    // The scale applies to the count at the start of the pinch, not the current one, so repeated
    // updates with a growing total do not compound. Without a result the count stays as it is.
    if (const auto count = chart_geometry::pinched(m_scaleStartCount, scale)) {
        m_visibleCount = *count;
        rebuild();
    }
    // Ten pixels of movement make one unit of offset, so a dx of 25 pans by 2.5. This follows the
    // zoom so that panned works with the new count.
    if (std::abs(dx) > 0.5)
        panBy(dx / 10);
}

void ZarnCandlestickChart::tapAt(double x)
{
    if (m_data.candles.empty())
        return;
    // The index counts from the first candle of the data, not of the window, so the selection
    // stays on its candle while panning. A tap without a result keeps the old selection.
    if (const auto index = chart_geometry::tapIndex(x, m_canvas->width(), window(), int(m_data.candles.size()))) {
        m_selectedIndex = *index;
        rebuild();
    }
}

void ZarnCandlestickChart::paintAll(QPainter &p, const QSize &canvas, const ZarnCandlestickChartData &data,
                                    ZarnChartWindow w, std::optional<int> selected)
{
    std::vector<double> closes;
    closes.reserve(data.candles.size());
    for (const ZarnOhlcvCandle &c : data.candles)
        closes.push_back(c.close);
    const ZarnIndicatorSeries ma = data.showMa ? ZarnTechnicalIndicators::sma(closes, 7) : ZarnIndicatorSeries();
    const ZarnIndicatorSeries ema = data.showEma ? ZarnTechnicalIndicators::ema(closes, 14) : ZarnIndicatorSeries();
    const ZarnBollingerSeries bands = data.showBollinger ? ZarnTechnicalIndicators::bollinger(closes) : ZarnBollingerSeries();
    const ZarnIndicatorSeries rsi = data.showRsi ? ZarnTechnicalIndicators::rsi(closes) : ZarnIndicatorSeries();
    const ZarnMacdSeries macd = data.showMacd ? ZarnTechnicalIndicators::macd(closes) : ZarnMacdSeries();
    // Aggregate initialisation, so the values must follow the member order of the painter struct.
    // The local series above must live until painting is done, because only their addresses are
    // passed.
    ZarnCandlestickPainter candles{&data.candles, w.start, w.end, selected, data.showVolume,
                                   data.showMa ? &ma : nullptr, data.showEma ? &ema : nullptr,
                                   data.showBollinger ? &bands.upper : nullptr, data.showBollinger ? &bands.lower : nullptr};
    p.save();
    paintFrame(p, QRectF(QPointF(0, 0), QSizeF(canvas)));
    candles.paint(p, QSizeF(canvas));
    p.restore();
    // The panes stack below the canvas with 6-pixel gaps. For a canvas 250 high, RSI starts at 256
    // and MACD at 332, ending at 408; without RSI, MACD moves up to 256. The painter's target has
    // to be tall enough for this.
    int y = canvas.height() + 6;
    if (data.showRsi) {
        // Save and restore keep the translation, pen and render hints of one pane from reaching
        // the next.
        p.save();
        p.translate(0, y);
        paintFrame(p, QRectF(0, 0, canvas.width(), 70));
        ZarnRsiPainter{&rsi, w.start, w.end}.paint(p, QSizeF(canvas.width(), 70));
        p.restore();
        y += 76;
    }
    if (data.showMacd) {
        p.save();
        p.translate(0, y);
        paintFrame(p, QRectF(0, 0, canvas.width(), 76));
        ZarnMacdPainter{&macd.macd, &macd.signal, &macd.hist, w.start, w.end}.paint(p, QSizeF(canvas.width(), 76));
        p.restore();
    }
}

} // namespace zarn
