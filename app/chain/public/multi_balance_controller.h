#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// One service call's outcome: at most one of the two is present.
struct BalanceLookupResult {
    std::optional<QString> error;
    std::optional<QString> value;
    bool present() const { return error || value; }
};

// One public address, one network: the native coin and (except Bitcoin) USDT, both
// read at once. State of the multi-balance page.
class MultiBalanceController : public QObject {
    Q_OBJECT
public:
    explicit MultiBalanceController(QObject *parent = nullptr);

    QString network() const { return m_network; }
    QString address() const { return m_address; }
    const BalanceLookupResult &native() const { return m_native; }
    const BalanceLookupResult &usdt() const { return m_usdt; }
    bool loading() const { return m_loading; }

    void setNetwork(const QString &code);
    void setAddress(const QString &text);
    void clearResults();
    void query();

    // Card titles as the page shows them.
    QString nativeTitle() const;
    QString usdtTitle() const;

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> run(QPointer<MultiBalanceController> self, QString network, QString address);

    QString m_network = QStringLiteral("ETH");
    QString m_address;
    BalanceLookupResult m_native;
    BalanceLookupResult m_usdt;
    bool m_loading = false;
};

} // namespace zarn
