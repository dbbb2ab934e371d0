/*
 * Runs one round of liveness checks and publishes progress through changed(). checkNetworks()
 * starts a fetch per network and wraps it in check(), which stores one status text; round() then
 * awaits the wrapped tasks and clears the checking flag. QCoro tasks start running when created,
 * so the fetches overlap although round() awaits them one by one.
 */
#include "chain/public/network_status_controller.h"

#include "chain/node/rpc_service.h"
#include "chain/public/network_status_service.h"
#include "frame/tasks/async_errors.h"

namespace zarn {

NetworkStatusController::NetworkStatusController(QObject *parent)
    : QObject(parent), m_ownNode([] { return ZarnRpcService::checkNodeStatus(); })
{
}

const QString &NetworkStatusController::failureText()
{
    // Starts with "Bağlantı", not "Bağlandı", so isConnected() is false for it.
    static const QString t = QStringLiteral("Bağlantı doğrulanamadı · Tekrar deneyin");
    return t;
}

QString NetworkStatusController::displayName(const QString &key)
{
    if (key == QLatin1String("BTC"))
        return QStringLiteral("Bitcoin");
    if (key == QLatin1String("ETH"))
        return QStringLiteral("Ethereum");
    if (key == QLatin1String("BNB"))
        return QStringLiteral("BNB Smart Chain");
    if (key == QLatin1String("SOL"))
        return QStringLiteral("Solana");
    // Other keys come back unchanged, so "ZARN" is displayed as "ZARN".
    return key;
}

QCoro::Task<void> NetworkStatusController::check(QPointer<NetworkStatusController> self, QString key, QCoro::Task<QString> fetch)
{
    QString text;
    // A failed fetch becomes a text here, so it cannot end round() before the flag is cleared.
    try {
        text = co_await std::move(fetch);
    } catch (...) {
        text = failureText(); // the reason is not shown
    }
    // The controller may be destroyed while the fetch is suspended; the QPointer is then null and
    // nothing is touched.
    if (!self)
        co_return;
    self->m_statuses.insert(key, text);
    Q_EMIT self->changed();
}

QCoro::Task<void> NetworkStatusController::round(QPointer<NetworkStatusController> self, std::vector<QCoro::Task<void>> checks)
{
    for (auto &c : checks)
        co_await std::move(c);
    if (!self)
        co_return;
    self->m_checking = false;
    Q_EMIT self->changed();
}

void NetworkStatusController::checkNetworks()
{
    if (m_checking)
        return;
    // Set before changed() is emitted, so a slot that calls checkNetworks() again returns at the
    // check above.
    m_checking = true;
    m_statuses.clear();
    Q_EMIT changed();
    QPointer<NetworkStatusController> self(this);
    std::vector<QCoro::Task<void>> checks;
    checks.push_back(check(self, QStringLiteral("ZARN"), m_ownNode()));
    checks.push_back(check(self, QStringLiteral("BTC"), PublicNetworkStatusService::fetchBitcoin()));
    checks.push_back(check(self, QStringLiteral("ETH"), PublicNetworkStatusService::fetchEthereum()));
    checks.push_back(check(self, QStringLiteral("BNB"), PublicNetworkStatusService::fetchBNB()));
    checks.push_back(check(self, QStringLiteral("SOL"), PublicNetworkStatusService::fetchSolana()));
    zarnStartDetached(round(self, std::move(checks)), QStringLiteral("network status round"));
}

} // namespace zarn
