/*
 * Converts exact integers to and from text and JSON without passing through a floating-point type.
 */
#include "markets/exact_integer.h"

#include "platform/decimal_text.h"

#include <limits>

namespace zarn {

QString exactText(const ExactInt &value)
{
    return QString::fromStdString(value.str());
}

nlohmann::ordered_json exactJson(const ExactInt &value)
{
    if (value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max())
        return value.convert_to<std::int64_t>();
    return value.str();
}

std::optional<ExactInt> parseExactInteger(const QString &text, int maxDigits)
{
    QStringView s = QStringView(text).trimmed();
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative)
        s = s.mid(1);
    // Zeros go before the digit limit is applied, so padding does not count; the last digit stays,
    // so "000" becomes "0".
    while (s.size() > 1 && s.front() == QLatin1Char('0'))
        s = s.mid(1);
    const std::optional<ExactInt> value = parseDecimalDigits(s, maxDigits);
    if (!value)
        return std::nullopt;
    return negative ? ExactInt(-*value) : *value;
}

std::optional<ExactInt> exactFromJson(const nlohmann::ordered_json &value)
{
    // The unsigned test comes first because is_number_integer() is also true for unsigned values,
    // and those above the signed maximum would not survive a read as int64.
    if (value.is_number_unsigned())
        return ExactInt(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return ExactInt(value.get<std::int64_t>());
    return std::nullopt;
}

} // namespace zarn
