#pragma once

#include <QStringView>

#include <optional>

#include <boost/multiprecision/cpp_int.hpp>

namespace zarn {

// Longest digit run read from outside text: a 256-bit amount has 78 digits.
inline constexpr int kMaxDecimalDigits = 78;

// The one way decimal text becomes a big integer. cpp_int's own string constructor
// reads "010" as octal and "0x10" as hex; these read base 10 only.

// "0", "010" (ten): 1..maxDigits ASCII digits; no sign, prefix, point or white space.
std::optional<boost::multiprecision::cpp_int> parseDecimalDigits(QStringView text, int maxDigits = kMaxDecimalDigits);

// "0.9" with 8 decimals is 90000000: digits with at most one point between digits,
// at most maxDigits digits in all; fraction digits beyond `decimals` must be zeros
// (no silent rounding). Negative decimals read nothing.
std::optional<boost::multiprecision::cpp_int> parseDecimalUnits(QStringView text, int decimals,
                                                                int maxDigits = kMaxDecimalDigits);

// "de0b6b3a7640000" (no "0x"): hexadecimal digits of either case and nothing else
// (a line feed or NUL is no digit), at most maxDigits of them after leading zeros.
std::optional<boost::multiprecision::cpp_int> parseHexDigits(QStringView text, int maxDigits = 64);

} // namespace zarn
