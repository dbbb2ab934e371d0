/*
 * Fits a label's text to a pixel width, then records on the widget whether it was cut and the
 * whole text.
 */
#include "frame/kit/elision.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace zarn {

void zarnNoteElision(QWidget *view, bool elided, const QString &fullText)
{
    if (!view)
        return;
    // The tooltip this function set last; a different one came from the screen.
    const QString ours = view->property("zarnAutoToolTip").toString();
    // An empty tooltip counts as free, so one the screen has cleared is filled again at the next
    // cut.
    const bool screensOwn = !view->toolTip().isEmpty() && view->toolTip() != ours;
    if (!screensOwn) {
        const QString tip = elided ? fullText : QString();
        if (view->toolTip() != tip)
            view->setToolTip(tip);
        view->setProperty("zarnAutoToolTip", tip);
    }
    view->setProperty("zarnElided", elided);
    view->setProperty("zarnFullText", fullText);
}

void zarnSetElidedText(QLabel *label, const QString &text, int width, Qt::TextElideMode mode)
{
    const QString shown = label->fontMetrics().elidedText(text, mode, qMax(1, width));
    label->setText(shown);
    // The label now holds only the cut form, so a later call at another width needs the whole text
    // again.
    zarnNoteElision(label, shown != text, text);
}

} // namespace zarn
