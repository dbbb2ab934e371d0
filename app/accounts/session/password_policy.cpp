/*
 * Tests a password against five conditions, all of which valid() requires. The letter and digit
 * helpers define the character classes and hasSpecial() accepts whatever falls outside them, so
 * widening a class also narrows what counts as special.
 */
#include "accounts/session/password_policy.h"

namespace zarn {
namespace {

template<typename Pred>
bool any(const QString &s, Pred pred)
{
    for (QChar c : s)
        if (pred(c))
            return true;
    return false;
}

// ASCII digits only; QChar::isDigit would also accept digits of other scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

bool PasswordPolicy::isUpperLetter(QChar c)
{
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        return true;
    return QStringLiteral("ÇĞİÖŞÜ").contains(c);
}

bool PasswordPolicy::isLowerLetter(QChar c)
{
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        return true;
    return QStringLiteral("çğıöşü").contains(c);
}

bool PasswordPolicy::hasMinimumLength(const QString &password) { return password.size() >= 8; }
bool PasswordPolicy::hasUpper(const QString &password) { return any(password, isUpperLetter); }
bool PasswordPolicy::hasLower(const QString &password) { return any(password, isLowerLetter); }
bool PasswordPolicy::hasDigit(const QString &password) { return any(password, isDigit); }

// A space counts as special, and so does a letter outside both sets, such as "é".
bool PasswordPolicy::hasSpecial(const QString &password)
{
    return any(password, [](QChar c) { return !isUpperLetter(c) && !isLowerLetter(c) && !isDigit(c); });
}

bool PasswordPolicy::valid(const QString &password)
{
    return hasMinimumLength(password) && hasUpper(password) && hasLower(password) && hasDigit(password) && hasSpecial(password);
}

} // namespace zarn
