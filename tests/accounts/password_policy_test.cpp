#include "accounts/session/password_policy.h"

#include <gtest/gtest.h>

using namespace zarn;

TEST(PasswordPolicy, AllFiveRulesAreRequired)
{
    struct Case {
        QString password;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"Abcdef1!", true},
        {"abcdef1!", false},          // no upper-case letter
        {"Abcdefg1", false},          // a letter where the mark was
        {"ABCDEF1!", false},          // no lower-case letter
        {"Abcdefg!", false},          // no digit
        {"Abcde1!", false},           // seven characters with all four classes
        {"Çabcde1!", true},           // Ç is upper case
        {"ABCDEı1!", true},           // ı is lower case
        {"İĞÜŞÖçğş1.", true},
        {"Abcdef12 ", true},          // a space is special
        {"Abcdefé12", true},          // an accented letter counts as special
        {"ÉBCDEFG12a", true},         // É is special, not upper case
        {"Ébcdef12", false},          // ... so this has no upper-case letter
        {"Abcdefgh1ş", false},        // ş is a letter, not a mark
        {QString(), false},
        {"        ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        EXPECT_EQ(PasswordPolicy::valid(c.password), c.valid);
    }
}

TEST(PasswordPolicy, LengthCountsUtf16CodeUnits)
{
    // One emoji is two UTF-16 code units: "Ab1!" + emoji + "cd" is 8 units.
    const QString withEmoji = QStringLiteral("Ab1!") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("cd");
    EXPECT_EQ(withEmoji.size(), 8);
    EXPECT_TRUE(PasswordPolicy::valid(withEmoji));
    EXPECT_FALSE(PasswordPolicy::valid(QStringLiteral("Ab1!cde")));
}
