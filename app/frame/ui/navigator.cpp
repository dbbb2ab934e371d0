#include "frame/ui/navigator.h"

#include <qcoro/qcorosignal.h>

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

QCoro::Task<void> ZarnNavigator::pushAndWait(QWidget *page)
{
    if (!page)
        co_return;
    QPointer<QWidget> watched = page;
    QPointer<ZarnNavigator> self = this;
    push(page);
    // Every pop reports the new depth; the page is gone from the stack once popped.
    while (self && watched && self->indexOf(watched) >= 0)
        co_await qCoro(this, &ZarnNavigator::depthChanged);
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
