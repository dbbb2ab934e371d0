#pragma once

#include "frame/kit/app_bar.h"

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace zarn {

// The frame of a pushed page: the kit's app bar (back, translated title, Escape) and
// a scrolling column. Returns the column to fill.
QVBoxLayout *buildPageFrame(QWidget *page, const QString &turkishTitle, const QString &accessibleName);
// Opens a page on the navigation stack; from a sheet or dialog, in a window above it
// (the stack stays below every modal window); as a window of its own without either.
void zarnOpenPage(QWidget *from, QWidget *page);
// A wrapped, selectable text in the kit's font.
QLabel *pageText(const QString &text, int pixelSize = 14, bool selectable = false);

} // namespace zarn
