#pragma once

#include "mining/mining_qr_connect_controller.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace zarn {

class ZarnGlassButton;
class ZarnQrCodeView;

// Shows the wallet address as a QR code for a mining manager and verifies the
// manager's pairing request; it sends, signs and stores nothing.
class ZarnMiningQrConnectPage : public QWidget {
    Q_OBJECT
public:
    // `confirmedRewards`: participation rewards the chain confirmed (none: the opener does
    // not know them, and the page says where they are shown). Never the wallet balance.
    ZarnMiningQrConnectPage(QString walletAddress, std::optional<double> confirmedRewards, double pendingRewards,
                            ZarnMiningQrConnectController::Notify notify = {}, QWidget *parent = nullptr);

    ZarnMiningQrConnectController *controller() const { return m_controller; }

private:
    void render();

    ZarnMiningQrConnectController *m_controller;
    QLineEdit *m_qrInput = nullptr;
    QLineEdit *m_manualInput = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_parsed = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace zarn
