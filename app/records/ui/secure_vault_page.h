#pragma once

#include "records/secure_vault_page_controller.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zarn {

class ZarnBottomSheet;

// The custody vault screen: total, the six coins in vault and wallet, the ten newest
// vault operations and the protection rules; deposits and withdrawals in sheets.
class ZarnSecureVaultPage : public QWidget {
    Q_OBJECT
public:
    explicit ZarnSecureVaultPage(ZarnSecureVaultInputs inputs, ZarnSecureVaultServices services = {}, QWidget *parent = nullptr);
    ~ZarnSecureVaultPage() override;

    ZarnSecureVaultPageState *state() const { return m_state; }
    static constexpr int kHistoryShown = 10;

    QCoro::Task<void> openDepositSheet();
    QCoro::Task<void> openWithdrawSheet();
    // The open sheet's dialog, if any.
    QDialog *openSheet() const;

private:
    void render();
    void showNotice(const QString &text);

    ZarnSecureVaultPageState *m_state;
    QLabel *m_total = nullptr;
    QLabel *m_dot = nullptr;
    QLabel *m_mode = nullptr;
    QWidget *m_eye = nullptr;
    QVBoxLayout *m_coinRows = nullptr;
    QVBoxLayout *m_historyRows = nullptr;
    QPointer<QWidget> m_sheetContent;
};

} // namespace zarn
