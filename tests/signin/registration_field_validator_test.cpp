/*
 * Runs the registration form's field rules through tables of inputs and expected results, with no
 * window, relay or clock involved. The validator functions are called statically, so no state
 * passes from one case to the next and the order of the tests is free. The tests build on each
 * other in meaning: first what counts as a user name, then how a field's text, touch and
 * submission become a display state, then the password rules beside the separate strength score,
 * and last the check that joins them all before step one may continue.
 */
#include "signin/onboarding_controller.h"
#include "signin/registration_field_validator.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using V = ZarnRegistrationFieldValidator;
using S = ZarnFieldValidationState;

TEST(RegistrationFieldValidator, UserNamesNeedFiveLettersOfTheAllowedSetAndFitInThirtyTwoUnits)
{
    // One name and the verdict expected for the whole of it, surrounding blanks included.
    struct Case {
        QString name;
        bool valid;
    };
    // Length and letter count are separate limits. "12345_abcd" has ten characters and still
    // fails, because only a, b, c and d are letters, while "a1b2c3d4e5" has the same length and
    // passes with five.
    const std::vector<Case> cases = {
        {QStringLiteral("deniz"), true},
        {QStringLiteral("  deniz  "), true},                 // blanks around are ignored
        {QString(32, QLatin1Char('a')), true},
        {QString(33, QLatin1Char('a')), false},
        {QStringLiteral("deni"), false},
        {QStringLiteral("ab123"), false},                     // two letters, three digits
        {QStringLiteral("12345_abcd"), false},                // four letters
        {QStringLiteral("a1b2c3d4e5"), true},                 // five letters alternating with digits
        {QStringLiteral("çğışü"), true},                      // Turkish letters count
        {QStringLiteral("ÇĞİÖŞ_1"), true},
        {QStringLiteral("deniz kaya"), false},
        {QStringLiteral("deniz-kaya"), false},
        {QStringLiteral("deniz.kaya"), false},
        {QStringLiteral("denizé"), false},                    // not in the set
        {QStringLiteral("deniz\n"), true},                    // trimmed before the test
        {QStringLiteral("deniz\nkaya"), false},               // the whole name must match
        {QStringLiteral("deniz\U0001D400"), false},
    };
    for (const Case &c : cases) {
        // Names the failing row in the output, since every row shares the same expectation line.
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(V::isValidUsername(c.name), c.valid);
    }
    // The count skips blanks, digits and the underscore: a, ş and Ğ are left, which makes 3.
    EXPECT_EQ(V::countUsernameLetters(QStringLiteral(" a1_ş2Ğ ")), 3);
}

// An empty field has three possible states: untouched at first, touched once the user has emptied
// it, and invalid as soon as the form was submitted, even if the field was never entered.
TEST(RegistrationFieldValidator, FieldStatesFollowTouchAndSubmission)
{
    const QString good = QStringLiteral("Str0ng!Pass");
    struct Case {
        const char *what;
        S state;
        S expected;
    };
    // The states are computed while this table is built. In the name rows the flags are taken,
    // then the text, submitted and touched. Blanks count as empty for a name but as text for a
    // password, so a single space is touched in one and invalid in the other. Two equal weak
    // passwords are still invalid, so equality alone does not satisfy the confirmation.
    const std::vector<Case> cases = {
        {"name untouched", V::evaluateUsername(false, {}, false, false), S::untouched},
        {"name emptied", V::evaluateUsername(false, QStringLiteral("  "), false, true), S::touched},
        {"name empty at submit", V::evaluateUsername(false, {}, true, false), S::invalid},
        {"name valid", V::evaluateUsername(false, QStringLiteral("deniz"), false, true), S::valid},
        {"name taken", V::evaluateUsername(true, QStringLiteral("deniz"), false, true), S::invalid},
        {"name short", V::evaluateUsername(false, QStringLiteral("den"), false, true), S::invalid},
        {"password untouched", V::evaluatePassword({}, false, false), S::untouched},
        {"password emptied", V::evaluatePassword({}, false, true), S::touched},
        {"password empty at submit", V::evaluatePassword({}, true, false), S::invalid},
        {"password blank is text", V::evaluatePassword(QStringLiteral(" "), false, true), S::invalid},
        {"password valid", V::evaluatePassword(good, false, true), S::valid},
        {"confirm untouched", V::evaluateConfirmPassword({}, good, false, false), S::untouched},
        {"confirm emptied", V::evaluateConfirmPassword({}, good, false, true), S::touched},
        {"confirm empty at submit", V::evaluateConfirmPassword({}, good, true, true), S::invalid},
        {"confirm equal", V::evaluateConfirmPassword(good, good, false, true), S::valid},
        {"confirm differs", V::evaluateConfirmPassword(good + QStringLiteral("x"), good, false, true), S::invalid},
        {"confirm of a weak password", V::evaluateConfirmPassword(QStringLiteral("weak"), QStringLiteral("weak"), false, true),
         S::invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.state, c.expected);
    }
}

