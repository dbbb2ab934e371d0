#pragma once

class QAbstractScrollArea;

namespace zarn {

// The application's scroll behaviour: lists and scroll areas can also be dragged with
// the mouse (and pen or touch), as on a touch screen. Screens call this for their
// scrollable views; text editors keep mouse selection and should not.
void zarnEnableDragScroll(QAbstractScrollArea *area);

} // namespace zarn
