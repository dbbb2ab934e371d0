/*
 * Decides for the credentials step which inputs are acceptable and how each field is to be
 * displayed. The three evaluate functions for fields share one order: an untouched field first,
 * then an empty one, then the real test, so that an empty field is an error only after a
 * submission. Password rules and the letter set come from PasswordPolicy, while the strength score
 * uses its own ASCII tests and has no say in validity. isUsernameStep1Ready joins the single
 * checks into the answer that lets a registration go ahead.
 */
#include "signin/registration_field_validator.h"

#include "accounts/session/password_policy.h"

namespace zarn {
namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isAsciiUpper(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }
bool isAsciiLower(QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); }

} // namespace

// Names use the same letter sets as the password rules, so a change in PasswordPolicy also changes
// which names are valid.
bool ZarnRegistrationFieldValidator::isUsernameLetter(QChar c)
{
    return PasswordPolicy::isUpperLetter(c) || PasswordPolicy::isLowerLetter(c);
}

int ZarnRegistrationFieldValidator::countUsernameLetters(const QString &text)
{
    int n = 0;
    for (QChar c : text.trimmed())
        n += isUsernameLetter(c) ? 1 : 0;
    return n;
}

bool ZarnRegistrationFieldValidator::isValidUsername(const QString &text)
{
    // Length and letters are separate limits: "ali_1234" has 8 characters but only 3 letters and
    // fails, "zeynep_1" has 6 letters and passes. Spaces around the name are ignored, a space
    // inside it is refused.
    const QString name = text.trimmed();
    if (name.size() < kMinUsernameLength || name.size() > kMaxUsernameLength)
        return false;
    // Every code unit must come from the allowed set: the whole name matches.
    for (QChar c : name)
        if (!isUsernameLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('_'))
            return false;
    return countUsernameLetters(name) >= kMinUsernameLetters;
}

ZarnFieldValidationState ZarnRegistrationFieldValidator::evaluateUsername(bool taken, const QString &username,
                                                                          bool submitted, bool touched)
{
    if (!touched && !submitted)
        return ZarnFieldValidationState::untouched;
    if (username.trimmed().isEmpty())
        return submitted ? ZarnFieldValidationState::invalid : ZarnFieldValidationState::touched;
    // A well-formed name that is already taken is invalid too. An empty name has returned before
    // this point, so taken has no effect on it.
    if (!taken && isValidUsername(username))
        return ZarnFieldValidationState::valid;
    return ZarnFieldValidationState::invalid;
}

ZarnFieldValidationState ZarnRegistrationFieldValidator::evaluatePassword(const QString &password, bool submitted,
                                                                          bool touched)
{
    if (!touched && !submitted)
        return ZarnFieldValidationState::untouched;
    if (password.isEmpty())
        return submitted ? ZarnFieldValidationState::invalid : ZarnFieldValidationState::touched;
    return PasswordPolicy::valid(password) ? ZarnFieldValidationState::valid : ZarnFieldValidationState::invalid;
}

ZarnFieldValidationState ZarnRegistrationFieldValidator::evaluateConfirmPassword(const QString &confirmation,
                                                                                 const QString &password,
                                                                                 bool submitted, bool touched)
{
    if (!touched && !submitted)
        return ZarnFieldValidationState::untouched;
    if (confirmation.isEmpty())
        return submitted ? ZarnFieldValidationState::invalid : ZarnFieldValidationState::touched;
    // Equal texts are not enough: repeating a password that breaks the rules is still invalid, so
    // this field cannot turn valid before the main password does.
    if (confirmation == password && PasswordPolicy::valid(password))
        return ZarnFieldValidationState::valid;
    return ZarnFieldValidationState::invalid;
}

QList<ZarnPasswordRuleStatus> ZarnRegistrationFieldValidator::evaluatePasswordRules(const QString &password)
{
    return {
        {QStringLiteral("pwd_rule_min_length"), PasswordPolicy::hasMinimumLength(password)},
        {QStringLiteral("pwd_rule_upper"), PasswordPolicy::hasUpper(password)},
        {QStringLiteral("pwd_rule_lower"), PasswordPolicy::hasLower(password)},
        {QStringLiteral("pwd_rule_digit"), PasswordPolicy::hasDigit(password)},
        {QStringLiteral("pwd_rule_special"), PasswordPolicy::hasSpecial(password)},
    };
}

// blocked carries the result of the server check, which this class cannot know. The terms come
// last, but a false answer does not say which condition failed; the caller has to look at that
// itself.
bool ZarnRegistrationFieldValidator::isUsernameStep1Ready(const QString &confirmation, bool blocked,
                                                          const QString &password, const QString &username,
                                                          bool termsAccepted)
{
    if (!isValidUsername(username) || blocked)
        return false;
    if (PasswordPolicy::valid(password) && !confirmation.isEmpty() && confirmation == password)
        return termsAccepted;
    return false;
}

int ZarnRegistrationFieldValidator::passwordStrengthScore(const QString &password)
{
    int score = 0;
    if (password.size() >= 8)
        ++score;
    if (password.size() >= 12)
        ++score;
    // Letters outside ASCII land in other, so "ş" raises the score as a special character would
    // and does not count as lower case.
    bool upper = false, lower = false, digit = false, other = false;
    for (QChar c : password) {
        if (isAsciiUpper(c))
            upper = true;
        else if (isAsciiLower(c))
            lower = true;
        else if (isAsciiDigit(c))
            digit = true;
        else
            other = true;
    }
    if (upper && lower)
        ++score;
    if (digit)
        ++score;
    if (other)
        ++score;
    // Five points are possible but the scale ends at 4: "Abcdefgh1234!" earns two for length and
    // one each for mixed case, digits and other characters, which makes 5 and is cut to 4.
    // "password" earns only the first length point.
    return qBound(0, score, 4);
}

} // namespace zarn
