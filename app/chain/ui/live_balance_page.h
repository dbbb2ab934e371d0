#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace zarn {

class LiveBalanceController;
class LiveUsdtController;
class ZarnGlowButton;

// Native-coin balance of a public address (read only).
class LiveBalancePage : public QWidget {
    Q_OBJECT
public:
    explicit LiveBalancePage(QWidget *parent = nullptr);
    LiveBalanceController *controller() const { return m_controller; }

private:
    void render();

    LiveBalanceController *m_controller;
    QComboBox *m_network = nullptr;
    QLineEdit *m_address = nullptr;
    ZarnGlowButton *m_query = nullptr;
    ZarnGlowButton *m_querying = nullptr;
    QLabel *m_result = nullptr;
};

// USDT balance of a public address on Ethereum, BNB Chain or Solana (read only).
class LiveUsdtPage : public QWidget {
    Q_OBJECT
public:
    explicit LiveUsdtPage(QWidget *parent = nullptr);
    LiveUsdtController *controller() const { return m_controller; }

private:
    void render();

    LiveUsdtController *m_controller;
    QComboBox *m_network = nullptr;
    QLineEdit *m_address = nullptr;
    ZarnGlowButton *m_query = nullptr;
    ZarnGlowButton *m_querying = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_resultHeading = nullptr;
    QLabel *m_result = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace zarn
