#pragma once

#include <QChar>
#include <QString>

namespace zarn {

// The one rule for new passwords.
class PasswordPolicy {
public:
    // At least 8 UTF-16 code units, an upper-case and a lower-case letter (A-Z/a-z
    // or the Turkish letters), a digit and a special character.
    static bool valid(const QString &password);

    static bool hasMinimumLength(const QString &password);
    static bool hasUpper(const QString &password);
    static bool hasLower(const QString &password);
    static bool hasDigit(const QString &password);
    static bool hasSpecial(const QString &password);

    static bool isUpperLetter(QChar c);
    static bool isLowerLetter(QChar c);
};

} // namespace zarn
