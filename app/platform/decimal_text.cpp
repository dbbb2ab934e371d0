/*
 * Turns digit text into big integers without passing through floating point, so no amount is
 * rounded. The decimal parsers share one digit check and one accumulator; the hexadecimal one does
 * both in a single loop. Signs, blanks and prefixes are refused, and each failure is an empty
 * optional, distinct from a parsed zero.
 */
#include "platform/decimal_text.h"

namespace zarn {

using boost::multiprecision::cpp_int;

namespace {

bool allAsciiDigits(QStringView text)
{
    // Compares with ASCII bounds, as QChar's own digit test also accepts other scripts. Empty text
    // passes, so callers check for it.
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

cpp_int accumulate(cpp_int value, QStringView digits)
{
    // Continues from the given value: 12 followed by "34" gives 1234.
    for (QChar c : digits)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

} // namespace

std::optional<cpp_int> parseDecimalDigits(QStringView text, int maxDigits)
{
    // The length is checked before any arithmetic, which bounds the work; leading zeros count
    // towards it.
    if (text.isEmpty() || text.size() > maxDigits || !allAsciiDigits(text))
        return std::nullopt;
    return accumulate(0, text);
}

std::optional<cpp_int> parseDecimalUnits(QStringView text, int decimals, int maxDigits)
{
    if (decimals < 0)
        return std::nullopt;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QStringView whole = point < 0 ? text : text.left(point);
    QStringView fraction = point < 0 ? QStringView() : text.mid(point + 1);
    // Refuses ".5" and "5."; a second point lands in the fraction and fails the digit check.
    if (whole.isEmpty() || (point >= 0 && fraction.isEmpty()) || whole.size() + fraction.size() > maxDigits
        || !allAsciiDigits(whole) || !allAsciiDigits(fraction))
        return std::nullopt;
    // Surplus places may go only if they are zeros: with 2 decimals "1.2300" becomes "1.23", while
    // "1.234" is refused.
    while (fraction.size() > decimals) {
        if (fraction.back() != QLatin1Char('0'))
            return std::nullopt;
        fraction.chop(1);
    }
    const cpp_int units = accumulate(accumulate(0, whole), fraction);
    // Scales up for the places not written: "1.5" with 6 decimals is 15 times 10^5, or 1500000.
    // The loop above keeps the exponent from going negative.
    return units * boost::multiprecision::pow(cpp_int(10), int(decimals - fraction.size()));
}

std::optional<cpp_int> parseHexDigits(QStringView text, int maxDigits)
{
    if (text.isEmpty())
        return std::nullopt;
    cpp_int value = 0;
    int significant = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // Leading zeros are not counted, so the cap limits the value and not the text: "00ff"
        // passes with maxDigits 2 and gives 255.
        if ((significant > 0 || digit > 0) && ++significant > maxDigits)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace zarn
