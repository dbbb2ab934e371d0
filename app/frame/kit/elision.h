#pragma once

#include <QString>
#include <Qt>

class QLabel;
class QWidget;

namespace zarn {

// A text the kit cuts to fit on one line stays readable: the view's tooltip holds
// the whole text while it is cut (a tooltip the screen set itself is left alone), and
// the properties zarnElided and zarnFullText tell checks and tools what was cut.
void zarnNoteElision(QWidget *view, bool elided, const QString &fullText);

// Shows text in the label on one line, cut to width with an ellipsis when longer,
// with the whole text in the tooltip while it is cut.
void zarnSetElidedText(QLabel *label, const QString &text, int width, Qt::TextElideMode mode = Qt::ElideRight);

} // namespace zarn
