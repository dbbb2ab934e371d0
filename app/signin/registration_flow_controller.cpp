/*
 * Drives the registration wizard: it holds what the user types, derives the field states and lines
 * to show, and turns button presses into calls on the onboarding controller, which owns the
 * current step. A name passes from setUsername through a pause, runCheck and boundedCheck to
 * applyCheck, and submitStep1 repeats the check before it registers. m_generation marks the newest
 * check so that older answers are dropped, and m_busy holds back other actions while a longer one
 * runs. Waiting work runs in detached coroutines that hold the wizard through a QPointer and must
 * test it after each wait. Most changes are announced through changed().
 */
#include "signin/registration_flow_controller.h"

#include "frame/l10n/locale.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "signin/bounded_wait.h"
#include "signin/sensitive_clipboard_service.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace zarn {
namespace {

using V = ZarnRegistrationFieldValidator;
using Self = ZarnRegistrationFlowController;

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// Overwrites the characters before the buffer is released; clear() alone would give the memory
// back with the text still in it.
void wipe(QString &s)
{
    s.fill(QChar(0));
    s.clear();
}

} // namespace

ZarnRegistrationFlowController::ZarnRegistrationFlowController(ZarnOnboardingController &onboarding, bool biometricAvailable,
                                                               BackCallback onBack, CompletionCallback onComplete,
                                                               QObject *parent)
    : QObject(parent), m_onboarding(onboarding), m_biometricAvailable(biometricAvailable), m_onBack(std::move(onBack)),
      m_onComplete(std::move(onComplete))
{
    // The e-mail and telephone cards count the resend wait down once a second; the
    // loop ends with the wizard.
    [](QPointer<Self> self) -> QCoro::Task<void> {
        // The lambda captures nothing and takes the pointer as a parameter: the closure is gone at
        // the end of this statement, while the coroutine's frame keeps its parameters for as long
        // as it runs. The other detached coroutines here follow the same pattern.
        while (self) {
            co_await Platform::clock().sleep(kRefreshPeriod);
            // The wizard can be destroyed during the sleep; the QPointer is then null and must not
            // be followed.
            if (!self)
                co_return;
            const auto step = self->step();
            if (step == ZarnOnboardingStep::emailVerification || step == ZarnOnboardingStep::phoneVerification)
                Q_EMIT self->changed();
        }
    }(QPointer<Self>(this));
}

// Clears the typed secrets. Coroutines still waiting are not stopped here; they find their
// QPointer null when they resume and leave.
ZarnRegistrationFlowController::~ZarnRegistrationFlowController()
{
    wipe(m_password);
    wipe(m_confirmation);
    for (auto it = m_wordAnswers.begin(); it != m_wordAnswers.end(); ++it)
        wipe(it.value());
    wipe(m_totpCode);
}

// Maps seven steps to four shown numbers: the e-mail, telephone and both recovery phrase steps
// share number 2 through the default branch.
int ZarnRegistrationFlowController::stepNumber() const
{
    switch (step()) {
    case ZarnOnboardingStep::credentials: return 1;
    case ZarnOnboardingStep::authenticatorSetup: return 3;
    case ZarnOnboardingStep::completed: return 4;
    default: return 2;
    }
}

void ZarnRegistrationFlowController::setMessage(const QString &message, bool isError)
{
    m_message = message;
    m_messageIsError = isError;
    Q_EMIT changed();
}

// While an action runs the wizard stays open, so that its outcome still has a place to be shown.
void ZarnRegistrationFlowController::back()
{
    if (m_busy)
        return;
    if (m_onBack)
        m_onBack();
}

// --- credentials ---

void ZarnRegistrationFlowController::usernameEdited()
{
    // The new generation makes checks already under way for the old text worthless; their answers
    // are dropped when they arrive.
    ++m_generation;
    m_usernameTouched = true;
    m_taken = false;
    m_available = false;
    m_offline = false;
    m_checkError.reset();
    // Set before any request leaves, so a well-formed name shows as being checked during the
    // typing pause too, and blocked() holds the form back meanwhile.
    m_checking = V::isValidUsername(m_username);
    Q_EMIT changed();
}

