#pragma once

#include "records/secure_vault_page_controller.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

namespace zarn {

class ZarnKitButton;

// The content of the vault withdrawal sheet: coin, recipient, amount, the risk box,
// the dual-approval steps when the rule asks for them, and the confirm button.
class ZarnVaultWithdrawSheet : public QWidget {
    Q_OBJECT
public:
    explicit ZarnVaultWithdrawSheet(ZarnSecureVaultPageState *page, QWidget *parent = nullptr);

    ZarnVaultWithdrawSheetState *state() const { return m_state; }

Q_SIGNALS:
    // A completed withdrawal: the page closes the sheet.
    void done();

private:
    void render();

    ZarnSecureVaultPageState *m_page;
    ZarnVaultWithdrawSheetState *m_state;
    QComboBox *m_coin = nullptr;
    QLabel *m_available = nullptr;
    QLineEdit *m_recipient = nullptr;
    QLabel *m_amountLabel = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_risk = nullptr;
    QLabel *m_level = nullptr;
    QWidget *m_riskBox = nullptr;
    QLabel *m_notice = nullptr;
    QWidget *m_dual = nullptr;
    ZarnKitButton *m_biometric = nullptr;
    ZarnKitButton *m_sms = nullptr;
    QLineEdit *m_code = nullptr;
};

} // namespace zarn
