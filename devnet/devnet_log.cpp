#include "devnet/devnet_log.h"

namespace zarn::devnet {

QString logText(const QString &outside, int max)
{
    QString out;
    int shown = 0;
    for (qsizetype i = 0; i < outside.size(); ++i) {
        if (shown >= max) {
            out += QStringLiteral("…");
            break;
        }
        const char32_t c = outside.at(i).unicode();
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const bool separator = c == 0x2028 || c == 0x2029 || c == 0x85;
        const bool direction = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (control || separator || direction || QChar::isSurrogate(c) && !(QChar::isHighSurrogate(c) && i + 1 < outside.size() && outside.at(i + 1).isLowSurrogate()))
            out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
        else
            out += outside.at(i);
        ++shown;
    }
    return out;
}

} // namespace zarn::devnet