void ZarnRegistrationFlowController::setUsername(const QString &text)
{
    // The text must be stored first, because usernameEdited() judges m_username.
    m_username = text;
    usernameEdited();
    if (!m_checking)
        return; // an invalid name asks nobody
    [](QPointer<Self> self, QString name, int g) -> QCoro::Task<void> {
        co_await Platform::clock().sleep(kDebounce);
        // Only the last edit of a burst asks the server: if "zeyne" starts the pause as generation
        // 7 and "zeynep" follows as 8 before it ends, the first coroutine wakes with 7, sees 8 and
        // stops.
        if (!self || self->m_generation != g)
            co_return;
        self->runCheck(name, g);
    }(QPointer<Self>(this), m_username, m_generation);
}

void ZarnRegistrationFlowController::retryUsernameCheck()
{
    // Starts a new generation like an edit, but asks at once, since there is no typing to wait
    // for.
    usernameEdited();
    if (m_checking)
        runCheck(m_username, m_generation);
}

QCoro::Task<std::optional<ZarnRegistrationFlowController::CheckOutcome>> ZarnRegistrationFlowController::boundedCheck(QString name)
{
    // Holds only the onboarding controller, which the gate keeps for its whole life.
    auto safe = [](ZarnOnboardingController *onboarding, QString n) -> QCoro::Task<CheckOutcome> {
        CheckOutcome out;
        // An exception is turned into a flag, so the caller gets three distinct outcomes: no value
        // for a check that ran out of time, threw for one that failed, and a result otherwise.
        try {
            auto check = onboarding->checkUsernameAvailabilityAuthoritative(n);
            out.result = co_await std::move(check);
        } catch (...) {
            out.threw = true;
        }
        co_return out;
    }(&m_onboarding, std::move(name));
    std::optional<CheckOutcome> outcome = co_await boundedWait(std::move(safe), kCheckLimit);
    co_return outcome;
}

// Both kinds of failure clear taken and available and set offline. A name is therefore never
// treated as free for lack of an answer, and blocked() stays true until a check succeeds.
// exceptionError lets typing and submitting use different texts for the same failure.
void ZarnRegistrationFlowController::applyCheck(const std::optional<CheckOutcome> &outcome, const QString &exceptionError)
{
    m_checking = false;
    if (!outcome) {
        m_taken = false;
        m_available = false;
        m_offline = true;
        m_checkError =
            text("Yetkili hesap sunucusu yanıt vermedi (zaman aşımı). Lütfen bağlantınızı kontrol edip yeniden deneyin.");
    } else if (outcome->threw) {
        m_taken = false;
        m_available = false;
        m_offline = true;
        m_checkError = exceptionError;
    } else {
        m_available = outcome->result.available;
        m_taken = outcome->result.alreadyTaken;
        m_offline = outcome->result.offlineUnreachable;
        m_checkError = outcome->result.error;
    }
    Q_EMIT changed();
}

void ZarnRegistrationFlowController::runCheck(QString name, int generation)
{
    [](QPointer<Self> self, QString n, int g) -> QCoro::Task<void> {
        // The coroutine runs at once up to its first wait, so the pointer passed in from this
        // object is still good here. After the wait both the wizard and the generation must be
        // tested again.
        auto bounded = self->boundedCheck(n);
        const std::optional<CheckOutcome> outcome = co_await std::move(bounded);
        if (!self || self->m_generation != g)
            co_return;
        self->applyCheck(outcome, text("Yetkili hesap sunucusuna ulaşılamadı; yeniden deneyin."));
    }(QPointer<Self>(this), std::move(name), generation);
}

void ZarnRegistrationFlowController::setPassword(const QString &text)
{
    m_password = text;
    m_passwordTouched = true;
    Q_EMIT changed();
}

void ZarnRegistrationFlowController::setConfirmation(const QString &text)
{
    m_confirmation = text;
    m_confirmTouched = true;
    Q_EMIT changed();
}

