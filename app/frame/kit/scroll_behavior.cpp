/*
 * Makes left-button drags on a scroll area's viewport scroll it through QScroller; a null area is
 * ignored.
 */
#include "frame/kit/scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QScroller>

namespace zarn {

void zarnEnableDragScroll(QAbstractScrollArea *area)
{
    if (!area || !area->viewport())
        return;
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
}

} // namespace zarn
