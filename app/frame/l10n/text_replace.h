#pragma once

#include <QRegularExpression>
#include <QString>

namespace zarn {

// `text` with every match of `pattern` replaced by what `with` makes of it; the text
// itself (shared, not copied) when nothing matched.
template<typename With>
QString replaceEachMatch(const QString &text, const QRegularExpression &pattern, With with)
{
    QString out;
    qsizetype from = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += with(m);
        from = m.capturedEnd();
    }
    if (from == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

} // namespace zarn
