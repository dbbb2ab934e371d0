/*
 * Lets the style draw the button's frame and paints the icon over it; without the icon font,
 * constructor, sizeHint and paintEvent all fall back to a plain QToolButton showing an arrow.
 */
#include "frame/kit/icon_tool_button.h"

#include "frame/kit/kit_style.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace zarn {

ZarnIconToolButton::ZarnIconToolButton(QString icon, int pixelSize, QWidget *parent)
    : QToolButton(parent), m_icon(std::move(icon)), m_pixelSize(pixelSize)
{
    setFont(ZarnKitIcons::font(pixelSize));
    // Without the icon font the glyph is a box: the button keeps a plain arrow as text.
    if (!ZarnKitIcons::available())
        setText(QStringLiteral("\u2190"));
}

QSize ZarnIconToolButton::sizeHint() const
{
    // Six pixels on each side of the icon: pixel size 20 gives a 32 by 32 button.
    const int side = m_pixelSize + 12;
    return ZarnKitIcons::available() ? QSize(side, side) : QToolButton::sizeHint();
}

void ZarnIconToolButton::paintEvent(QPaintEvent *event)
{
    if (!ZarnKitIcons::available()) {
        QToolButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Cleared in the option only, so the style draws no label under the glyph painted below.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    const QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    ZarnKitIcons::paint(painter, QRectF(rect()), m_icon, color, m_pixelSize, isRightToLeft());
}

} // namespace zarn
