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

QToolButton *zarnAddTitleRow(QBoxLayout *into, QWidget *title, QWidget *buttonParent, const QString &buttonObjectName,
                             const QString &toolTip, const QString &icon, const QString &fallback)
{
    auto *row = new QHBoxLayout;
    row->addWidget(title, 1);
    auto *button = new QToolButton(buttonParent);
    button->setObjectName(buttonObjectName);
    button->setToolTip(toolTip);
    button->setFont(ZarnKitIcons::font(22));
    button->setText(ZarnKitIcons::available() ? ZarnKitIcons::glyph(icon) : fallback);
    row->addWidget(button);
    into->addLayout(row);
    return button;
}

QVBoxLayout *zarnAddScrollingColumn(QBoxLayout *into, QWidget *parent, int maxContentWidth)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setMaximumWidth(maxContentWidth);
    auto *column = new QVBoxLayout(content);
    scroll->setWidget(content);
    into->addWidget(scroll, 1);
    return column;
}

} // namespace zarn
