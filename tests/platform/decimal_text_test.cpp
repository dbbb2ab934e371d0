/*
 * Fixes which texts three parsers accept, as plain decimal digits, as a decimal with a given
 * number of places and as hex digits, and the exact big integer each text yields. A refused text
 * gives an empty optional, so it can be told apart from a real zero. Signs, blanks, line ends and
 * prefixes are refused rather than skipped.
 */
#include <gtest/gtest.h>

#include "platform/decimal_text.h"

#include <QString>

using namespace zarn;
using boost::multiprecision::cpp_int;

namespace {

// About 1.2e39, which is above 2^128 (about 3.4e38), so only arbitrary precision can hold it.
const char *const kFortyDigits = "1234567890123456789012345678901234567890";

} // namespace

TEST(DecimalText, DigitsReadBaseTenOnly)
{
    struct Case {
        QString text;
        std::optional<cpp_int> expected;
    };
    // The row with an embedded NUL passes its length explicitly, because a plain literal would end
    // at the NUL and read as a valid "1". The last two rows sit on either side of the digit limit.
    const std::vector<Case> cases = {
        {"0", cpp_int(0)},
        {"00", cpp_int(0)},
        {"010", cpp_int(10)}, // octal to cpp_int's own constructor
        {"08", cpp_int(8)},
        {"09", cpp_int(9)},
        {"0100", cpp_int(100)},
        {"0010000000", cpp_int(10000000)},
        {kFortyDigits, cpp_int(kFortyDigits)},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1\n", std::nullopt},
        {QString::fromUtf8("1\0", 2), std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {QString::fromUtf8("١"), std::nullopt}, // an Arabic-Indic digit is no ASCII digit
        {QString(kMaxDecimalDigits, QLatin1Char('9')), cpp_int(std::string(std::size_t(kMaxDecimalDigits), '9'))},
        {QString(kMaxDecimalDigits + 1, QLatin1Char('9')), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(parseDecimalDigits(c.text), c.expected);
    }
    // The second argument lowers the digit limit for one call: three digits against 2 are refused
    // although the text is valid.
    EXPECT_EQ(parseDecimalDigits(u"123", 2), std::nullopt);
}

TEST(DecimalText, UnitsOfAPointedDecimal)
{
    struct Case {
        QString text;
        int decimals;
        std::optional<cpp_int> expected;
    };
    // The expected value is the number times ten to the power of decimals: "0.08" with 8 decimals
    // gives 8'000'000, and "010" gives 10 * 10^8. With 1 decimal, "1.50" is exactly 15 units,
    // while "1.55" would be 15.5 and is refused. A point needs digits on both sides, and a
    // negative number of decimals is refused whatever the text.
    const std::vector<Case> cases = {
        {"0", 8, cpp_int(0)},
        {"00", 8, cpp_int(0)},
        {"0.08", 8, cpp_int(8'000'000)},
        {"0.9", 8, cpp_int(90'000'000)},
        {"0.12", 8, cpp_int(12'000'000)},
        {"010", 8, cpp_int(1'000'000'000)},
        {"08", 8, cpp_int(800'000'000)},
        {"09", 0, cpp_int(9)},
        {"1.50", 1, cpp_int(15)},   // trailing zeros beyond the decimals are exact
        {"1.55", 1, std::nullopt},  // never rounded
        {"0.000064", 6, cpp_int(64)},
        {kFortyDigits, 0, cpp_int(kFortyDigits)},
        {QString(kFortyDigits) + ".5", 1, cpp_int(std::string(kFortyDigits) + "5")},
        {"1e3", 8, std::nullopt},
        {"0x10", 8, std::nullopt},
        {"", 8, std::nullopt},
        {" 1", 8, std::nullopt},
        {"1.", 8, std::nullopt},
        {".5", 8, std::nullopt},
        {"1.2.3", 8, std::nullopt},
        {"-1", 8, std::nullopt},
        {"1\r\n", 8, std::nullopt},
        {"1", -1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.decimals));
        EXPECT_EQ(parseDecimalUnits(c.text, c.decimals), c.expected);
    }
}

TEST(DecimalText, HexDigitsOnly)
{
    struct Case {
        QString text;
        std::optional<cpp_int> expected;
    };
    // The first value is 10^18, the same in either letter case. The limit is 64 significant
    // digits, so 64 f's give 2^256 - 1; ten zeros in front make 74 characters and still pass, but
    // 65 ones do not.
    const std::vector<Case> cases = {
        {"de0b6b3a7640000", cpp_int("1000000000000000000")},
        {"DE0B6B3A7640000", cpp_int("1000000000000000000")},
        {"0", cpp_int(0)},
        {QString(64, QLatin1Char('f')), (cpp_int(1) << 256) - 1},
        {QString(10, QLatin1Char('0')) + QString(64, QLatin1Char('f')), (cpp_int(1) << 256) - 1}, // leading zeros are free
        {QString(65, QLatin1Char('1')), std::nullopt},
        {"de0b6b3a7640000\n", std::nullopt}, // once read as 16 times the value minus one
        {"de0b6b3a7640000\r\n", std::nullopt},
        {QString::fromUtf8("10\0", 3), std::nullopt},
        {" 10", std::nullopt},
        {"0x10", std::nullopt},
        {"g", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(parseHexDigits(c.text), c.expected);
    }
}
