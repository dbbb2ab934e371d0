/*
 * Keeps three maps under one account id: registering again leaves the balance sheet alone,
 * replaces the wallet address and adds to the set of session tags.
 */
#include "mining/unified_ecosystem_bridge.h"

namespace zarn {

ZarnUnifiedEcosystemBridge::ZarnUnifiedEcosystemBridge(ZarnLocalLedgerEngine &) {}

void ZarnUnifiedEcosystemBridge::registerAccountSession(const QString &accountId, const QString &walletAddress, const QString &sessionTag)
{
    if (!m_balances.contains(accountId))
        m_balances.insert(accountId, {{QStringLiteral("ZARN"), 0}, {QStringLiteral("USDT"), 0}});
    m_walletAddresses.insert(accountId, walletAddress);
    m_sessionTags[accountId].insert(sessionTag);
}

std::vector<std::pair<QString, qint64>> ZarnUnifiedEcosystemBridge::balanceSheet(const QString &accountId) const
{
    // An unregistered account gives an empty sheet, not zero amounts.
    return m_balances.value(accountId);
}

} // namespace zarn
