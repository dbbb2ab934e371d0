#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnHomeState;

// Demo spot trades of ZARN against USDT in the home's balance map: market orders
// fill at once at the fixed price, limit orders only join the pending lines.
class ZarnSpotTradeController final : public QObject {
    Q_OBJECT
public:
    explicit ZarnSpotTradeController(ZarnHomeState &home, QObject *parent = nullptr);
    ~ZarnSpotTradeController() override;

    bool limitMode() const { return m_limitMode; }
    void setLimitMode(bool on) { m_limitMode = on; }
    QString limitPrice() const { return m_limitPrice; }
    void setLimitPrice(const QString &t) { m_limitPrice = t; }
    QString amount() const { return m_amount; }
    void setAmount(const QString &t) { m_amount = t; }

    // Every outcome is a notice; a gross of zero units ends silently.
    QCoro::Task<void> trade(bool buy);

private:
    ZarnHomeState &m_home;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_limitMode = false;
    QString m_limitPrice;
    QString m_amount;
};

} // namespace zarn