void ZarnRegistrationFlowController::leftField(Field field)
{
    // The mark is set once and stays, even when the user comes back to the field, so later
    // mistakes in it show while typing. Leaving it again changes nothing and emits nothing.
    bool &left = field == Field::username ? m_usernameLeft : field == Field::password ? m_passwordLeft : m_confirmLeft;
    if (left)
        return;
    left = true;
    Q_EMIT changed();
}

namespace {

// A field that is still being typed for the first time is not called wrong: a name of
// three letters on its way to five is not an error yet.
ZarnFieldValidationState shownState(ZarnFieldValidationState state, bool left, bool submitted)
{
    // Typing "zey" for the first time gives invalid, which is shown as touched; after the field is
    // left or the form submitted the same text shows as invalid. The other states pass unchanged.
    if (state == ZarnFieldValidationState::invalid && !left && !submitted)
        return ZarnFieldValidationState::touched;
    return state;
}

} // namespace

void ZarnRegistrationFlowController::setTermsAccepted(bool accepted)
{
    m_terms = accepted;
    // The request to accept the terms is answered: it does not stay on screen.
    if (accepted && m_messageIsError && m_message == ZarnLocale::instance().t(QStringLiteral("terms_required_error")))
        m_message.clear();
    Q_EMIT changed();
}

ZarnFieldValidationState ZarnRegistrationFlowController::usernameState() const
{
    const auto state = V::evaluateUsername(m_taken, m_username, m_submitted, m_usernameTouched);
    // A taken name is the server's verdict and not a half-typed word, so it is shown without
    // waiting for the field to be left.
    return m_taken ? state : shownState(state, m_usernameLeft, m_submitted);
}

ZarnFieldValidationState ZarnRegistrationFlowController::passwordState() const
{
    return shownState(V::evaluatePassword(m_password, m_submitted, m_passwordTouched), m_passwordLeft, m_submitted);
}

ZarnFieldValidationState ZarnRegistrationFlowController::confirmState() const
{
    // A repetition that already equals a weak main password is not a typo in the making:
    // it says at once that the main password comes first.
    const bool repeatsWeakMain = !m_confirmation.isEmpty() && m_confirmation == m_password;
    // The repetition is passed as if the field had been left, which lets an invalid state through.
    // When the main password is valid the same equality gives valid, and the flag has no effect.
    return shownState(V::evaluateConfirmPassword(m_confirmation, m_password, m_submitted, m_confirmTouched),
                      m_confirmLeft || repeatsWeakMain, m_submitted);
}

bool ZarnRegistrationFlowController::usernameValidIcon() const
{
    // A correct form is not enough for the icon: the server must have called the name available,
    // and no newer check may be running.
    return usernameState() == ZarnFieldValidationState::valid && m_available && !m_checking && !m_offline;
}

ZarnRegistrationFlowController::UsernameLine ZarnRegistrationFlowController::usernameLine() const
{
    // This test has to come first: submitStep1 starts a new check without clearing the earlier
    // taken and available values, which would otherwise show an outdated line.
    if (m_checking)
        return UsernameLine::checking;
    if (m_offline)
        return UsernameLine::offline;
    const auto state = usernameState();
    if (state == ZarnFieldValidationState::invalid || m_taken)
        return UsernameLine::problem;
    if (state == ZarnFieldValidationState::valid && m_available)
        return UsernameLine::available;
    return UsernameLine::none;
}

QString ZarnRegistrationFlowController::usernameLineText() const
{
    switch (usernameLine()) {
    case UsernameLine::checking: return text("Kullanıcı adı yetkili sunucudan doğrulanıyor...");
    case UsernameLine::offline:
        return m_checkError.value_or(text("Yetkili hesap sunucusuna ulaşılamadı; kullanıcı adı doğrulanamadı."));
    case UsernameLine::problem:
        // A taken name can be perfectly well formed, so it must be told apart before the text
        // about length and letters is used.
        if (m_taken)
            return m_checkError.value_or(text("Bu kullanıcı adı zaten alınmış."));
        return text("Kullanıcı adı en az 5 harf içermelidir (5-32 karakter).");
    case UsernameLine::available: return text("Kullanıcı adı müsait.");
    case UsernameLine::none: break;
    }
    return {};
}

