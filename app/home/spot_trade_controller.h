#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <memory>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnHomeState;

// Demo spot trades of ZARN against USDT in the home's balance map: market orders
// fill at once at the fixed price, limit orders only join the pending lines. Synced
// orders live at the relay; cancelling one asks the relay and pulls its answer.
class ZarnSpotTradeController final : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // What the panel shows before an order: the plain percentage, not whole units.
    struct Preview {
        double total = 0;
        double fee = 0;
        double net = 0;
    };
    // One line of the fixed sample book (not real data).
    struct BookRow {
        const char *side;
        const char *price;
        const char *quantity;
    };

    explicit ZarnSpotTradeController(ZarnHomeState &home, QObject *parent = nullptr);
    ~ZarnSpotTradeController() override;

    bool limitMode() const { return m_limitMode; }
    void setLimitMode(bool on);
    QString limitPrice() const { return m_limitPrice; }
    void setLimitPrice(const QString &t);
    QString amount() const { return m_amount; }
    void setAmount(const QString &t);

    Preview preview() const;
    static const std::array<BookRow, 6> &sampleOrderBook();

    // Every outcome is a notice; a gross of zero units ends silently.
    QCoro::Task<void> trade(bool buy);

    // A member of a synced order as the panel writes it ("null" when missing).
    static QString orderField(const Json &order, const char *key);
    // "<side> <quantity> <base> @ $<price>".
    static QString orderTitle(const Json &order);
    // The "Emirlerde Kilitli Bakiye" line; empty when nothing is locked.
    QString lockedBalancesSummary() const;
    // Confirm, ask the relay, then pull once; the relay owns the locked amounts.
    QCoro::Task<void> cancelSyncedOpenOrder(Json order);
    // A local pending line goes; the other devices hear of it through a push.
    void removeLocalOrderLine(int index);

Q_SIGNALS:
    void changed();

private:
    ZarnHomeState &m_home;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_limitMode = false;
    QString m_limitPrice = QStringLiteral("1.00");
    QString m_amount;
};

// The one spot form of a home; it lives as long as the home's state.
ZarnSpotTradeController &spotTradeControllerFor(ZarnHomeState &home);

} // namespace zarn
