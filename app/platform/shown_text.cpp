#include "platform/shown_text.h"

#include <QChar>

namespace zarn {

namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopDirectionalIsolate = 0x2069;

bool fit(char32_t c)
{
    if (c == kZeroWidthNonJoiner || c == kZeroWidthJoiner)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:       // C0, DEL, C1
    case QChar::Other_Format:        // bidi controls and marks, zero-width and invisible characters, tags
    case QChar::Other_Surrogate:     // half of a pair: never text
    case QChar::Separator_Line:      // U+2028
    case QChar::Separator_Paragraph: // U+2029
        return false;
    default:
        return true;
    }
}

template<typename Visit>
void eachCodePoint(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        visit(c);
    }
}

} // namespace

bool isFitToShow(QStringView text)
{
    bool ok = true;
    eachCodePoint(text, [&](char32_t c) { ok = ok && fit(c); });
    return ok;
}

QString shownOutsideText(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(kFirstStrongIsolate);
    eachCodePoint(text, [&](char32_t c) {
        if (!fit(c))
            out += QChar(QChar::ReplacementCharacter);
        else if (QChar::requiresSurrogates(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QChar(c);
    });
    out += QChar(kPopDirectionalIsolate);
    return out;
}

} // namespace zarn
