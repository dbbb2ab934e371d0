/*
 * Declares a page widget that works over a single ZarnLiveTransferController, held as a raw
 * pointer and exposed to callers by reference. The forward declarations are enough here because
 * the widgets appear only as pointers, so code that includes this header does not pull in their
 * headers.
 */
#pragma once

#include "chain/node/live_transfer_controller.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zarn {

class ZarnAppBar;
class ZarnGlowButton;

// The signed transfer page: demo identity, transfer form, fee/reward/vesting preview
// and the last signed transaction with its block receipt.
class ZarnLiveTransferPage : public QWidget {
    Q_OBJECT
public:
    // Explicit because both arguments have defaults: without it a bare number would convert
    // silently into a page.
    explicit ZarnLiveTransferPage(double initialDemoBalanceCoins = 250.0, QWidget *parent = nullptr);
    ~ZarnLiveTransferPage() override;

    // Dereferences without a check, so the pointer must be valid for as long as callers use the
    // reference.
    ZarnLiveTransferController &controller() { return *m_controller; }

Q_SIGNALS:
    void notify(const QString &message);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void rebuild();
    QLabel *label(const QString &objectName, QWidget *parent, bool selectable = false);

    // Has no default value, unlike the widget pointers below, so the constructor must set it.
    ZarnLiveTransferController *m_controller;
    ZarnAppBar *m_appBar = nullptr;
    QLabel *m_address = nullptr, *m_publicKey = nullptr;
    QLabel *m_balanceChip = nullptr, *m_nonceChip = nullptr, *m_heightChip = nullptr;
    QLineEdit *m_recipient = nullptr, *m_amount = nullptr, *m_fee = nullptr;
    QCheckBox *m_phase2 = nullptr;
    QLabel *m_phaseSubtitle = nullptr;
    QLabel *m_previewTitle = nullptr, *m_previewFounders = nullptr, *m_previewSecurity = nullptr;
    QLabel *m_previewReward = nullptr, *m_previewVesting = nullptr;
    ZarnGlowButton *m_send = nullptr;
    ZarnGlowButton *m_sendBusy = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_lastCard = nullptr;
    QLabel *m_txId = nullptr, *m_blockHash = nullptr, *m_signature = nullptr, *m_json = nullptr;
};

} // namespace zarn
