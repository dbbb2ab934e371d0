#include "frame/ui/navigator.h"

namespace zarn {

ZarnNavigator::ZarnNavigator(QWidget *parent) : QStackedWidget(parent) { setObjectName(QStringLiteral("zarn-navigator")); }

void ZarnNavigator::push(QWidget *page)
{
    if (!page)
        return;
    addWidget(page);
    setCurrentWidget(page);
    Q_EMIT depthChanged(count());
}

bool ZarnNavigator::pop()
{
    if (count() <= 1)
        return false;
    QWidget *page = widget(count() - 1);
    removeWidget(page);
    page->deleteLater();
    setCurrentIndex(count() - 1);
    Q_EMIT depthChanged(count());
    return true;
}

void ZarnNavigator::popToFirst()
{
    while (pop()) {
    }
}

} // namespace zarn
