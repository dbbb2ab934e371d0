#pragma once

#include "accounts/factors/secure_verification_controller.h"

#include <QHash>
#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zarn {

class ZarnKitButton;

// The account's device key and key protection, which factors count as independent,
// a transaction-bound approval of a fixed demonstration transfer, and device-authority
// recovery with the account's 24 words.
class ZarnSecureVerificationPage : public QWidget {
    Q_OBJECT
public:
    explicit ZarnSecureVerificationPage(QString accountId, QWidget *parent = nullptr,
                                        std::shared_ptr<ZarnSecureVerificationClient> client = {});

    ZarnSecureVerificationController *controller() const { return m_controller; }

private:
    using Choice = ZarnSecureVerificationController::SecondFactorChoice;
    void refresh();

    ZarnSecureVerificationController *m_controller;
    QLabel *m_deviceKey = nullptr;
    QHash<int, QPushButton *> m_chips;
    ZarnKitButton *m_approveButton = nullptr;
    QFrame *m_approvalBox = nullptr;
    QLabel *m_approvalTitle = nullptr;
    QLabel *m_approvalClass = nullptr;
    QLabel *m_approvalDigest = nullptr;
    QLabel *m_approvalProof = nullptr;
    QPlainTextEdit *m_phraseField = nullptr;
    ZarnKitButton *m_recoveryButton = nullptr;
    QLabel *m_recoveryResult = nullptr;
};

} // namespace zarn
