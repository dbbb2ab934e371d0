#include "markets/exact_integer.h"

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
    const QString s = text.trimmed();
    qsizetype i = 0;
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative)
        ++i;
    if (i == s.size())
        return std::nullopt;
    while (i < s.size() - 1 && s[i] == QLatin1Char('0'))
        ++i;
    if (s.size() - i > maxDigits)
        return std::nullopt;
    ExactInt value = 0;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? ExactInt(-value) : value;
}

std::optional<ExactInt> exactFromJson(const nlohmann::ordered_json &value)
{
    if (value.is_number_unsigned())
        return ExactInt(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return ExactInt(value.get<std::int64_t>());
    return std::nullopt;
}

} // namespace zarn
