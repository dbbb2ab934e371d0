#include "frame/kit/layout_tools.h"

#include "frame/kit/kit_style.h"

#include <QBoxLayout>
#include <QLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

namespace zarn {

void zarnClearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

QToolButton *zarnIconButton(QWidget *parent, const QString &objectName, const QString &toolTip, const QString &icon,
                            const QString &fallback)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFont(ZarnKitIcons::font(22));
    button->setText(ZarnKitIcons::available() ? ZarnKitIcons::glyph(icon) : fallback);
    return button;
}

QVBoxLayout *zarnAddScrollingColumn(QBoxLayout *into, QWidget *parent, int maxContentWidth)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Narrower than the window: the column stands in the middle, not at the left edge.
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    content->setMaximumWidth(maxContentWidth);
    auto *column = new QVBoxLayout(content);
    scroll->setWidget(content);
    into->addWidget(scroll, 1);
    return column;
}

} // namespace zarn
