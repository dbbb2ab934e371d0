/*
 * Formats a double with std::to_chars and marks whole numbers as fractional.
 */
#include "security/double_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace zarn {

QString shortestDoubleText(double value)
{
    // NaN and the infinities leave early, because to_chars would spell them "nan" and "inf".
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    QString text = QString::fromLatin1(buffer.data(), ec == std::errc() ? end - buffer.data() : 0);
    // 25 is written as "25" and gains ".0"; the point in "0.5" and the "e" in "1e+21" keep those
    // unchanged.
    bool digitsOnly = !text.isEmpty();
    for (const QChar c : text)
        digitsOnly = digitsOnly && (c.isDigit() || c == QLatin1Char('-'));
    if (digitsOnly)
        text += QStringLiteral(".0");
    return text;
}

} // namespace zarn
