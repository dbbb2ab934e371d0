/*
 * Starts, stops and reports simulated mining, and decides which miner is paid next. With a shared
 * ledger, mining belongs to the payout addresses in the miners list; without one it is a single
 * on/off flag. Starts and stops record the names of the entries they change in m_dirty, and
 * takeMiningTurn walks the same list in rotation.
 */
#include "devnet/services/fake_own_node.h"

#include "devnet/services/own_chain_address.h"

#include <algorithm>

namespace zarn::test {

std::optional<FakeOwnNode::Json> FakeOwnNode::dispatchParticipation(const QString &method, const Json &params, Json &error)
{
    auto &p = participation;
    const auto text = [&](const char *key) {
        const Json v = params.is_object() ? params.value(key, Json()) : Json();
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
    };
    // The list holds addresses in their DevnetLedger::key form, so an address has to go through
    // key() before it is compared, added or erased.
    const auto mines = [&](const QString &address) {
        return std::find(p.miners.begin(), p.miners.end(), DevnetLedger::key(address)) != p.miners.end();
    };
    if (method == QLatin1String("zarn_getWalletParticipationHub")) {
        // Against a ledger the figures are the account's: it mines while it is one of the
        // payout addresses, and its rewards are what the ledger booked to it and made final.
        const QString account = text("account");
        const bool mining = p.powActive && (!m_ledger || mines(account));
        Json r = Json::object();
        if (p.nodeUserLabel)
            r["node_user_label"] = p.nodeUserLabel->toStdString();
        r["pow_active"] = mining;
        r["measured_hashrate_hps"] = mining ? p.hashesPerSec : 0.0;
        r["pos_active"] = p.posActive;
        r["verified_testnet_rewards_units"] = m_ledger ? m_ledger->rewardUnits(account, true) : p.verifiedRewardUnits;
        Json history = Json::array();
        // A limit of zero or below gives an empty history; a larger one keeps the front of the
        // list, where the newest entries are.
        const qint64 limit = params.is_object() ? params.value("history_limit", qint64(10)) : 10;
        for (std::size_t i = 0; i < p.history.size() && qint64(i) < limit; ++i)
            history.push_back(p.history[i].toStdString());
        r["participation_history"] = history;
        return r;
    }
    if (method == QLatin1String("zarn_startPowMining")) {
        // Mining starts only with the user's explicit consent in the request.
        if (!params.is_object() || params.value("user_explicit_consent", Json(false)) != Json(true)) {
            error = Json{{"code", -32602}, {"message", "explicit consent required"}};
            return Json(nullptr);
        }
        const QString named = text("account");
        if (m_ledger) {
            // Mining pays the account the start names, and only one that may be paid:
            // never someone the node merely heard of last.
            std::optional<QString> refused;
            // The form is checked first, so refusePayout is asked only about own-chain addresses.
            if (!isOwnChainAddress(named))
                refused = QString::fromLatin1(kNoPayoutAccount);
            else if (refusePayout)
                refused = refusePayout(named);
            if (refused) {
                error = Json{{"code", -32003}, {"message", "no account to pay for this mining"}, {"data", {{"error_code", refused->toStdString()}}}};
                return Json(nullptr);
            }
            // Starting twice succeeds but adds no second place, which would earn the address two
            // turns in each round.
            if (!mines(named)) {
                p.miners.push_back(DevnetLedger::key(named));
                m_dirty.insert("miner/" + DevnetLedger::key(named).toStdString());
            }
        }
        p.powActive = true;
        m_dirty.insert("participation");
        Json r = Json::object();
        r["hashes_per_sec"] = p.hashesPerSec;
        return r;
    }
    if (method == QLatin1String("zarn_stopPowMining")) {
        const QString named = text("account");
        // The names are noted before the list is changed, because afterwards the removed miners
        // could no longer be found.
        for (const QString &miner : p.miners)
            if (named.isEmpty() || miner == DevnetLedger::key(named))
                m_dirty.insert("miner/" + miner.toStdString());
        if (named.isEmpty())
            p.miners.clear();
        else
            std::erase(p.miners, DevnetLedger::key(named));
        // With a ledger, mining stays on while another address still mines; without one, a stop
        // ends it whatever account it names.
        p.powActive = m_ledger && !p.miners.empty();
        ++p.stops;
        m_dirty.insert("participation");
        Json r = Json::object();
        r["stopped"] = true;
        return r;
    }
    return std::nullopt;
}

std::optional<QString> FakeOwnNode::takeMiningTurn()
{
    auto &p = participation;
    if (p.miners.empty())
        return std::nullopt;
    // The list may have shrunk since the last turn. With turn 2 and two miners left, index 0 is
    // paid and the turn becomes 1.
    const QString miner = p.miners[p.turn % p.miners.size()];
    p.turn = (p.turn + 1) % p.miners.size();
    return miner;
}

} // namespace zarn::test
