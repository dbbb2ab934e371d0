#include "devnet/services/fake_own_node.h"

#include "wallet/keys/address_engine.h"

namespace zarn::test {

namespace {

// A payout is "ZARN1" and 40 lower-case hexadecimal digits: every reward's record
// repeats it.
bool isOwnChainAddress(const QString &text) { return ZarnAddressEngine::isValidCanonicalAddress(text) && text == text.trimmed(); }

} // namespace

std::optional<FakeOwnNode::Json> FakeOwnNode::dispatchParticipation(const QString &method, const Json &params, Json &error)
{
    auto &p = participation;
    const auto text = [&](const char *key) {
        const Json v = params.is_object() ? params.value(key, Json()) : Json();
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
    };
    if (method == QLatin1String("zarn_getWalletParticipationHub")) {
        // Against a ledger the figures are the account's: it mines when it is the payout
        // address, and its rewards are what the ledger booked to it and made final.
        const QString account = text("account");
        const bool mine = !m_ledger || p.payoutAddress.isEmpty() || DevnetLedger::key(account) == DevnetLedger::key(p.payoutAddress);
        const bool mining = p.powActive && mine;
        Json r = Json::object();
        if (p.nodeUserLabel)
            r["node_user_label"] = p.nodeUserLabel->toStdString();
        r["pow_active"] = mining;
        r["measured_hashrate_hps"] = mining ? p.hashesPerSec : 0.0;
        r["pos_active"] = p.posActive;
        r["verified_testnet_rewards_units"] = m_ledger ? m_ledger->rewardUnits(account, true) : p.verifiedRewardUnits;
        Json history = Json::array();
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
        p.powActive = true;
        const QString named = text("account");
        const QString acting = actingAddress ? actingAddress() : QString();
        p.payoutAddress = isOwnChainAddress(named) ? named : (isOwnChainAddress(acting) ? acting : QString());
        m_dirty.insert("participation");
        Json r = Json::object();
        r["hashes_per_sec"] = p.hashesPerSec;
        return r;
    }
    if (method == QLatin1String("zarn_stopPowMining")) {
        p.powActive = false;
        ++p.stops;
        m_dirty.insert("participation");
        Json r = Json::object();
        r["stopped"] = true;
        return r;
    }
    return std::nullopt;
}

} // namespace zarn::test
