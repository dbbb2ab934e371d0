#pragma once

#include <QSet>
#include <QString>

#include <map>

#include <nlohmann/json.hpp>

namespace zarn {

// In-memory account epoch: switching accounts drops the pending transaction
// approvals and the sessions bound to the previous account.
class Zarn0777UnifiedWalletAuthEngine {
public:
    Zarn0777UnifiedWalletAuthEngine() = default;

    nlohmann::ordered_json onAccountSwitched();

    int accountEpoch() const { return m_accountEpoch; }
    QSet<QString> &pendingTxApprovals() { return m_pendingTxApprovals; }
    std::map<QString, QString> &boundSessions() { return m_boundSessions; }

private:
    int m_accountEpoch = 1;
    QSet<QString> m_pendingTxApprovals;
    std::map<QString, QString> m_boundSessions;
};

// A marker the runtime container keeps; no state, no operations.
class ZarnConcurrentSessionEpochFence {
};

// The profile-session value the vault gate publishes; nothing produces one.
struct ZarnV23LoginResult {
};

} // namespace zarn
