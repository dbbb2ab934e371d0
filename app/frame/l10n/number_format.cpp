/*
 * Turns doubles and plain decimal strings into on-screen text: the digits are first written with
 * '.', then the language's separator is swapped in. The number_text functions take the language as
 * an argument, while the wrappers at the end ask the language service for the active one on each
 * call. A returned string therefore does not follow a later language change and has to be made
 * again.
 */
#include "frame/l10n/number_format.h"

#include "frame/l10n/locale.h"
#include "frame/l10n/text_replace.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zarn {

QString amount(double value, int decimals)
{
    return QString::number(value, 'f', std::clamp(decimals, 0, 20));
}

namespace number_text {
namespace {

// Keeps what stands before the first '-', in lower case, so "pt-BR" and "PT" both give "pt"; an
// underscore does not cut.
QString baseLanguage(const QString &language)
{
    const qsizetype cut = language.indexOf(QLatin1Char('-'));
    return (cut < 0 ? language : language.left(cut)).toLower();
}

enum class PercentPlace { before, after, afterSpace };

// Not derived from the decimal comma: "it" and "pt" write a comma too, yet fall through to a sign
// directly after the digits.
PercentPlace percentPlace(const QString &language)
{
    const QString base = baseLanguage(language);
    if (base == QLatin1String("tr"))
        return PercentPlace::before;
    if (base == QLatin1String("de") || base == QLatin1String("fr") || base == QLatin1String("es") || base == QLatin1String("ru"))
        return PercentPlace::afterSpace;
    return PercentPlace::after;
}

} // namespace

QChar decimalSeparator(const QString &language)
{
    static const QStringList comma = {QStringLiteral("tr"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es"),
                                      QStringLiteral("it"), QStringLiteral("pt"), QStringLiteral("ru")};
    return comma.contains(baseLanguage(language)) ? QLatin1Char(',') : QLatin1Char('.');
}

QString number(double value, int decimals, const QString &language)
{
    // NaN and the infinities end here as a lone dash, before any rounding.
    if (!std::isfinite(value))
        return QStringLiteral("-");
    const int places = std::clamp(decimals, 0, 20);
    // A value that rounds to zero is shown without a sign.
    const double shown = std::abs(value) < 0.5 * std::pow(10.0, -places) ? 0.0 : value;
    // With 2 places the limit above is 0.005, so -0.004 gives "0.00" and not "-0.00".
    QString text = QString::number(shown, 'f', places);
    const QChar point = decimalSeparator(language);
    if (point != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), point);
    return text;
}

// The value is already a percentage: 0.08 gives "0.08%", with no scaling by 100.
QString percent(double value, int decimals, const QString &language)
{
    const QString digits = number(value, decimals, language);
    switch (percentPlace(language)) {
    case PercentPlace::before:
        // The minus moves ahead of the percent sign: -1.5 with 2 places gives "-%1,50".
        return digits.startsWith(QLatin1Char('-')) ? QStringLiteral("-%") + digits.mid(1) : QLatin1Char('%') + digits;
    case PercentPlace::afterSpace:
        // The no-break space keeps a line wrap from parting the sign from its digits.
        return digits + QChar(0x00A0) + QLatin1Char('%');
    case PercentPlace::after:
        break;
    }
    return digits + QLatin1Char('%');
}

int coinDecimals(const QString &symbol)
{
    // Normalised for the lookup only; coinAmount prints the symbol as it was passed.
    const QString s = symbol.trimmed().toUpper();
    if (s == QLatin1String("ZARN"))
        return 4;
    if (s == QLatin1String("BTC"))
        return 8;
    if (s == QLatin1String("USDT") || s == QLatin1String("USD"))
        return 2;
    return 6;
}

QString coinAmount(double value, const QString &symbol, const QString &language)
{
    return number(value, coinDecimals(symbol), language) + QLatin1Char(' ') + symbol;
}

QString decimal(const QString &plain, const QString &language)
{
    // The anchors demand the whole string, so "100", "1e-5" or a number with a trailing newline
    // comes back untouched.
    static const QRegularExpression exact(QStringLiteral(R"(\A-?[0-9]+\.[0-9]+\z)"));
    const QChar point = decimalSeparator(language);
    if (point == QLatin1Char('.') || !exact.match(plain).hasMatch())
        return plain;
    QString text = plain;
    text.replace(QLatin1Char('.'), point);
    return text;
}

QString decimalsInLine(const QString &line, const QString &language)
{
    // Not after a letter, digit, '_', '.' or ','; not before more of a word or another
    // ".digit" / ",digit": an IP address, a date or "1.2.3" is no decimal.
    static const QRegularExpression number(QStringLiteral(R"((?<![\w.,])([0-9]+)\.([0-9]+)(?![\w]|[.,][0-9]))"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QChar point = decimalSeparator(language);
    if (point == QLatin1Char('.') || !line.contains(QLatin1Char('.')))
        return line;
    // A leading minus lies outside the match and stays in place: "-1.5 ZARN" becomes "-1,5 ZARN"
    // under a comma language.
    return replaceEachMatch(line, number, [point](const QRegularExpressionMatch &m) { return m.captured(1) + point + m.captured(2); });
}

} // namespace number_text

QString zarnNumber(double value, int decimals) { return number_text::number(value, decimals, ZarnLocale::instance().active()); }

QString zarnPercent(double value, int decimals) { return number_text::percent(value, decimals, ZarnLocale::instance().active()); }

QString zarnCoinAmount(double value, const QString &symbol)
{
    return number_text::coinAmount(value, symbol, ZarnLocale::instance().active());
}

QString zarnCoinNumber(double value, const QString &symbol)
{
    return number_text::number(value, number_text::coinDecimals(symbol), ZarnLocale::instance().active());
}

QString zarnDecimal(const QString &plain) { return number_text::decimal(plain, ZarnLocale::instance().active()); }

QString zarnDecimalsInLine(const QString &line) { return number_text::decimalsInLine(line, ZarnLocale::instance().active()); }

} // namespace zarn
