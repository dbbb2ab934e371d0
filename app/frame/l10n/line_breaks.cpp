#include "frame/l10n/line_breaks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace zarn {
namespace {

// ICU's locale for a UI language: Japanese asks for phrase breaks ("lw=phrase").
icu::Locale icuLocale(const QString &language)
{
    QString tag = language;
    tag.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (language == QLatin1String("ja"))
        tag += QStringLiteral("@lw=phrase");
    return icu::Locale(tag.toLatin1().constData());
}

} // namespace

QList<int> zarnLineBreakOffsets(const QString &text, const QString &language)
{
    QList<int> offsets;
    if (text.isEmpty())
        return offsets;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> lines(icu::BreakIterator::createLineInstance(icuLocale(language), status));
    if (U_FAILURE(status) || !lines)
        return offsets;
    // QString and icu::UnicodeString count the same UTF-16 units.
    const icu::UnicodeString units(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    lines->setText(units);
    for (int32_t at = lines->next(); at != icu::BreakIterator::DONE; at = lines->next())
        if (at > 0 && at < text.size())
            offsets << int(at);
    return offsets;
}

} // namespace zarn
