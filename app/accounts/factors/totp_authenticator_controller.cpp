/*
 * Drives enrollment, code checking, recovery and switching off of an authenticator for one
 * account, leaving the work to the engine. Enrollment puts a bundle in m_bundle, a verified code
 * turns it into the enrolled state, and recovery replaces it and waits for a code again. These
 * three share one busy flag through runExclusive. Switching off takes two calls:
 * disableAuthenticator asks the engine, and applyDisabled then updates the page state.
 */
#include "accounts/factors/totp_authenticator_controller.h"

#include "accounts/session/exclusive_action.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/platform.h"

#include <QPointer>

namespace zarn {

ZarnTotpAuthenticatorController::ZarnTotpAuthenticatorController(QString accountId, QString label,
                                                                 std::shared_ptr<ZarnTotpAuthenticatorEngine> engine,
                                                                 QObject *parent)
    : QObject(parent), m_accountId(std::move(accountId)), m_label(std::move(label)),
      m_engine(engine ? std::move(engine) : std::make_shared<ZarnTotpAuthenticatorEngine>())
{
}

void ZarnTotpAuthenticatorController::setCodeText(const QString &text)
{
    if (text == m_code)
        return;
    m_code = text;
    Q_EMIT changed();
}

void ZarnTotpAuthenticatorController::setPhraseText(const QString &text)
{
    if (text == m_phrase)
        return;
    m_phrase = text;
    Q_EMIT changed();
}

void ZarnTotpAuthenticatorController::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<void> ZarnTotpAuthenticatorController::loadStatus()
{
    // The page may close during the await, so no member is touched until this pointer is tested.
    // An engine error is not caught here and reaches whoever awaits the task.
    QPointer<ZarnTotpAuthenticatorController> self(this);
    const auto engine = m_engine;
    const bool enrolled = co_await engine->isEnrolledAndConfirmed(m_accountId);
    if (!self)
        co_return;
    m_enrolled = enrolled;
    Q_EMIT changed();
}

QCoro::Task<void> ZarnTotpAuthenticatorController::startEnrollment()
{
    return runExclusive(
        this, m_busy, &ZarnTotpAuthenticatorController::setBusy,
        [this, engine = m_engine] { return engine->startEnrollment(m_accountId, m_label); },
        [this](ZarnTotpEnrollmentBundle bundle) {
            m_bundle = std::move(bundle);
            // An earlier verdict belongs to the previous bundle and would mislead beside the new
            // one.
            m_verifyResult.reset();
        });
}

QCoro::Task<void> ZarnTotpAuthenticatorController::verifyCode()
{
    return runExclusive(
        this, m_busy, &ZarnTotpAuthenticatorController::setBusy,
        [this, engine = m_engine] { return engine->verifyCode(m_accountId, m_code, true); },
        [this](ZarnTotpVerifyResult answer) {
            // After a wrong code the bundle and the typed text stay, so the user can try again
            // without enrolling anew.
            if (answer.ok) {
                m_enrolled = true;
                m_bundle.reset();
                m_code.clear();
            }
            m_verifyResult = std::move(answer);
        });
}

QCoro::Task<void> ZarnTotpAuthenticatorController::recoverLostAuthenticator()
{
    return runExclusive(
        this, m_busy, &ZarnTotpAuthenticatorController::setBusy,
        [this, engine = m_engine] { return engine->recoverLostAuthenticator(m_accountId, m_label, m_phrase); },
        [this](ZarnTotpRecoveryResult answer) {
            if (answer.ok && answer.enrollment) {
                // The new secret is not confirmed yet; verifyCode sets the flag again once a code
                // from it is accepted.
                m_enrolled = false;
                // Copied and not moved, because the whole answer, enrollment included, is stored
                // below.
                m_bundle = answer.enrollment;
                m_phrase.clear();
            }
            m_recoveryResult = std::move(answer);
        });
}

// Changes no member and does not use the busy flag. Engine and account are copied to locals first,
// so nothing after the await depends on this object.
QCoro::Task<ZarnTotpVerifyResult> ZarnTotpAuthenticatorController::disableAuthenticator(QString code)
{
    const auto engine = m_engine;
    const QString account = m_accountId;
    co_return co_await engine->disableAuthenticator(account, code);
}

void ZarnTotpAuthenticatorController::applyDisabled()
{
    m_enrolled = false;
    m_bundle.reset();
    // The engine's answer went to the caller of disableAuthenticator, so a successful result is
    // built here for the page to show.
    m_verifyResult = ZarnTotpVerifyResult{true, ZarnTotpVerifyStatus::verified, std::nullopt,
                                          ZarnTotpAuthenticatorEngine::kDisabledMessage};
    Q_EMIT changed();
}

QString ZarnTotpAuthenticatorController::copySecret() const
{
    // The secret can be copied only while a bundle is held; after a verified code or applyDisabled
    // the clipboard is left alone and the text returned is empty.
    if (!m_bundle)
        return {};
    Platform::clipboard().setText(m_bundle->secretBase32);
    return zarnTr(QString::fromUtf8("Kurulum anahtarı kopyalandı."));
}

} // namespace zarn
