/*
 * Finds out which texts a widget paints, and where, by rendering it onto a device that keeps text
 * runs and discards the rest. paintedTexts renders into a Recorder, whose Engine receives the
 * painter's calls, follows the current transform and appends one entry for each text item. The
 * entries come back in painting order.
 */
#include "support/painted_texts.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>
#include <QWidget>

#include <climits>

namespace zarn::test {
namespace {

class Engine : public QPaintEngine {
public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        // The transform is kept because text arrives in the painter's own coordinates; without it,
        // rows painted after a translate() would all report boxes near the origin.
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // The given point lies on the baseline, so the box starts one ascent above it: baseline
        // 20, ascent 12 and descent 4 give a top of 8 and a height of 16.
        const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        texts.append({item.text(), m_transform.mapRect(box)});
    }
    // Nothing is drawn.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}
    Type type() const override { return QPaintEngine::User; }

    QList<PaintedText> texts;

private:
    QTransform m_transform;
};

class Recorder : public QPaintDevice {
public:
    explicit Recorder(QSize size) : m_size(size.expandedTo(QSize(1, 1))) {}
    ~Recorder() override = default;
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<PaintedText> texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // Millimetres follow from the 96 dpi reported below, in whole numbers: 96 pixels give 25.
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const yet has to hand out an engine that records.
    mutable Engine m_engine;
};

} // namespace

QList<PaintedText> paintedTexts(QWidget *widget)
{
    if (!widget || widget->size().isEmpty())
        return {};
    Recorder recorder(widget->size());
    // Empty flags replace the default ones, which include DrawChildren; with those, the texts of
    // child widgets would be mixed in.
    widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    return recorder.texts();
}

} // namespace zarn::test
