/*
 * Turns amounts into whole 1e-8 units by working on decimal text, so no floating-point rounding
 * enters the parse. Doubles are first written out as text and then go through the same parser as
 * typed input, under the same precision and ceiling rules. The functions hold no state and report
 * a refusal as a result with a code.
 */
#include "markets/atomic_amount_guard.h"

#include "frame/l10n/number_format.h"
#include "platform/decimal_text.h"

#include <cmath>

namespace zarn {

namespace {

ZarnAtomicAmountResult refused(const char *code)
{
    return {0, QString::fromLatin1(code), false};
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Digits, optionally one point followed by at least one digit; the whole text.
bool isStrictDecimal(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isAsciiDigit(text[i]))
        ++i;
    if (i == 0)
        return false;
    if (i == n)
        return true;
    if (text[i] != QLatin1Char('.'))
        return false;
    const qsizetype fractionStart = ++i;
    while (i < n && isAsciiDigit(text[i]))
        ++i;
    // The second condition refuses a bare trailing point such as "5."; a leading one such as ".5"
    // has already failed for want of a digit.
    return i == n && i > fractionStart;
}

} // namespace

ZarnAtomicAmountResult ZarnAtomicAmountGuard::parseDecimalToAtomicInt(const QString &text)
{
    QString s = text.trimmed();
    // A comma counts as a decimal point, not as a thousands separator: "1,234" means 1.234, and
    // "1,234.5" ends up with two points and is refused as malformed.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    if (s.isEmpty())
        return refused("EMPTY_AMOUNT");
    // These forms and the minus sign are looked for before the shape test, which would otherwise
    // refuse them under the general malformed code.
    const QString lower = s.toLower();
    if (lower.contains(QLatin1String("nan")) || lower.contains(QLatin1String("inf")) || lower.contains(QLatin1Char('e')))
        return refused("NON_FINITE_OR_SCIENTIFIC_AMOUNT_REJECTED");
    if (s.startsWith(QLatin1Char('-')))
        return refused("NEGATIVE_AMOUNT_REJECTED");
    if (!isStrictDecimal(s))
        return refused("MALFORMED_DECIMAL_AMOUNT");
    const qsizetype point = s.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? s : s.left(point);
    const QString fraction = point < 0 ? QString() : s.mid(point + 1);
    if (fraction.size() > kFractionDigits)
        return refused("EXCESSIVE_DECIMAL_PRECISION");

    // Padding the fraction to eight digits and joining it to the whole part multiplies by 1e8
    // without arithmetic: "1.5" becomes "150000000".
    QString digits = whole + fraction.leftJustified(kFractionDigits, QLatin1Char('0'));
    qsizetype firstNonZero = 0;
    while (firstNonZero < digits.size() && digits[firstNonZero] == QLatin1Char('0'))
        ++firstNonZero;
    // Leading zeros go first so that the length measures size: "0.00000001" shrinks to "1". A zero
    // amount leaves no digits at all and is accepted as 0.
    digits = digits.mid(firstNonZero);
    // The ceiling has 19 digits: anything longer is above it without reading further.
    if (digits.size() > 19)
        return refused("AMOUNT_OVERFLOW_REJECTED");
    const auto parsed = digits.isEmpty() ? std::optional<boost::multiprecision::cpp_int>(0) : parseDecimalDigits(digits, 19);
    if (!parsed)
        return refused("MALFORMED_DECIMAL_AMOUNT");
    if (*parsed > maxSafeAtomicBigInt)
        return refused("AMOUNT_OVERFLOW_REJECTED");
    const qint64 value = parsed->convert_to<qint64>();
    return {value, QStringLiteral("ATOMIC_AMOUNT_VALID"), true};
}

ZarnAtomicAmountResult ZarnAtomicAmountGuard::safeDoubleToAtomicInt(double value)
{
    if (!std::isfinite(value))
        return refused("NON_FINITE_DOUBLE_REJECTED");
    if (value < 0)
        return refused("NEGATIVE_DOUBLE_REJECTED");
    // A negative zero is zero, not a negative amount.
    if (value == 0)
        value = 0.0;
    // From 1e21 on a double is written in exponent form, which the parser refuses.
    const QString text = value >= 1e21 ? QString::number(value, 'e', 16) : amount(value, kFractionDigits);
    return parseDecimalToAtomicInt(text);
}

} // namespace zarn
