/*
 * Holds the state of a sign-up wizard and gives the view getters to read and actions to call. The
 * steps themselves, the e-mail address and the authenticator data stay with a
 * ZarnOnboardingController, which this class refers to but does not own. Input arrives through the
 * setters, and the argument-free changed() signal tells the view to read the getters again. The
 * user name also has an asynchronous availability check, whose answers are matched to edits by a
 * generation number.
 */
#pragma once

#include "signin/onboarding_controller.h"
#include "signin/registration_field_validator.h"
#include "wallet/vault/vault_account_meta.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace zarn {

// State and operations of the registration wizard; the view shows them and the
// onboarding controller does the work. Every answer that arrives after this object
// is gone, or after a newer edit of the user name, is dropped.
class ZarnRegistrationFlowController : public QObject {
    Q_OBJECT
public:
    using BackCallback = std::function<void()>;
    using CompletionCallback = std::function<void(VaultAccountMeta account, bool biometricEnabled)>;

    static constexpr std::chrono::milliseconds kDebounce{350};
    static constexpr std::chrono::milliseconds kCheckLimit{7000};
    static constexpr std::chrono::milliseconds kRefreshPeriod{1000};

    enum class UsernameLine { none, checking, offline, problem, available };
    enum class ConfirmLine { none, waitForMain, mismatch, match };

    // onboarding is stored as a reference, so the caller must keep it alive for at least as long
    // as this object. The parent argument gives ordinary QObject ownership and does nothing for
    // the lifetime of onboarding.
    ZarnRegistrationFlowController(ZarnOnboardingController &onboarding, bool biometricAvailable, BackCallback onBack,
                                   CompletionCallback onComplete, QObject *parent = nullptr);
    ~ZarnRegistrationFlowController() override;

    ZarnOnboardingController &onboarding() const { return m_onboarding; }
    // Read through to the onboarding controller at each call, with no copy of the step kept here
    // that could fall out of date.
    ZarnOnboardingStep step() const { return m_onboarding.step(); }
    // 1 for the credentials, 2 for e-mail, telephone and the phrase, 3 authenticator, 4 done.
    int stepNumber() const;
    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }
    void back();

    // Credentials.
    void setUsername(const QString &text);
    void setPassword(const QString &text);
    void setConfirmation(const QString &text);
    void setTermsAccepted(bool accepted);
    // The user left a field: from now on it shows its problems as well (while the first
    // entry is still being typed it shows only that it is fine).
    enum class Field { username, password, confirmation };
    void leftField(Field field);
    void retryUsernameCheck();
    void submitStep1();
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    QString confirmation() const { return m_confirmation; }
    bool termsAccepted() const { return m_terms; }
    bool submitted() const { return m_submitted; }
    bool checking() const { return m_checking; }
    bool available() const { return m_available; }
    bool taken() const { return m_taken; }
    bool offline() const { return m_offline; }
    int checkGeneration() const { return m_generation; }
    // The class has no field for any of these three states. They are worked out when asked for, so
    // a view must read them again after each changed().
    ZarnFieldValidationState usernameState() const;
    ZarnFieldValidationState passwordState() const;
    ZarnFieldValidationState confirmState() const;
    bool usernameValidIcon() const;
    UsernameLine usernameLine() const;
    QString usernameLineText() const; // Turkish source text
    ConfirmLine confirmLine() const;
    bool passwordDetailsShown() const { return m_passwordTouched || m_submitted; }
    int strengthScore() const;
    bool blocked() const;
    bool step1Ready() const;

    // Recovery phrase.
    QStringList words() const;
    void copyPhrase();
    void savedPhrase();
    QList<int> confirmPositions() const { return m_onboarding.confirmPositions(); }
    void setWordAnswer(int position, const QString &text);
    // The map is keyed by word position, not by the index in confirmPositions(). If the positions
    // were 3, 7 and 12, the second answer is read with wordAnswer(7). A position without an answer
    // gives an empty string, and reading it adds no entry.
    QString wordAnswer(int position) const { return m_wordAnswers.value(position); }
    void confirmWords();

    // Authenticator.
    QString otpAuthUri() const { return m_onboarding.authenticatorUri().value_or(QString()); }
    QString setupKey() const { return m_onboarding.authenticatorSecret().value_or(QString()); }
    void copySetupKey();
    void setTotpCode(const QString &text);
    QString totpCode() const { return m_totpCode; }
    void verifyAuthenticatorAndFinish();

    // Success.
    std::optional<VaultAccountMeta> createdAccount() const { return m_created; }
    bool biometricAvailable() const { return m_biometricAvailable; }
    bool biometricSwitch() const { return m_biometricSwitch; }
    void setBiometricSwitch(bool on);
    void enterZarn();

    // E-mail and telephone.
    QString email() const { return m_onboarding.email(); }
    void setEmailCode(const QString &code);
    QString emailCode() const { return m_emailCode; }
    void verifyEmail();
    void resendEmail();
    int resendRemainingSeconds() const { return m_onboarding.emailResendRemainingSeconds(); }
    void changeEmail();
    void continueFromPhone();

Q_SIGNALS:
    // Carries no hint of what changed. A listener has to treat every getter as possibly new,
    // including those forwarded to the onboarding controller.
    void changed();

private:
    struct CheckOutcome {
        ZarnUsernameAvailability result;
        bool threw = false;
    };
    void setMessage(const QString &message, bool isError);
    void usernameEdited();
    void applyCheck(const std::optional<CheckOutcome> &outcome, const QString &exceptionError);
    // The name is taken by value because a coroutine keeps its parameters in its frame; a
    // reference could dangle once the call has suspended. The optional result adds a case without
    // any outcome to those described by CheckOutcome.
    QCoro::Task<std::optional<CheckOutcome>> boundedCheck(QString name);
    void runCheck(QString name, int generation);

    ZarnOnboardingController &m_onboarding;
    bool m_biometricAvailable;
    BackCallback m_onBack;
    CompletionCallback m_onComplete;

    QString m_username, m_password, m_confirmation;
    bool m_terms = false;
    bool m_usernameTouched = false, m_passwordTouched = false, m_confirmTouched = false;
    bool m_usernameLeft = false, m_passwordLeft = false, m_confirmLeft = false;
    bool m_submitted = false;
    // All four start false, which means that nothing is known yet: a false m_available does not by
    // itself say that the name is taken.
    bool m_checking = false, m_available = false, m_taken = false, m_offline = false;
    std::optional<QString> m_checkError;
    int m_generation = 0;
    bool m_busy = false;
    QString m_message;
    bool m_messageIsError = false;
    std::optional<VaultAccountMeta> m_created;
    bool m_biometricSwitch = false;
    QMap<int, QString> m_wordAnswers;
    QString m_totpCode;
    QString m_emailCode;
};

} // namespace zarn
