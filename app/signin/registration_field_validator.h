#pragma once

#include <QList>
#include <QString>

namespace zarn {

// Display state of one field of the credentials step.
enum class ZarnFieldValidationState {
    untouched, // neither typed in nor submitted
    touched,   // typed in, empty now, not yet submitted
    invalid,   // fails its test, or empty after a submission
    valid,
};

// One of the five password rules: the language key of its text and whether it holds.
struct ZarnPasswordRuleStatus {
    QString key;
    bool fulfilled = false;
    bool operator==(const ZarnPasswordRuleStatus &) const = default;
};

// Pure checks of the credentials step; no state, no input or output, never throws.
// Lengths count UTF-16 code units; the letter sets are the Latin letters and the
// Turkish letters ç ğ ı ö ş ü Ç Ğ İ Ö Ş Ü.
class ZarnRegistrationFieldValidator {
public:
    static constexpr int kMinUsernameLength = 5;
    static constexpr int kMaxUsernameLength = 32;
    static constexpr int kMinUsernameLetters = 5;

    static bool isValidUsername(const QString &text);
    static int countUsernameLetters(const QString &text);

    static ZarnFieldValidationState evaluateUsername(bool taken, const QString &username, bool submitted, bool touched);
    static ZarnFieldValidationState evaluatePassword(const QString &password, bool submitted, bool touched);
    static ZarnFieldValidationState evaluateConfirmPassword(const QString &confirmation, const QString &password,
                                                            bool submitted, bool touched);
    static QList<ZarnPasswordRuleStatus> evaluatePasswordRules(const QString &password);
    static bool isUsernameStep1Ready(const QString &confirmation, bool blocked, const QString &password,
                                     const QString &username, bool termsAccepted);

    // 0..4 for the strength meter; its tests are ASCII-only, unlike the rules.
    static int passwordStrengthScore(const QString &password);

    static bool isUsernameLetter(QChar c);
};

} // namespace zarn
