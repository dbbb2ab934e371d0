#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include <utility>
#include <vector>

namespace zarn {

class ZarnLocalLedgerEngine;

// In-memory registry of the accounts signed in on one home screen: a balance sheet of
// atomic amounts, the last wallet address and every session tag per account. Nothing
// reads it back into the product yet and nothing of it is persisted.
class ZarnUnifiedEcosystemBridge {
public:
    // The ledger is only taken for the shape of the call; no reference is kept.
    explicit ZarnUnifiedEcosystemBridge(ZarnLocalLedgerEngine &ledger);

    void registerAccountSession(const QString &accountId, const QString &walletAddress, const QString &sessionTag);

    // Symbol -> atomic amount, in sheet order ("ZARN", "USDT").
    std::vector<std::pair<QString, qint64>> balanceSheet(const QString &accountId) const;
    QString walletAddress(const QString &accountId) const { return m_walletAddresses.value(accountId); }
    QSet<QString> sessionTags(const QString &accountId) const { return m_sessionTags.value(accountId); }
    int accountCount() const { return int(m_balances.size()); }

private:
    QMap<QString, std::vector<std::pair<QString, qint64>>> m_balances;
    QMap<QString, QString> m_walletAddresses;
    QMap<QString, QSet<QString>> m_sessionTags;
};

} // namespace zarn