ZarnRegistrationFlowController::ConfirmLine ZarnRegistrationFlowController::confirmLine() const
{
    switch (confirmState()) {
    case ZarnFieldValidationState::invalid:
        // Equal texts can be invalid only because the main password breaks its rules, so the line
        // points there. An empty repetition after a submission counts as a mismatch.
        return !m_confirmation.isEmpty() && m_confirmation == m_password ? ConfirmLine::waitForMain : ConfirmLine::mismatch;
    case ZarnFieldValidationState::valid: return ConfirmLine::match;
    default: return ConfirmLine::none;
    }
}

int ZarnRegistrationFlowController::strengthScore() const { return ZarnOnboardingController::passwordStrengthScore(m_password); }

bool ZarnRegistrationFlowController::blocked() const
{
    // Starts out true, as no name is available before a check has said so; silence from the server
    // therefore keeps the form closed.
    if (!m_taken && m_available && !m_checking)
        return m_offline;
    return true;
}

bool ZarnRegistrationFlowController::step1Ready() const
{
    return V::isUsernameStep1Ready(m_confirmation, blocked(), m_password, m_username, m_terms);
}

void ZarnRegistrationFlowController::submitStep1()
{
    if (m_busy)
        return;
    // A name found available while typing is checked again, as it may have been taken since. The
    // new generation also cancels a check still waiting in its typing pause, and a second press
    // during this check replaces the first.
    const int g = ++m_generation;
    // From now on empty fields count as errors and invalid ones are shown without having been
    // left.
    m_submitted = true;
    m_checking = true;
    m_offline = false;
    Q_EMIT changed();
    [](QPointer<Self> self, QString name, int gen) -> QCoro::Task<void> {
        auto bounded = self->boundedCheck(name);
        const std::optional<CheckOutcome> outcome = co_await std::move(bounded);
        if (!self || self->m_generation != gen)
            co_return;
        self->applyCheck(outcome, text("Yetkili hesap sunucusuna ulaşılamadı; çevrimdışı yeni hesap açılamaz."));
        // Taken and unreachable both end here with the server's text if there is one. The fallback
        // depends on offline, so a lost connection is not reported as a taken name.
        if (!self->m_available) {
            const QString fallback = self->m_offline
                ? text("Yetkili hesap sunucusuna ulaşılamadı; çevrimdışı yeni hesap açılamaz.")
                : text("Bu kullanıcı adı zaten alınmış (büyük/küçük harf farkı gözetmeksizin benzersizdir).");
            self->setMessage(self->m_checkError.value_or(fallback), true);
            co_return;
        }
        const bool isBlocked = self->m_taken || !self->m_available;
        // The password, repetition and terms are read now and not when the button was pressed:
        // editing them during the check does not start a new generation, while editing the name
        // does and has ended this coroutine above.
        if (!V::isUsernameStep1Ready(self->m_confirmation, isBlocked, self->m_password, self->m_username, self->m_terms)) {
            // Only missing terms need a message of their own; faults in the fields are already
            // visible through their states after the submission.
            if (!self->m_terms)
                self->setMessage(ZarnLocale::instance().t(QStringLiteral("terms_required_error")), true);
            co_return;
        }
        // Set only once the registration itself begins. During the name check m_checking is the
        // sign of activity, and the user can still edit or go back.
        self->m_busy = true;
        Q_EMIT self->changed();
        std::optional<ZarnUsernameSubmission> submission;
        try {
            auto submit = self->m_onboarding.submitUsernameRegistration(self->m_confirmation, self->m_password,
                                                                        self->m_username, self->m_terms);
            submission = co_await std::move(submit);
        } catch (...) {
            // An empty optional stands for an exception, which keeps it apart from a refusal that
            // brings its own text.
            submission.reset();
        }
        if (!self)
            co_return;
        // Cleared before setMessage, whose signal makes listeners read the state again; they would
        // otherwise find the wizard still busy with no later signal to correct it.
        self->m_busy = false;
        if (!submission)
            self->setMessage(text("Kayıt sırasında bağlantı veya depolama hatası oluştu. Lütfen tekrar deneyin."), true);
        else if (submission->ok)
            self->setMessage(text("Kullanıcı adı doğrulandı. 24 kelimelik kurtarma ifadenizi güvenle yedekleyin."), false);
        else
            self->setMessage(submission->error.value_or(QString()), true);
    }(QPointer<Self>(this), m_username, g);
}

