/*
 * Matches search text regardless of case and of the Turkish dotted and dotless i. The needle is
 * folded beforehand with zarnSearchFold; zarnSearchContains then folds the text unit by unit while
 * comparing, so it builds no folded copy.
 */
#include "frame/l10n/search_fold.h"

#include <QChar>

namespace zarn {
namespace {

constexpr char16_t kCombiningDotAbove = 0x0307;

// The i variants come first because general case folding would keep ı apart from i.
char16_t foldUnit(char16_t c)
{
    if (c == u'I' || c == 0x0130 || c == 0x0131) // I, İ, ı
        return u'i';
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

} // namespace

QString zarnSearchFold(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() != kCombiningDotAbove)
            out.append(QChar(foldUnit(c.unicode())));
    return out;
}

bool zarnSearchContains(QStringView text, QStringView foldedNeedle)
{
    if (foldedNeedle.isEmpty())
        return true;
    const qsizetype n = text.size();
    for (qsizetype start = 0; start < n; ++start) {
        qsizetype i = start;
        qsizetype j = 0;
        while (j < foldedNeedle.size() && i < n) {
            const char16_t c = text[i].unicode();
            // Skipped inside a match, so "i" followed by U+0307 equals the needle's single "i".
            if (c == kCombiningDotAbove && i > start) {
                ++i;
                continue;
            }
            if (foldUnit(c) != foldedNeedle[j].unicode())
                break;
            ++i;
            ++j;
        }
        if (j == foldedNeedle.size())
            return true;
    }
    return false;
}

} // namespace zarn
