#pragma once

#include "markets/coin_detail_trading_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QHBoxLayout;

namespace zarn {

class ZarnAppBar;
class ZarnBottomSheet;
class ZarnCandlestickChart;

// One trading pair: selector, figures, timeframes, indicator switches, the candle
// chart, and the buy and sell buttons that open the trade sheet.
class ZarnCoinDetailTradingPage : public QWidget {
    Q_OBJECT
public:
    explicit ZarnCoinDetailTradingPage(ZarnCoinDetailTradingController::Options options, QWidget *parent = nullptr);
    ~ZarnCoinDetailTradingPage() override;

    ZarnCoinDetailTradingController &controller() { return *m_controller; }
    ZarnCandlestickChart *chart() const { return m_chart; }
    // Opens the trade sheet without waiting for it; the open sheet, if any.
    void openTradeSheet(ZarnTradeSide side);
    ZarnBottomSheet *tradeSheet() const { return m_sheet; }
    // Notices the page showed, newest last (the transient notice shows the newest).
    const QStringList &notices() const { return m_notices; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void refresh();
    void notify(const QString &message);
    void refreshSheet();
    QCoro::Task<void> pressConfirm();

    ZarnCoinDetailTradingController *m_controller;
    ZarnCandlestickChart *m_chart = nullptr;
    ZarnAppBar *m_appBar = nullptr;
    QComboBox *m_pairs = nullptr;
    QToolButton *m_favorite = nullptr;
    QToolButton *m_refresh = nullptr;
    QLabel *m_title = nullptr, *m_price = nullptr, *m_change = nullptr;
    QLabel *m_high = nullptr, *m_low = nullptr, *m_volume = nullptr, *m_commission = nullptr;
    QPushButton *m_buy = nullptr, *m_sell = nullptr;
    std::map<QString, QPushButton *> m_timeframeChips;
    std::map<QString, QPushButton *> m_indicatorChips;
    QWidget *m_indicatorRow = nullptr;

    // The trade sheet of the current opening.
    QPointer<ZarnBottomSheet> m_sheet;
    ZarnTradeSide m_side = ZarnTradeSide::buy;
    double m_sheetPrice = 0;
    QPointer<QLineEdit> m_amount;
    QPointer<QLabel> m_estimate, m_fee;
    QStringList m_notices;
    std::vector<QCoro::Task<void>> m_presses;
};

} // namespace zarn
