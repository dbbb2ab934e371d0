#pragma once

#include <QRegularExpression>
#include <QString>

namespace zarn {

// Whether a pattern written "^...$" covers the whole text. PCRE's "$" also matches
// before one final line feed, so "0x10\n" would pass "^0x[0-9a-f]+$" on its own;
// every check of outside text goes through here.
inline bool wholeMatch(const QRegularExpression &re, const QString &text)
{
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == text.size();
}

} // namespace zarn
