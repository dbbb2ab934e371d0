#pragma once

#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace zarn::test {

// While it lives, the application draws as the program does (its palette, its style
// sheet, the sheet reaching the widgets' own styles); what was set before comes back.
class ProgramLook {
public:
    ProgramLook();
    ~ProgramLook();
    ProgramLook(const ProgramLook &) = delete;
    ProgramLook &operator=(const ProgramLook &) = delete;

private:
    QPalette m_palette;
    QString m_sheet;
    bool m_propagation = false;
};

// What a user would see wrong on a shown window, one line per finding that names the
// widget by its object name (or class) and the chain of named parents:
// - "cut": a text that does not fit its widget (a label clipped or cut short with an
//   ellipsis, a button or box whose label is cut) and has no tooltip with the whole text,
//   or a line a widget paints itself past its top or bottom edge (lost whole);
// - "outside": a widget that reaches past its parent (so past its window), unless the
//   parent scrolls it into view in that direction;
// - "overlap": two visible siblings that cover each other, unless one of them says it
//   is an overlay (property zarnOverlay);
// - "nested": a scroll area that scrolls down inside another one (one per page);
// - "turkish": a text that reads Turkish while another language is active
//   (turkishOnScreen).
// Hidden widgets and the parts of a widget that Qt lays out itself are not looked at.
QStringList screenFindings(QWidget *window);

// Lets the window settle (layouts, deferred deletions, fades) before it is looked at.
void settleScreen(QWidget *window);

// With ZARN_RENDER_DIR set, saves the window as <dir>/<name>.png. Returns the path, or
// an empty text when nothing was asked.
QString saveScreenWhenAsked(QWidget *window, const QString &name);

} // namespace zarn::test
