#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// Read-only native-coin balance of a public address, every request behind the
// public-chain reply guards. Holds the state of the live balance page.
class LiveBalanceController : public QObject {
    Q_OBJECT
public:
    explicit LiveBalanceController(QObject *parent = nullptr);

    static const QString &notQueriedText();   // "Henüz sorgulama yapılmadı."
    static const QString &queryingText();     // "Blockchain sorgulanıyor..."
    static const QString &failureText();      // the generic failure the user sees

    QString network() const { return m_network; }
    QString address() const { return m_address; }
    QString result() const { return m_result; }
    // A balance read from the chain, shown as it came (page texts are translated).
    bool resultIsBalance() const { return m_resultIsBalance; }
    bool busy() const { return m_busy; }

    void setNetwork(const QString &code);
    void setAddress(const QString &text);
    void query();

    // The page's own format check: a message, or empty when the address may be sent.
    static QString checkAddress(const QString &network, const QString &address);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> run(QPointer<LiveBalanceController> self, QString network, QString address);

    QString m_network = QStringLiteral("BTC");
    QString m_address;
    QString m_result;
    bool m_resultIsBalance = false;
    bool m_busy = false;
};

// USDT on Ethereum, BNB Chain and Solana through the USDT service.
class LiveUsdtController : public QObject {
    Q_OBJECT
public:
    explicit LiveUsdtController(QObject *parent = nullptr);

    QString network() const { return m_network; }
    QString address() const { return m_address; }
    std::optional<QString> result() const { return m_result; }
    std::optional<QString> error() const { return m_error; }
    bool busy() const { return m_busy; }

    void setNetwork(const QString &code);
    void setAddress(const QString &text);
    void queryBalance();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> run(QPointer<LiveUsdtController> self, QString network, QString address);

    QString m_network = QStringLiteral("ETH");
    QString m_address;
    std::optional<QString> m_result;
    std::optional<QString> m_error;
    bool m_busy = false;
};

} // namespace zarn