// --- recovery phrase ---

QStringList ZarnRegistrationFlowController::words() const { return m_onboarding.generatedWords().value_or(QStringList()); }

void ZarnRegistrationFlowController::copyPhrase()
{
    // Outside the time when a phrase exists the list is empty, and the clipboard and message are
    // left alone.
    const QStringList list = words();
    if (list.isEmpty())
        return;
    ZarnSensitiveClipboardService::shared().copy(list.join(QLatin1Char(' ')));
    setMessage(text("24 kurtarma kelimesi kopyalandı. Pano 30 saniye sonra otomatik olarak temizlenecektir."), false);
}

void ZarnRegistrationFlowController::savedPhrase()
{
    if (m_busy)
        return;
    try {
        // Throws when there is no phrase; the handler then shows the reason and no answer slots
        // are prepared.
        m_onboarding.proceedToMnemonicConfirmation();
    } catch (const ZarnOnboardingStateError &e) {
        setMessage(e.message(), true);
        return;
    }
    // Creates an empty answer for each position asked for, but keeps what is already typed, so
    // coming here a second time does not lose it.
    for (int p : confirmPositions())
        if (!m_wordAnswers.contains(p))
            m_wordAnswers.insert(p, QString());
    setMessage(QString(), false);
}

void ZarnRegistrationFlowController::setWordAnswer(int position, const QString &text)
{
    // Stores the word without a signal, as do the setters of the two codes: nothing derived here
    // depends on them before a button is pressed.
    m_wordAnswers[position] = text;
}

void ZarnRegistrationFlowController::confirmWords()
{
    if (m_busy)
        return;
    // Only the positions asked for now are handed over, so answers left in the map for other
    // positions have no influence. A missing answer goes in as an empty string.
    QMap<int, QString> answers;
    for (int p : confirmPositions())
        answers.insert(p, m_wordAnswers.value(p));
    ZarnMnemonicConfirmation result;
    try {
        result = m_onboarding.confirmMnemonicAndProceedToAuthenticator(answers);
    } catch (...) {
        // No healthy random source for the authenticator secret: nothing changed.
        setMessage(text("Kayıt sırasında bağlantı veya depolama hatası oluştu. Lütfen tekrar deneyin."), true);
        return;
    }
    if (result.ok) {
        // The authenticator step begins with an empty code field instead of one typed earlier.
        wipe(m_totpCode);
        setMessage(text("Kurtarma kelimeleri doğrulandı. Şimdi kimlik doğrulama uygulaması (TOTP) kurulumunu tamamlayın."), false);
    } else {
        setMessage(result.error.value_or(QString()), true);
    }
}

// --- authenticator ---

void ZarnRegistrationFlowController::copySetupKey()
{
    // An empty key means there is no setup to copy from, and the clipboard keeps its present
    // content.
    const QString key = setupKey();
    if (key.isEmpty())
        return;
    // The setup key opens the second factor as much as the phrase opens the wallet:
    // it leaves the clipboard on the same 30 s.
    ZarnSensitiveClipboardService::shared().copy(key);
    setMessage(text("Kurulum anahtarı kopyalandı."), false);
}

void ZarnRegistrationFlowController::setTotpCode(const QString &text) { m_totpCode = text; }

