#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace zarn {

// The widest a page's content grows on a large window: lines of text stay readable and
// cards keep their shape; the rest of the window is even margin on both sides.
inline constexpr int kZarnReadableWidth = 880;

// Empties a layout that is about to be filled again. Its widgets leave the page at
// once (hidden, unparented, so lookups by name no longer find them) and are freed
// later: a button among them may be the one whose click is being handled.
void zarnClearLayout(QLayout *layout);

// An icon button (the kit's icon, or the fallback text without the icon font) with a
// tooltip, for an app bar's end. The caller connects it.
QToolButton *zarnIconButton(QWidget *parent, const QString &objectName, const QString &toolTip, const QString &icon,
                            const QString &fallback);

// The page rule: adds a frameless scroll area to the layout (stretch 1), the page's one
// scroll area, around a column no wider than maxContentWidth and centred in the window
// once the window is wider. Returns the column.
QVBoxLayout *zarnAddScrollingColumn(QBoxLayout *into, QWidget *parent, int maxContentWidth = kZarnReadableWidth);

// Keeps a dialog exactly as tall as its wrapped texts need at its width, from now on:
// a line shown later (an error under a field) makes it taller instead of squeezing the
// texts above it, and one hidden again gives the room back. A window does not follow
// its texts' height for width by itself.
void zarnFitDialogToText(QDialog *dialog);

} // namespace zarn
