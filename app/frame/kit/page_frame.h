#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace zarn {

// The frame of a pushed page: a back control, a translated title and a scrolling
// column. Returns the column to fill.
QVBoxLayout *buildPageFrame(QWidget *page, const QString &turkishTitle, const QString &accessibleName);
// Leaves the page through the process-wide navigation stack the root view attaches
// (or closes it when it stands alone).
void zarnLeavePage(QWidget *page);
// Opens a page on the navigation stack, or as a window of its own without one.
void zarnOpenPage(QWidget *from, QWidget *page);
// A wrapped, selectable text in the kit's font.
QLabel *pageText(const QString &text, int pixelSize = 14, bool selectable = false);

} // namespace zarn
