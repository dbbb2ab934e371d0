// The e-mail step of the onboarding controller: step order, the failure limit, the
// resend cooldown and the code lifetime around the provider's two requests.
#include "signin/onboarding_controller.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <QRegularExpression>

namespace zarn {
namespace {

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// Builds an answer for a send that is refused before the provider is asked. success is left at its
// default of false, so the caller treats it as an error; wait matters only for the cooldown
// refusal, which passes the seconds still to go.
ZarnProviderDispatchResult dispatchRefusal(bool reached, const char *status, const QString &message, int wait = 0)
{
    ZarnProviderDispatchResult r;
    r.serviceReached = reached;
    r.statusCode = QString::fromLatin1(status);
    r.message = message;
    r.resendWaitSeconds = wait;
    return r;
}

ZarnProviderVerifyResult verifyRefusal(bool reached, const char *status, const QString &message)
{
    ZarnProviderVerifyResult r;
    r.serviceReached = reached;
    r.statusCode = QString::fromLatin1(status);
    r.message = message;
    return r;
}

} // namespace

// Partial seconds are dropped from the elapsed time, so the wait is rounded up: after 29.9 s the
// division gives 29 and 1 is returned, after 30 s the answer is 0. Without a sent code there is
// nothing to wait for.
int ZarnOnboardingController::emailResendRemainingSeconds() const
{
    if (!m_codeSentAt)
        return 0;
    // Elapsed time on the monotonic clock: setting the wall clock back extends nothing.
    const qint64 seconds = (Platform::clock().monotonicMs() - m_codeSentMonotonicMs) / 1000;
    if (seconds >= kResendCooldownSeconds)
        return 0;
    return int(kResendCooldownSeconds - qMax<qint64>(0, seconds));
}

QCoro::Task<ZarnProviderDispatchResult> ZarnOnboardingController::sendEmailCode()
{
    if (m_step != ZarnOnboardingStep::emailVerification)
        co_return dispatchRefusal(false, "INVALID_STEP_ORDER", text("Önce 1. adımı tamamlayın."));
    // A successful send leaves the failure count as it is, so asking for a new code does not buy
    // new attempts.
    if (m_failedEmailAttempts >= kMaxEmailFailures)
        co_return dispatchRefusal(false, "MAX_FAILED_ATTEMPTS_REACHED",
                                  text("Çok fazla başarısız deneme (5/5). İşlem geçici olarak kilitlendi."));
    if (const int wait = emailResendRemainingSeconds(); wait >= 1)
        co_return dispatchRefusal(m_emailProvider->dispatchAccepted(), "RESEND_COOLDOWN_ACTIVE",
                                  text("Yeni kod istemek için ") + QString::number(wait) + text(" saniye bekleyin."), wait);
    auto send = m_emailProvider->sendVerificationCode(m_email, std::chrono::seconds(kCodeLifetimeSeconds));
    ZarnProviderDispatchResult result = co_await std::move(send);
    // Only an accepted send starts the cooldown and the lifetime; after a failed one the user may
    // try again at once.
    if (result.success && result.serviceReached) {
        // The wall-clock time is kept for codeSentAt(), while both limits are measured from the
        // monotonic value. The two must be set together, because m_codeSentAt decides whether the
        // monotonic value counts.
        m_codeSentAt = Platform::clock().nowUtc().toLocalTime();
        m_codeSentMonotonicMs = Platform::clock().monotonicMs();
    }
    co_return result;
}

QCoro::Task<ZarnProviderVerifyResult> ZarnOnboardingController::verifyEmailCode(QString code)
{
    if (m_step != ZarnOnboardingStep::emailVerification)
        co_return verifyRefusal(false, "INVALID_STEP_ORDER", text("Önce 1. adımı tamamlayın."));
    if (m_failedEmailAttempts >= kMaxEmailFailures)
        co_return verifyRefusal(m_emailProvider->dispatchAccepted(), "MAX_FAILED_ATTEMPTS_REACHED",
                                text("Maksimum başarısız deneme sınırına (5) ulaşıldı."));
    const QString typed = code.trimmed();
    static const QRegularExpression sixDigits(QStringLiteral("\\A[0-9]{6}\\z"));
    // A malformed code uses up one of the five attempts although no request is sent for it.
    if (!sixDigits.match(typed).hasMatch()) {
        ++m_failedEmailAttempts;
        co_return verifyRefusal(false, "INVALID_CODE_LENGTH", text("6 haneli doğrulama kodunu eksiksiz girin."));
    }
    if (!m_emailProvider->dispatchAccepted())
        co_return verifyRefusal(false, "REAL_EMAIL_PROVIDER_NOT_CONNECTED",
                                text("Gerçek e-posta sağlayıcısı bağlı değil (REAL_EMAIL_ACCEPTANCE=NOT_PROVEN). Sahte onay "
                                     "üretilmez."));
    // Whole seconds are compared with a strict greater-than: at 300.9 s the division gives 300 and
    // the code still goes to the provider, at 301 s it is refused. An expired code does not raise
    // the failure count.
    if (m_codeSentAt && (Platform::clock().monotonicMs() - m_codeSentMonotonicMs) / 1000 > kCodeLifetimeSeconds)
        co_return verifyRefusal(true, "CODE_EXPIRED", text("Doğrulama kodunun 5 dakikalık süresi doldu."));
    auto check = m_emailProvider->verifyCode(typed, m_email);
    ZarnProviderVerifyResult result = co_await std::move(check);
    if (result.verified && result.serviceReached) {
        // The step moves on before the save, so the stored record already holds emailVerification
        // as done and phoneVerification as the step to resume at.
        m_emailVerified = true;
        m_step = ZarnOnboardingStep::phoneVerification;
        co_await _savePending();
    } else {
        ++m_failedEmailAttempts;
    }
    co_return result;
}

} // namespace zarn
