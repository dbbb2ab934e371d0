#include "frame/kit/layout_tools.h"

#include <QLayout>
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

} // namespace zarn