// The score is not the number of fulfilled rules: "abcdefgh" fulfils two and scores 1, and a
// password that fulfils all five scores 4.
TEST(RegistrationFieldValidator, RulesMatchThePolicyWhileTheScoreCountsAsciiOnly)
{
    struct Case {
        QString password;
        std::vector<bool> rules; // length, upper, lower, digit, special
        int score;
    };
    // Going from 9 to 13 characters leaves the score at 4, so extra length earns nothing there.
    const std::vector<Case> cases = {
        {QStringLiteral("Abcdefg1!"), {true, true, true, true, true}, 4},
        {QStringLiteral("abcdefgh"), {true, false, true, false, false}, 1},
        {QStringLiteral("Şabcd123"), {true, true, true, true, false}, 3}, // Ş is upper for the rules, special for the score
        {QStringLiteral("Abcdefghijk1!"), {true, true, true, true, true}, 4},
        {QString(), {false, false, false, false, false}, 0},
        {QStringLiteral("ğ"), {false, false, true, false, false}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        const auto rules = V::evaluatePasswordRules(c.password);
        // Stops the test here on a wrong count, because the loop below indexes five entries.
        ASSERT_EQ(rules.size(), 5);
        // The order is part of the contract: a rule is identified by its position as well as by
        // its key.
        const QStringList keys = {QStringLiteral("pwd_rule_min_length"), QStringLiteral("pwd_rule_upper"),
                                  QStringLiteral("pwd_rule_lower"), QStringLiteral("pwd_rule_digit"),
                                  QStringLiteral("pwd_rule_special")};
        bool all = true;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(rules[i].key, keys[i]);
            EXPECT_EQ(rules[i].fulfilled, c.rules[std::size_t(i)]) << i;
            all = all && rules[i].fulfilled;
        }
        EXPECT_EQ(ZarnOnboardingController::passwordStrengthScore(c.password), c.score);
    }
}

// The first call is the accepted form; the calls after it each spoil one condition, so a failure
// points at the condition that was ignored.
TEST(RegistrationFieldValidator, StepOneIsReadyOnlyWithEverythingInPlace)
{
    const QString good = QStringLiteral("Str0ng!Pass");
    const QString name = QStringLiteral("deniz_kaya");
    EXPECT_TRUE(V::isUsernameStep1Ready(good, false, good, name, true));
    EXPECT_FALSE(V::isUsernameStep1Ready(good, false, good, name, false));
    EXPECT_FALSE(V::isUsernameStep1Ready(good, true, good, name, true));
    EXPECT_FALSE(V::isUsernameStep1Ready(good, false, good, QStringLiteral("den"), true));
    // The added blank makes the two passwords differ.
    EXPECT_FALSE(V::isUsernameStep1Ready(good + QStringLiteral(" "), false, good, name, true));
    // Here the passwords agree, so only their strength can refuse the form.
    EXPECT_FALSE(V::isUsernameStep1Ready(QStringLiteral("weakpass"), false, QStringLiteral("weakpass"), name, true));
}

} // namespace
} // namespace zarn::test
