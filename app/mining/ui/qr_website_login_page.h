#pragma once

#include "mining/qr_website_login_controller.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace zarn {

class ZarnCrossDeviceAccountClient;
class ZarnKitButton;

// Lets the website sign in to this account: by a pasted, typed or image-file QR that
// the user approves in a dialog, or by the six-digit code; lists the website sessions
// approved here with a close button each.
class ZarnQrWebsiteLoginPage : public QWidget {
    Q_OBJECT
public:
    ZarnQrWebsiteLoginPage(QString accountId, QString username, ZarnCrossDeviceAccountClient *syncClient = nullptr,
                           QWidget *parent = nullptr);
    ~ZarnQrWebsiteLoginPage() override;

    ZarnQrWebsiteLoginController *controller() const { return m_controller; }
    QDialog *qrDialog() const { return m_qrDialog; }
    QDialog *codeDialog() const { return m_codeDialog; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void refresh();
    void rebuildSessions();
    void openTrustApprovals();
    void shutDown();
    QCoro::Task<bool> askQr(ZarnQrWebsiteLoginController::QrPrompt prompt);
    QCoro::Task<bool> askCode(ZarnQrWebsiteLoginController::CodePrompt prompt);

    ZarnQrWebsiteLoginController *m_controller;
    QWidget *m_content = nullptr;
    QLineEdit *m_qrField = nullptr;
    ZarnKitButton *m_pasteButton = nullptr;
    ZarnKitButton *m_verifyButton = nullptr;
    ZarnKitButton *m_imageButton = nullptr;
    QLabel *m_banner = nullptr;
    QLabel *m_code = nullptr;
    QLabel *m_countdown = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_sessionsHeading = nullptr;
    QVBoxLayout *m_sessionsLayout = nullptr;
    QPointer<QDialog> m_qrDialog;
    QPointer<QDialog> m_codeDialog;
    bool m_shutDown = false;
};

} // namespace zarn
