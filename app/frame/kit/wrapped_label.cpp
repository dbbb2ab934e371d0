/*
 * Keeps a text whole and hands QLabel a copy with line breaks put in for the present width.
 * setFullText stores the text with the break offsets of the active language, rebreak turns them
 * into lines through linesAt, and a new width or font runs rebreak again. The size hints and
 * heightForWidth count lines with the same linesAt, so a layout reserves room for the lines that
 * are drawn. The offsets index into m_full, so the two must change together.
 */
#include "frame/kit/wrapped_label.h"

#include "frame/l10n/line_breaks.h"
#include "frame/l10n/locale.h"

#include <QEvent>
#include <QFontMetrics>

namespace zarn {

ZarnWrappedLabel::ZarnWrappedLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    // The label draws the lines it is given: Qt's own wrapping would break them again.
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Where lines may break depends on the language, so the same text is given again to get new
    // offsets.
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, [this] { setFullText(m_full); });
    setFullText(text);
}

void ZarnWrappedLabel::setFullText(const QString &text)
{
    m_full = text;
    m_breaks = zarnLineBreakOffsets(text, ZarnLocale::instance().active());
    // The whole text for checks and tools.
    setProperty("fullText", m_full);
    rebreak();
    updateGeometry();
}

// Negative when the width is smaller than the margins; linesAt then breaks at every cut.
int ZarnWrappedLabel::room(int width) const
{
    const QMargins m = contentsMargins();
    return width - m.left() - m.right() - 2 * margin();
}

QStringList ZarnWrappedLabel::linesAt(int width) const
{
    QStringList lines;
    const QFontMetrics fm(font());
    const int limit = room(width);
    int base = 0;
    for (const QString &paragraph : m_full.split(QLatin1Char('\n'))) {
        // The pieces between two breaks of this paragraph, filled greedily.
        QString line;
        int from = 0;
        QList<int> cuts;
        for (int at : m_breaks)
            if (at > base && at < base + paragraph.size())
                cuts << int(at - base);
        // The end closes the last piece. An empty paragraph has this cut alone and gives an empty
        // line, so blank lines survive.
        cuts << int(paragraph.size());
        for (int at : cuts) {
            const QString piece = paragraph.mid(from, at - from);
            from = at;
            const QString longer = line + piece;
            // Measured trimmed, so a space at the break takes no room. A piece wider than the
            // limit stays whole; without the isEmpty test an empty line would come before it.
            if (!line.isEmpty() && fm.horizontalAdvance(longer.trimmed()) > limit) {
                lines << line.trimmed();
                line = piece;
            } else {
                line = longer;
            }
        }
        lines << line.trimmed();
        // Break offsets count from the start of the whole text, so base steps over the newline
        // too: in "ab cd\nef" the second paragraph starts at 6.
        base += int(paragraph.size()) + 1;
    }
    return lines;
}

int ZarnWrappedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int lines = int(linesAt(width).size());
    return lines * fontMetrics().lineSpacing() + m.top() + m.bottom() + 2 * margin();
}

QSize ZarnWrappedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString &line : m_full.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    const QMargins m = contentsMargins();
    const int w = widest + m.left() + m.right() + 2 * margin() + 1;
    return {w, heightForWidth(w)};
}

QSize ZarnWrappedLabel::minimumSizeHint() const
{
    // No narrower than the longest piece the language will not break.
    const QFontMetrics fm(font());
    int widest = 0, from = 0;
    for (int at : m_breaks + QList<int>{int(m_full.size())}) {
        widest = qMax(widest, fm.horizontalAdvance(m_full.mid(from, at - from).trimmed()));
        from = at;
    }
    const QMargins m = contentsMargins();
    const int w = widest + m.left() + m.right() + 2 * margin() + 1;
    return {w, heightForWidth(w)};
}

void ZarnWrappedLabel::rebreak()
{
    // Before a layout has sized it, at the width it asks for.
    const int w = testAttribute(Qt::WA_Resized) ? width() : sizeHint().width();
    const QString shown = linesAt(w).join(QLatin1Char('\n'));
    // setText asks for a new layout, which can resize the label and lead back here; an unchanged
    // text ends that round.
    if (text() != shown)
        setText(shown);
}

void ZarnWrappedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    rebreak();
}

void ZarnWrappedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        rebreak();
        updateGeometry();
    }
}

} // namespace zarn