void ZarnRegistrationFlowController::verifyAuthenticatorAndFinish()
{
    if (m_busy)
        return;
    // Must be set before the coroutine starts, since that runs immediately and clears the flag
    // itself when it ends.
    m_busy = true;
    Q_EMIT changed();
    [](QPointer<Self> self, QString code) -> QCoro::Task<void> {
        std::optional<ZarnRegistrationFinalization> result;
        try {
            auto finish = self->m_onboarding.verifyAuthenticatorAndFinalizeRegistration(code);
            result = co_await std::move(finish);
        } catch (...) {
            result.reset();
        }
        // The registration may finish after the wizard is gone; its result is then dropped here
        // and only the onboarding controller knows of it.
        if (!self)
            co_return;
        self->m_busy = false;
        if (!result) {
            self->setMessage(text("Authenticator doğrulaması sırasında bağlantı veya depolama hatası oluştu. Lütfen tekrar "
                                  "deneyin."),
                             true);
        } else if (!result->ok || !result->account) {
            // A success without an account is handled as a failure, because enterZarn() has
            // nothing to hand over without one.
            self->setMessage(result->error.value_or(text("Authenticator doğrulaması tamamlanamadı.")), true);
        } else {
            // The code is wiped only after success; after a refusal it stays in place to be
            // corrected.
            wipe(self->m_totpCode);
            self->m_created = result->account;
            self->setMessage(QString(), false);
        }
    }(QPointer<Self>(this), m_totpCode);
}

// --- success ---

void ZarnRegistrationFlowController::setBiometricSwitch(bool on)
{
    m_biometricSwitch = on;
    Q_EMIT changed();
}

void ZarnRegistrationFlowController::enterZarn()
{
    // Does nothing until a finished registration has set m_created, so pressing too early cannot
    // complete the wizard.
    if (!m_created || !m_onComplete)
        return;
    m_onComplete(*m_created, m_biometricSwitch);
}

// --- e-mail and telephone ---

void ZarnRegistrationFlowController::setEmailCode(const QString &code) { m_emailCode = code; }

void ZarnRegistrationFlowController::verifyEmail()
{
    if (m_busy)
        return;
    m_busy = true;
    Q_EMIT changed();
    [](QPointer<Self> self, QString code) -> QCoro::Task<void> {
        std::optional<ZarnProviderVerifyResult> result;
        try {
            // The code was copied when the button was pressed, so typing on during the request
            // does not change what is checked.
            auto check = self->m_onboarding.verifyEmailCode(code);
            result = co_await std::move(check);
        } catch (...) {
            result.reset();
        }
        if (!self)
            co_return;
        self->m_busy = false;
        if (!result)
            self->setMessage(text("Kayıt sırasında bağlantı veya depolama hatası oluştu. Lütfen tekrar deneyin."), true);
        else
            self->setMessage(result->message, !result->verified);
    }(QPointer<Self>(this), m_emailCode);
}

void ZarnRegistrationFlowController::resendEmail()
{
    [](QPointer<Self> self) -> QCoro::Task<void> {
        std::optional<ZarnProviderDispatchResult> result;
        try {
            // This action does not set m_busy. Repeated presses are held back further down: the
            // provider refuses a second dispatch while one is running, and after an accepted one
            // the onboarding controller enforces its cooldown.
            auto send = self->m_onboarding.sendEmailCode();
            result = co_await std::move(send);
        } catch (...) {
            result.reset();
        }
        if (!self)
            co_return;
        if (!result)
            self->setMessage(text("Kayıt sırasında bağlantı veya depolama hatası oluştu. Lütfen tekrar deneyin."), true);
        else
            self->setMessage(result->message, !result->success);
    }(QPointer<Self>(this));
}

void ZarnRegistrationFlowController::changeEmail()
{
    if (m_busy)
        return;
    m_onboarding.returnToCredentials();
    // Besides removing the old message this emits changed(), which is what makes the view pick up
    // the new step.
    setMessage(QString(), false);
}

void ZarnRegistrationFlowController::continueFromPhone()
{
    if (m_busy)
        return;
    // Only the credentials path makes the phrase and the secret a registration needs.
    m_onboarding.returnToCredentials();
    setMessage(QString(), false);
}

} // namespace zarn
