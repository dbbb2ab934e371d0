/*
 * Paints a fixed-size square tile in one pass: gradient, border, then the icon glyph on top, from
 * values the constructor stored.
 */
#include "frame/kit/icon_badge.h"

#include "frame/kit/kit_style.h"

#include <QPainter>

namespace zarn {

ZarnIconBadge::ZarnIconBadge(QString icon, int side, QColor iconColor, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_side(side),
      m_color(iconColor.isValid() ? iconColor : ZarnKitStyle::color(ZarnKitStyle::kCyan))
{
    setFixedSize(side, side);
}

void ZarnIconBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the 1-pixel border inside the widget: side 44 gives a
    // rectangle from 0.5 to 43.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x0F, 0x3B, 0x46));
    g.setColorAt(1, QColor(0x08, 0x1E, 0x2C));
    p.setBrush(g);
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kCyan, 80), 1));
    p.drawRoundedRect(r, 12, 12);
    ZarnKitIcons::paint(p, r, m_icon, m_color, iconPixelSize(), isRightToLeft());
}

} // namespace zarn
