#pragma once

#include "accounts/factors/totp_authenticator_engine.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// State and actions of the authenticator page: status, enrolment with its QR bundle,
// code check, disabling (with a code) and recovery with the account's own 24 words.
// Every action that talks to the engine is ignored while another runs, and results
// that arrive after the controller is gone are dropped.
class ZarnTotpAuthenticatorController : public QObject {
    Q_OBJECT
public:
    ZarnTotpAuthenticatorController(QString accountId, QString label,
                                    std::shared_ptr<ZarnTotpAuthenticatorEngine> engine = {}, QObject *parent = nullptr);

    QString accountId() const { return m_accountId; }
    QString label() const { return m_label; }
    bool enrolled() const { return m_enrolled; }
    bool busy() const { return m_busy; }
    const std::optional<ZarnTotpEnrollmentBundle> &bundle() const { return m_bundle; }
    const std::optional<ZarnTotpVerifyResult> &verifyResult() const { return m_verifyResult; }
    const std::optional<ZarnTotpRecoveryResult> &recoveryResult() const { return m_recoveryResult; }
    QString codeText() const { return m_code; }
    QString phraseText() const { return m_phrase; }
    std::shared_ptr<ZarnTotpAuthenticatorEngine> engine() const { return m_engine; }

    void setCodeText(const QString &text);
    void setPhraseText(const QString &text);

    QCoro::Task<void> loadStatus();
    QCoro::Task<void> startEnrollment();
    QCoro::Task<void> verifyCode();
    QCoro::Task<void> recoverLostAuthenticator();
    // The disable dialog's call; the dialog decides what to do with the answer.
    QCoro::Task<ZarnTotpVerifyResult> disableAuthenticator(QString code);
    // After the disable dialog closed with success.
    void applyDisabled();
    bool canOpenDisableDialog() const { return !m_busy && m_enrolled; }
    // Copies the shown setup key; returns the notice to show ("" without a bundle).
    QString copySecret() const;

Q_SIGNALS:
    void changed();

private:
    void setBusy(bool busy);

    QString m_accountId;
    QString m_label;
    std::shared_ptr<ZarnTotpAuthenticatorEngine> m_engine;
    bool m_enrolled = false;
    bool m_busy = false;
    std::optional<ZarnTotpEnrollmentBundle> m_bundle;
    std::optional<ZarnTotpVerifyResult> m_verifyResult;
    std::optional<ZarnTotpRecoveryResult> m_recoveryResult;
    QString m_code;
    QString m_phrase;
};

} // namespace zarn
