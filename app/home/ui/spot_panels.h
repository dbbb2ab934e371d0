#pragma once

#include <QPointer>
#include <QValidator>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zarn {

class ZarnHomeState;
class ZarnSegmentedTabs;
class ZarnSpotTradeController;

// Lets only digits, comma and point into an amount field; anything else is refused
// as typed or pasted, so the field never holds a letter.
class ZarnDecimalCharsValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

// The professional panels under the market list: the ZARN/USDT spot form with its
// preview, the sample order book, the open orders with their cancel buttons and the
// commission panel. The form is built once so typing keeps its focus; the preview
// and the open orders follow every change.
class ZarnSpotPanels final : public QWidget {
    Q_OBJECT
public:
    ZarnSpotPanels(ZarnHomeState &home, ZarnSpotTradeController &spot, QWidget *parent = nullptr);

    void refresh();

private:
    QWidget *buildSpotPanel();
    QWidget *buildOrderBook();
    QWidget *buildOpenOrders();
    QWidget *buildCommission();

    ZarnHomeState &m_home;
    ZarnSpotTradeController &m_spot;
    QVBoxLayout *m_layout = nullptr;
    ZarnSegmentedTabs *m_mode = nullptr;
    QWidget *m_limitRow = nullptr;
    QLineEdit *m_limitPrice = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_fee = nullptr;
    QLabel *m_net = nullptr;
    QPointer<QWidget> m_openOrders;
};

} // namespace zarn
