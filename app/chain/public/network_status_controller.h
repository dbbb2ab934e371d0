#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace zarn {

// Liveness of the own test node and four public main networks, checked in parallel
// on request. Signs nothing and reads no balance.
class NetworkStatusController : public QObject {
    Q_OBJECT
public:
    using Fetcher = std::function<QCoro::Task<QString>()>;

    explicit NetworkStatusController(QObject *parent = nullptr);

    static const QString &failureText(); // "Bağlantı doğrulanamadı · Tekrar deneyin"
    static QStringList publicKeys() { return {QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("BNB"), QStringLiteral("SOL")}; }
    static QString displayName(const QString &key);
    static bool isConnected(const QString &status) { return status.startsWith(QStringLiteral("Bağlandı")); }

    const QMap<QString, QString> &statuses() const { return m_statuses; }
    bool checking() const { return m_checking; }
    void checkNetworks();

    // The own node's check; tests replace it.
    void setOwnNodeFetcher(Fetcher fetcher) { m_ownNode = std::move(fetcher); }

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> check(QPointer<NetworkStatusController> self, QString key, QCoro::Task<QString> fetch);
    static QCoro::Task<void> round(QPointer<NetworkStatusController> self, std::vector<QCoro::Task<void>> checks);

    QMap<QString, QString> m_statuses;
    bool m_checking = false;
    Fetcher m_ownNode;
};

} // namespace zarn
