/*
 * Adds reward and staking figures to a balance answer and builds the mining status documents.
 * Figures come from the shared ledger or the chain's own balances, and the values a test sets on
 * the object are laid over them. addMiningFields writes into the caller's JSON, while
 * miningDocument returns a whole answer, or nothing when the path is not one of its own.
 */
#include "devnet/services/fake_authoritative_chain.h"

namespace zarn::test {

void FakeAuthoritativeChain::addMiningFields(Json &balance, const QString &address) const
{
    // The two settings maps are keyed by lower case; the ledger and balanceOf get the address as
    // it came.
    const QString key = address.toLower();
    if (m_ledger) {
        // What mining brought the address, as the ledger booked it: the reward fields
        // the app shows as earnings.
        const qint64 final = m_ledger->rewardUnits(address, true);
        balance["confirmed_pow_rewards_atomic"] = final;
        balance["pending_pow_rewards_atomic"] = m_ledger->rewardUnits(address, false);
        balance["confirmed_pos_rewards_atomic"] = 0;
        balance["pending_pos_rewards_atomic"] = 0;
        balance["confirmed_mining_rewards_atomic"] = final;
    }
    // Runs after the ledger block so that a set value wins. Each key stands alone: setting
    // "confirmed_pow_rewards_atomic" leaves the ledger's figure in
    // "confirmed_mining_rewards_atomic".
    const auto rewards = miningRewards.value(key);
    for (auto it = rewards.begin(); it != rewards.end(); ++it)
        balance[it.key().toStdString()] = it.value();
    // Asks for presence, not for an amount, so a lock of 0 still produces the entry. Other assets
    // already in the balance stay; an existing ZARN entry is replaced whole.
    if (lockedUnits.contains(key)) {
        Json zarn = Json::object();
        zarn["available"] = balanceOf(address);
        zarn["locked"] = lockedUnits.value(key);
        if (!balance.contains("unified_assets"))
            balance["unified_assets"] = Json::object();
        balance["unified_assets"]["ZARN"] = zarn;
    }
}

std::optional<FakeResponse> FakeAuthoritativeChain::miningDocument(const QString &path, const QString &address) const
{
    const bool parity = path == QLatin1String("/v1/rpc/balance/canonical-parity");
    const bool work = path == QLatin1String("/v1/rpc/mining/canonical-work-template");
    if (!parity && !work && path != QLatin1String("/v1/rpc/pow-pos/connection-compatibility")
        && path != QLatin1String("/v1/rpc/pow-pos/manager-contract"))
        return std::nullopt;
    // Checked after the path, so switching the documents off refuses only these paths with 503;
    // others still get nullopt.
    if (!serveMiningDocuments)
        return refusal(503, "MINING_DOCUMENT_UNAVAILABLE");
    Json j = identity();
    j["ok"] = true;
    j["document"] = path.toStdString();
    if (parity) {
        const qint64 own = balanceOf(address);
        // An unset explorer total follows the manager's, not the balance: with 700 owned and a
        // manager total of 900, manager and explorer show 900 and the wallet 700.
        const qint64 manager = parityManagerTotal.value_or(own);
        Json managerView = Json::object();
        managerView["total_atomic"] = manager;
        managerView["height"] = m_height;
        Json walletView = Json::object();
        walletView["total_atomic"] = parityWalletTotal.value_or(own);
        Json explorerView = Json::object();
        explorerView["total_atomic"] = parityExplorerTotal.value_or(manager);
        j["manager_view"] = managerView;
        j["wallet_view"] = walletView;
        j["explorer_view"] = explorerView;
    }
    if (work) {
        j["current_height"] = m_height;
        j["next_block_height"] = m_height + 1;
        j["parent_block_hash"] = std::string(64, 'a');
    }
    return FakeResponse::orderedJson(j);
}

} // namespace zarn::test
