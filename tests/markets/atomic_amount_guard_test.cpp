/*
 * Checks how amounts, typed as text or given as doubles, become whole units of 1e-8, and which
 * code a refused input gets. Both tests walk a table and compare the same three result fields: the
 * code, the unit value and the ok flag. A refusal carries the value 0, which a valid zero has too,
 * so the code or the flag has to tell them apart.
 */
#include "markets/atomic_amount_guard.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zarn;

namespace {

// The text is UTF-16 so that a row can hold digits outside ASCII. A value is in units: 1.5 becomes
// 150000000.
struct TextCase {
    const char16_t *input;
    qint64 value;
    const char *code;
};

TEST(AtomicAmountGuard, TypedDecimalsBecomeExactUnitsOrTheirRefusal)
{
    // Comma and dot both serve as the decimal separator, but just once, so 1.000,5 is malformed.
    // Outer blanks are trimmed while inner ones are refused, and a ninth decimal is refused
    // instead of rounded. The highest amount is 9e18 units, below the 64-bit limit; leading zeros
    // do not count towards it. Words such as seven get the scientific code because they contain an
    // e, and -Infinity gets it ahead of the negative one.
    const TextCase cases[] = {
        {u"1,5", 150'000'000, "ATOMIC_AMOUNT_VALID"},
        {u"1.5", 150'000'000, "ATOMIC_AMOUNT_VALID"},
        {u"0", 0, "ATOMIC_AMOUNT_VALID"},
        {u"0.00000000", 0, "ATOMIC_AMOUNT_VALID"},
        {u"007.25", 725'000'000, "ATOMIC_AMOUNT_VALID"},
        {u"  12.00000001\t", 1'200'000'001, "ATOMIC_AMOUNT_VALID"},
        {u"90000000000", 9'000'000'000'000'000'000LL, "ATOMIC_AMOUNT_VALID"},
        {u"0000000000000000000000090000000000", 9'000'000'000'000'000'000LL, "ATOMIC_AMOUNT_VALID"},
        {u"", 0, "EMPTY_AMOUNT"},
        {u"   ", 0, "EMPTY_AMOUNT"},
        {u"1.123456789", 0, "EXCESSIVE_DECIMAL_PRECISION"},
        {u"1.", 0, "MALFORMED_DECIMAL_AMOUNT"},
        {u".5", 0, "MALFORMED_DECIMAL_AMOUNT"},
        {u"+1", 0, "MALFORMED_DECIMAL_AMOUNT"},
        {u"abc", 0, "MALFORMED_DECIMAL_AMOUNT"},
        {u"1.000,5", 0, "MALFORMED_DECIMAL_AMOUNT"},
        {u"1 000", 0, "MALFORMED_DECIMAL_AMOUNT"},
        // Digits of other scripts are no ASCII digits.
        {u"\u0661\u0662", 0, "MALFORMED_DECIMAL_AMOUNT"},
        {u"\uFF11", 0, "MALFORMED_DECIMAL_AMOUNT"},
        {u"1e5", 0, "NON_FINITE_OR_SCIENTIFIC_AMOUNT_REJECTED"},
        {u"1E5", 0, "NON_FINITE_OR_SCIENTIFIC_AMOUNT_REJECTED"},
        {u"NaN", 0, "NON_FINITE_OR_SCIENTIFIC_AMOUNT_REJECTED"},
        {u"-Infinity", 0, "NON_FINITE_OR_SCIENTIFIC_AMOUNT_REJECTED"},
        {u"seven", 0, "NON_FINITE_OR_SCIENTIFIC_AMOUNT_REJECTED"},
        {u" -2 ", 0, "NEGATIVE_AMOUNT_REJECTED"},
        {u"90000000000.00000001", 0, "AMOUNT_OVERFLOW_REJECTED"},
        {u"99999999999999999999999999999999", 0, "AMOUNT_OVERFLOW_REJECTED"},
        {u"92233720368.54775808", 0, "AMOUNT_OVERFLOW_REJECTED"},
    };
    for (const auto &c : cases) {
        const QString input = QString::fromUtf16(c.input);
        SCOPED_TRACE(input.toStdString());
        const auto r = ZarnAtomicAmountGuard::parseDecimalToAtomicInt(input);
        EXPECT_EQ(r.code, QString::fromLatin1(c.code));
        EXPECT_EQ(r.atomicValue, c.value);
        // The flag must agree with the code in both directions, for accepted and refused rows
        // alike.
        EXPECT_EQ(r.ok, r.code == QLatin1String("ATOMIC_AMOUNT_VALID"));
    }
}

struct DoubleCase {
    double input;
    qint64 value;
    const char *code;
};

TEST(AtomicAmountGuard, DoublesAreWrittenWithEightDecimalsTiesAwayFromZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Finiteness is tested before the sign, so negative infinity is not reported as negative. The
    // sign is tested before rounding, so -1e-300 is refused although it would round to 0, while
    // -0.0 passes as zero. Values above 9e10 overflow, but from 1e21 on the code changes to the
    // scientific one. The tie row works out as 0.001953125 * 1e8 = 195312.5, giving 195313.
    const DoubleCase cases[] = {
        {12.5, 1'250'000'000, "ATOMIC_AMOUNT_VALID"},
        {0.1, 10'000'000, "ATOMIC_AMOUNT_VALID"},
        // 2^-9 is exactly 0.001953125: a tie at the eighth decimal goes away from zero.
        {0.001953125, 195'313, "ATOMIC_AMOUNT_VALID"},
        {0.0, 0, "ATOMIC_AMOUNT_VALID"},
        {-0.0, 0, "ATOMIC_AMOUNT_VALID"},
        {9e10, 9'000'000'000'000'000'000LL, "ATOMIC_AMOUNT_VALID"},
        {9.0000001e10, 0, "AMOUNT_OVERFLOW_REJECTED"},
        {9.99e20, 0, "AMOUNT_OVERFLOW_REJECTED"},
        {1e21, 0, "NON_FINITE_OR_SCIENTIFIC_AMOUNT_REJECTED"},
        {1e300, 0, "NON_FINITE_OR_SCIENTIFIC_AMOUNT_REJECTED"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "NON_FINITE_DOUBLE_REJECTED"},
        {inf, 0, "NON_FINITE_DOUBLE_REJECTED"},
        {-inf, 0, "NON_FINITE_DOUBLE_REJECTED"},
        {-0.5, 0, "NEGATIVE_DOUBLE_REJECTED"},
        {-1e-300, 0, "NEGATIVE_DOUBLE_REJECTED"},
    };
    for (const auto &c : cases) {
        // The input is streamed into the trace, since the rows have no names of their own.
        SCOPED_TRACE(testing::Message() << c.input);
        const auto r = ZarnAtomicAmountGuard::safeDoubleToAtomicInt(c.input);
        EXPECT_EQ(r.code, QString::fromLatin1(c.code));
        EXPECT_EQ(r.atomicValue, c.value);
        EXPECT_EQ(r.ok, r.code == QLatin1String("ATOMIC_AMOUNT_VALID"));
    }
}

} // namespace
