#pragma once

#include "accounts/factors/secure_verification_client.h"
#include "wallet/keys/secret_hygiene.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// State and actions of the secure verification page: the device key, a demonstration
// approval with a chosen simulated second factor, and device-authority recovery.
class ZarnSecureVerificationController : public QObject {
    Q_OBJECT
public:
    enum class SecondFactorChoice { noneSinglePhone, hardwareKey, secondaryDevice, multisig };

    ZarnSecureVerificationController(QString accountId, std::shared_ptr<ZarnSecureVerificationClient> client = {},
                                     QObject *parent = nullptr);

    // The fixed transfer the page approves; it moves no funds.
    static ZarnTxApprovalPayload demonstrationPayload();
    static std::shared_ptr<const ZarnIndependentSecondFactorAdapter> adapterFor(SecondFactorChoice choice);
    // The key protection this build really uses: the store is sealed by the
    // user-bound AES-256-GCM protector on every platform the product builds for.
    static ZarnHardwareSecurityAssessment platformAssessment();
    // At most 20 characters whole, else the first 10, "…" and the last 10.
    static QString shortHex(const QString &text);

    QString accountId() const { return m_accountId; }
    const ZarnHardwareSecurityAssessment &assessment() const { return m_assessment; }
    QString deviceKey() const { return m_deviceKey; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    SecondFactorChoice choice() const { return m_choice; }
    const std::optional<ZarnTxBoundApproval> &approval() const { return m_approval; }
    std::optional<bool> verified() const { return m_verified; }
    const std::optional<ZarnDeviceRecoveryResult> &recoveryResult() const { return m_recoveryResult; }
    QString phraseText() const { return m_phrase; }

    void setPhraseText(const QString &text);
    void selectChoice(SecondFactorChoice choice);

    QCoro::Task<void> loadDeviceKey();
    QCoro::Task<void> runTxBoundApprovalPreview();
    QCoro::Task<void> runDeviceLossRecovery();

Q_SIGNALS:
    void changed();

private:
    void setBusy(bool busy);

    QString m_accountId;
    std::shared_ptr<ZarnSecureVerificationClient> m_client;
    ZarnHardwareSecurityAssessment m_assessment;
    QString m_deviceKey;
    bool m_loading = true;
    bool m_busy = false;
    SecondFactorChoice m_choice = SecondFactorChoice::noneSinglePhone;
    std::optional<ZarnTxBoundApproval> m_approval;
    std::optional<bool> m_verified;
    std::optional<ZarnDeviceRecoveryResult> m_recoveryResult;
    QString m_phrase;
};

} // namespace zarn
