/*
 * Makes outside text fit for one log line in a single pass over its UTF-16 units, escaping or
 * copying each character until the budget is spent.
 */
#include "devnet/devnet_log.h"

namespace zarn::devnet {

QString logText(const QString &outside, int max)
{
    QString out;
    // Counts characters read, not written: with max 120, 120 line feeds come out as 240
    // characters.
    int shown = 0;
    for (qsizetype i = 0; i < outside.size(); ++i) {
        // Checked only while input remains, so text of exactly max characters gets no ellipsis.
        if (shown >= max) {
            out += QStringLiteral("…");
            break;
        }
        ++shown;
        const QChar unit = outside.at(i);
        // A pair is one character: kept whole, counted once, never cut in two.
        if (unit.isHighSurrogate() && i + 1 < outside.size() && outside.at(i + 1).isLowSurrogate()) {
            out += unit;
            out += outside.at(++i);
            continue;
        }
        const char32_t c = unit.unicode();
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const bool separator = c == 0x2028 || c == 0x2029 || c == 0x85;
        const bool direction = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
        // Doubled, so a backslash followed by n in the input cannot pass for an escaped line feed.
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (control || separator || direction || unit.isSurrogate()) // a surrogate here is a lone one
            out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
        else
            out += unit;
    }
    return out;
}

} // namespace zarn::devnet
