/*
 * Declares the two modal dialogs that ask the user for an approval or an authenticator code.
 * Callers await the static ask() of either one, which creates the dialog, shows it and hands back
 * the stored answer once it has closed.
 */
#pragma once

#include "signin/vault_gate_controller.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarn {

class PasswordEntry;
class ZarnKitButton;

// The per-transfer approval ("DEMO işlem onayı"). Opened with open(), never exec(),
// so a lock can close it; the barrier does not dismiss it.
class ZarnApprovalDialog final : public QDialog {
    Q_OBJECT
public:
    ZarnApprovalDialog(ZarnApprovalDialogRequest request, QWidget *parent = nullptr);

    // Hides QDialog::result(), which returns an int; a call through a QDialog pointer still gets
    // that int.
    ZarnApprovalDialogResult result() const { return m_result; }
    // Null when the request came with an active session, as no field is built then.
    PasswordEntry *passwordEntry() const { return m_password; }
    // Shows the dialog and completes when it closes.
    static QCoro::Task<ZarnApprovalDialogResult> ask(ZarnApprovalDialogRequest request, QWidget *parent,
                                                     QPointer<ZarnApprovalDialog> *shown = nullptr);

    static constexpr int kPreferredWidth = 560;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Takes a bool and so does not override QDialog::accept().
    void accept(bool biometric);
    QCoro::Task<void> biometric();
    void fitToWindow();

    QWidget *m_body = nullptr;
    // Kept after construction because biometric() calls the check stored in it.
    ZarnApprovalDialogRequest m_request;
    ZarnApprovalDialogResult m_result;
    PasswordEntry *m_password = nullptr;
    ZarnKitButton *m_biometricButton = nullptr;
    bool m_biometricRunning = false;
};

// The authenticator code asked after a verified password ("post-login-totp-dialog").
class ZarnPostLoginTotpDialog final : public QDialog {
    Q_OBJECT
public:
    ZarnPostLoginTotpDialog(VaultGateController *controller, QString accountId, QString displayName, QWidget *parent = nullptr);

    std::optional<QString> code() const { return m_code; }
    static QCoro::Task<std::optional<QString>> ask(VaultGateController *controller, QString accountId, QString displayName,
                                                   QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<void> submit();
    void setVerifying(bool on);

    // Turns null if the controller is destroyed first; submit() then does nothing.
    QPointer<VaultGateController> m_controller;
    QString m_accountId;
    QLineEdit *m_input = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    bool m_verifying = false;
    // Set just before the dialog is accepted, and empty in every other case.
    std::optional<QString> m_code;
};

} // namespace zarn
