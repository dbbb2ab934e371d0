#include <gtest/gtest.h>

#include "frame/l10n/number_format.h"

#include <vector>

using namespace zarn;

TEST(Amount, FixedPointWithTheAskedDecimals)
{
    struct Case {
        double value;
        int decimals;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {3.14159, 2, "3.14"}, {7, 0, "7"}, {0.5, 2, "0.50"}, {1234567.891, 3, "1234567.891"}, {-2.5, 1, "-2.5"}, {1e21, 0, "1000000000000000000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(amount(c.value, c.decimals), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(amount(0.5), "0.50");
}
