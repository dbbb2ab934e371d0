#pragma once

#include <QString>

#include <optional>

#include <boost/multiprecision/cpp_int.hpp>
#include <nlohmann/json.hpp>

namespace zarn {

using ExactInt = boost::multiprecision::cpp_int;

// Decimal text of an exact integer.
QString exactText(const ExactInt &value);

// A JSON integer when the value fits 64 bits, else its decimal text.
nlohmann::ordered_json exactJson(const ExactInt &value);

// Reads an optional "-" and ASCII digits (the whole trimmed text, at most maxDigits
// digits, leading zeros ignored), never as octal or through a double; nothing else.
std::optional<ExactInt> parseExactInteger(const QString &text, int maxDigits = 200);

// The value of a JSON integer of either sign; nothing for other values.
std::optional<ExactInt> exactFromJson(const nlohmann::ordered_json &value);

} // namespace zarn
