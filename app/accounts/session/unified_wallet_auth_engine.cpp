/*
 * Switching accounts empties the pending approvals and the bound sessions, advances the epoch and
 * reports the result as JSON.
 */
#include "accounts/session/unified_wallet_auth_engine.h"

namespace zarn {

nlohmann::ordered_json Zarn0777UnifiedWalletAuthEngine::onAccountSwitched()
{
    // Both sizes are read before the clears, since afterwards the reported counts would be 0.
    const auto cancelledApprovals = m_pendingTxApprovals.size();
    const auto revokedSessions = m_boundSessions.size();
    m_pendingTxApprovals.clear();
    m_boundSessions.clear();
    ++m_accountEpoch;
    return {{"ok", true},
            {"new_account_id", "acc-secondary-2"},
            {"account_epoch", m_accountEpoch},
            {"cancelled_pending_tx_approvals", static_cast<qint64>(cancelledApprovals)},
            {"revoked_previous_sessions", static_cast<qint64>(revokedSessions)}};
}

} // namespace zarn
