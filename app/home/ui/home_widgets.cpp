/*
 * Small building blocks for the home's pages: a tappable area that works by mouse and keyboard, a
 * titled card around given content, and an icon drawn from the kit's shapes.
 */
#include "home/ui/home_widgets.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/icon_badge.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace zarn {

ZarnTapArea::ZarnTapArea(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab and pressed with Enter or Space, like a button.
    if (m_onTap)
        setFocusPolicy(Qt::TabFocus);
}

void ZarnTapArea::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // The keypad's Enter carries KeypadModifier, so that one is masked out. Ctrl+Enter still
    // counts as modified and goes to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && m_onTap &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        // Repeats are accepted but ignored, so holding the key down taps once.
        if (!event->isAutoRepeat()) {
            auto tap = m_onTap;
            tap();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZarnTapArea::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the area cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        // A copy: the tap may rebuild the screen and delete this widget.
        auto tap = m_onTap;
        // Keep this last: no member may be touched once the tap has run.
        tap();
    }
}

QWidget *zarnHomePanel(const QString &title, QWidget *content, const QString &icon, const QString &name)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->addWidget(new ZarnIconBadge(icon, 34, QColor(ZarnKitStyle::kCyan)));
    auto *heading = new QLabel(ZarnLocale::instance().tr(title));
    heading->setFont(ZarnKitStyle::textFont(16, 700));
    heading->setWordWrap(true);
    head->addWidget(heading, 1);
    column->addLayout(head);
    // The layout takes the content over as a child of the body, so the caller must not delete it
    // separately.
    column->addWidget(content);
    auto *card = new ZarnGlassCard(body);
    card->setObjectName(name);
    return card;
}

QIcon zarnHomeKitIcon(const QString &name, const QColor &color, int size)
{
    // Twice the pixels for sharp high-density screens: size 24 gives a 48 by 48 pixmap that, with
    // ratio 2, is still painted in 24 by 24 coordinates.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    ZarnKitIcons::paint(p, QRectF(0, 0, size, size), name, color, size, false);
    p.end();
    return QIcon(pixmap);
}

} // namespace zarn
