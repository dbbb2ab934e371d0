/*
 * Declares the account page for an authenticator and the digit filter for its code fields. The
 * page keeps its labels, fields and buttons as plain pointers that are null until assigned, next
 * to the controller. The dialog for turning the authenticator off is held through a guarded
 * pointer and can be opened from outside.
 */
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>


class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace zarn {

class ZarnGlowButton;
class ZarnKitButton;
class ZarnQrCodeView;
class ZarnTotpAuthenticatorController;
class ZarnTotpAuthenticatorEngine;

// The input filter of every six-digit code field: digits only, at most six, caret at the end.
class ZarnTotpSixDigitInputFormatter {
public:
    static QString sanitize(const QString &text);
    static void attach(QLineEdit *field);
};

// Set up, check, turn off and replace the account's authenticator.
class ZarnTotpAuthenticatorPage : public QWidget {
    Q_OBJECT
public:
    ZarnTotpAuthenticatorPage(QString accountId, QString label, QWidget *parent = nullptr,
                              std::shared_ptr<ZarnTotpAuthenticatorEngine> engine = {});

    ZarnTotpAuthenticatorController *controller() const { return m_controller; }
    QDialog *disableDialog() const { return m_disableDialog; }
    void openDisableDialog();

private:
    void refresh();
    void rebuildStartButton();

    // Has no default value, unlike the widget pointers below, so a constructor must set it before
    // controller() is called.
    ZarnTotpAuthenticatorController *m_controller;
    QLabel *m_chip = nullptr;
    QVBoxLayout *m_statusButtons = nullptr;
    ZarnKitButton *m_startButton = nullptr;
    ZarnKitButton *m_disableButton = nullptr;
    QWidget *m_qrCard = nullptr;
    ZarnQrCodeView *m_qr = nullptr;
    QLabel *m_secret = nullptr;
    QLabel *m_copyNotice = nullptr;
    QLineEdit *m_codeField = nullptr;
    ZarnKitButton *m_verifyButton = nullptr;
    QLabel *m_verifyResult = nullptr;
    QPlainTextEdit *m_phraseField = nullptr;
    ZarnKitButton *m_recoveryButton = nullptr;
    QLabel *m_recoveryResult = nullptr;
    // QPointer turns null by itself when the dialog is destroyed, so disableDialog() gives null
    // rather than a dangling pointer.
    QPointer<QDialog> m_disableDialog;
};

} // namespace zarn
