/*
 * Checks that wholeMatch accepts a text only when the pattern spans it from the first character to
 * the last, with a table for an anchored pattern and two calls for an unanchored one.
 */
#include <gtest/gtest.h>

#include "platform/whole_match.h"

using namespace zarn;

TEST(WholeMatch, APatternCoversTheWholeTextOrNothing)
{
    const QRegularExpression hex(QStringLiteral("^0x[0-9a-fA-F]+$"));
    struct Case {
        QString text;
        bool whole;
    };
    // The NUL case passes its length of 5, since a plain literal would end at the NUL and become
    // the accepted "0x10".
    const std::vector<Case> cases = {
        {"0x10", true},
        {"0x10\n", false}, // PCRE's "$" alone accepts this one
        {"0x10\r\n", false},
        {QString::fromUtf8("0x10\0", 5), false},
        {" 0x10", false},
        {"0x10 ", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(wholeMatch(hex, c.text), c.whole);
    }
    // An unanchored pattern must still span the text.
    EXPECT_FALSE(wholeMatch(QRegularExpression(QStringLiteral("[0-9]+")), QStringLiteral("a12")));
    EXPECT_TRUE(wholeMatch(QRegularExpression(QStringLiteral("[0-9]+")), QStringLiteral("12")));
}
