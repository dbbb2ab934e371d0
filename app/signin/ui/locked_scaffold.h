#pragma once

#include "signin/vault_gate_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace zarn {

class PasswordEntry;
class ZarnKitButton;

// The locked view of the vault gate: app bar, the error box and the current screen
// (welcome, registration, sign-in, forgotten password, recovery). It follows the
// controller: a new screen is built afresh, otherwise only its state is refreshed
// so focus and typing survive.
class ZarnLockedScaffold final : public QWidget {
    Q_OBJECT
public:
    using RegisterScreen = std::function<QWidget *()>;

    ZarnLockedScaffold(VaultGateController *controller, RegisterScreen makeRegister, QWidget *parent = nullptr);

    void refresh();
    // A language change: the current screen is built again in the new language.
    void rebuildScreen()
    {
        m_builtKey.clear();
        refresh();
    }
    QWidget *screenWidget() const { return m_screenWidget; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildScreen();
    // The first field of the shown screen takes the focus; a screen without fields
    // leaves it on the scaffold (Escape and Tab start from there).
    void focusScreen();
    QWidget *buildLogin();
    QWidget *buildForgot();
    QWidget *buildRecover();
    void syncFields();
    void handleEscape();
    void run(QCoro::Task<void> task);

    QPointer<VaultGateController> m_controller;
    RegisterScreen m_makeRegister;
    QVBoxLayout *m_content = nullptr;
    QLabel *m_errorBox = nullptr;
    QWidget *m_screenWidget = nullptr;
    QString m_builtKey;

    // Controls whose state follows the controller (absent on other screens).
    QPointer<QLineEdit> m_username, m_email;
    QPointer<QPlainTextEdit> m_mnemonic;
    QPointer<PasswordEntry> m_password, m_confirm;
    QPointer<QLabel> m_loginError, m_throttleLine;
    QPointer<ZarnKitButton> m_submit, m_recoverSubmit;
    QPointer<QPushButton> m_fingerprint, m_forgot, m_register, m_recoverLink, m_recoverBack;
};

} // namespace zarn
