#include "frame/kit/glass_card.h"

#include "frame/kit/kit_style.h"
#include "platform/module_assets.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QVBoxLayout>

namespace zarn {

QPainterPath _ZarnCyanWavePainter::crest(const QSizeF &size)
{
    const qreal w = size.width(), h = size.height();
    QPainterPath path(QPointF(0, 0.88 * h));
    path.quadTo(QPointF(0.32 * w, 0.68 * h), QPointF(0.65 * w, 0.86 * h));
    path.quadTo(QPointF(0.86 * w, 0.96 * h), QPointF(w, 0.72 * h));
    return path;
}

QPainterPath _ZarnCyanWavePainter::shape(const QSizeF &size)
{
    QPainterPath path = crest(size);
    path.lineTo(size.width(), size.height());
    path.lineTo(0, size.height());
    path.closeSubpath();
    return path;
}

void _ZarnCyanWavePainter::paint(QPainter &p, const QRectF &rect)
{
    p.save();
    p.translate(rect.topLeft());
    const QSizeF size = rect.size();
    QLinearGradient fill(0, 0.62 * size.height(), 0, size.height());
    fill.setColorAt(0, ZarnKitStyle::color(ZarnKitStyle::kCyan, 56));
    fill.setColorAt(1, ZarnKitStyle::color(ZarnKitStyle::kCyan, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(shape(size));

    QLinearGradient line(0, 0, size.width(), 0);
    line.setColorAt(0, ZarnKitStyle::color(ZarnKitStyle::kCyan, 30));
    line.setColorAt(0.5, ZarnKitStyle::color(ZarnKitStyle::kCyan, 220));
    line.setColorAt(1, ZarnKitStyle::color(ZarnKitStyle::kCyan, 30));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(line), 1.6));
    p.drawPath(crest(size));
    p.restore();
}

ZarnGlassCard::ZarnGlassCard(QWidget *child, QWidget *parent) : ZarnGlassCard(child, Options{}, parent) {}

ZarnGlassCard *ZarnGlassCard::plain(QWidget *child, const QString &objectName, QWidget *parent)
{
    Options options;
    options.wave = false;
    auto *card = new ZarnGlassCard(child, options, parent);
    card->setObjectName(objectName);
    return card;
}

ZarnGlassCard::ZarnGlassCard(QWidget *child, Options options, QWidget *parent)
    : QWidget(parent), m_child(child), m_options(options)
{
    // One accessibility container; the child's own nodes stay separate.
    setAccessibleName(QStringLiteral("ZARN Zarn Ui Kit"));
    auto *layout = new QVBoxLayout(this);
    const QMargins m = m_options.outer + m_options.inner;
    layout->setContentsMargins(m);
    layout->setSpacing(0);
    if (m_child)
        layout->addWidget(m_child);
    if (m_options.logo)
        m_logo = logoPixmap(m_options.logoSize, devicePixelRatioF());
}

QPixmap ZarnGlassCard::logoPixmap(int side, qreal pixelRatio)
{
    // Read as the PNG it is: a picture opened by file name asks every installed image
    // plug-in whether it reads it, which loads all of them (and Qt SVG). Not kept: the
    // whole picture decoded is 256 KB, where the sizes drawn are a few KB each.
    QImageReader reader(ModuleAssets::path(QStringLiteral("images/zarn_logo_c.png")), "png");
    reader.setAutoDetectImageFormat(false);
    if (side <= 0)
        return QPixmap::fromImage(reader.read());
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize(full.scaled(QSize(side, side) * pixelRatio, Qt::KeepAspectRatio));
    QPixmap logo = QPixmap::fromImage(reader.read());
    logo.setDevicePixelRatio(pixelRatio);
    return logo;
}

QRectF ZarnGlassCard::panelRect() const { return QRectF(rect().marginsRemoved(m_options.outer)).adjusted(0.5, 0.5, -0.5, -0.5); }

QRectF ZarnGlassCard::waveRect() const
{
    // The wave keeps to the bottom spacing: drawn over the whole panel its crest ran
    // through the child's text like a strike-through. Its highest point (the first
    // control point, 0.68 of its height) meets the top of that spacing.
    const QRectF panel = panelRect();
    const qreal h = qMin(panel.height(), m_options.inner.bottom() / 0.32);
    return QRectF(panel.left(), panel.bottom() - h, panel.width(), h);
}

QRectF ZarnGlassCard::logoRect() const
{
    const QRectF panel = panelRect();
    const qreal s = m_options.logoSize;
    // 12 from the top and right edges, in either text direction.
    return QRectF(panel.right() - 12 - s, panel.top() + 12, s, s);
}

void ZarnGlassCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF panel = panelRect();
    const qreal r = m_options.radius;

    // Soft cyan shadow below, inside the outer spacing.
    p.setPen(Qt::NoPen);
    for (int i = 1; i <= 6; ++i) {
        p.setBrush(ZarnKitStyle::color(ZarnKitStyle::kCyan, 7));
        p.drawRoundedRect(panel.adjusted(-i * 0.5, i, i * 0.5, i * 1.2), r + i, r + i);
    }

    QPainterPath shape;
    shape.addRoundedRect(panel, r, r);
    QLinearGradient g(panel.topLeft(), panel.bottomRight());
    g.setColorAt(0, ZarnKitStyle::color(ZarnKitStyle::kNavyLight, 245));
    g.setColorAt(1, ZarnKitStyle::color(ZarnKitStyle::kNavyDeep, 245));
    p.fillPath(shape, g);

    p.save();
    p.setClipPath(shape);
    if (m_options.wave)
        _ZarnCyanWavePainter::paint(p, waveRect());
    if (logoShown()) {
        if (!qFuzzyCompare(m_logo.devicePixelRatio(), devicePixelRatioF()))
            m_logo = logoPixmap(m_options.logoSize, devicePixelRatioF());
        p.setOpacity(0.88);
        p.drawPixmap(logoRect(), m_logo, QRectF(m_logo.rect()));
    }
    p.restore();

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kCyan, 70), 1));
    p.drawPath(shape);
}

} // namespace zarn
