#pragma once

#include <QRegularExpression>
#include <QString>

namespace zarn::address_pattern {

// A pattern written "^...$" must cover the whole text; PCRE's "$" would also
// accept a text that ends in one extra line feed, so the span is checked too.
inline bool wholeMatch(const QRegularExpression &re, const QString &text)
{
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == text.size();
}

} // namespace zarn::address_pattern
