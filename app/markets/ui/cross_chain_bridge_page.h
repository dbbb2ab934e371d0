#pragma once

#include "markets/cross_chain_bridge_controller.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

namespace zarn {

// The bridge demonstration: reserves with their collateral, a quorum mint and a full
// HTLC cycle on an engine of its own, and the last outcome as text.
class ZarnCrossChainBridgePage : public QWidget {
    Q_OBJECT
public:
    explicit ZarnCrossChainBridgePage(QWidget *parent = nullptr);

    ZarnCrossChainBridgeController *controller() const { return m_controller; }

private:
    void render();

    ZarnCrossChainBridgeController *m_controller;
    QLabel *m_heading = nullptr;
    QLabel *m_usdt = nullptr;
    QLabel *m_btc = nullptr;
    QLabel *m_verdict = nullptr;
    QLabel *m_balance = nullptr;
    QLabel *m_assetLabel = nullptr;
    QComboBox *m_asset = nullptr;
    QLabel *m_amountLabel = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_preimageLabel = nullptr;
    QLineEdit *m_preimage = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace zarn
