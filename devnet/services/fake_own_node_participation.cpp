#include "devnet/services/fake_own_node.h"

namespace zarn::test {

std::optional<FakeOwnNode::Json> FakeOwnNode::dispatchParticipation(const QString &method, const Json &params, Json &error)
{
    auto &p = participation;
    if (method == QLatin1String("zarn_getWalletParticipationHub")) {
        Json r = Json::object();
        if (p.nodeUserLabel)
            r["node_user_label"] = p.nodeUserLabel->toStdString();
        r["pow_active"] = p.powActive;
        r["measured_hashrate_hps"] = p.powActive ? p.hashesPerSec : 0.0;
        r["pos_active"] = p.posActive;
        r["verified_testnet_rewards_units"] = p.verifiedRewardUnits;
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
        Json r = Json::object();
        r["hashes_per_sec"] = p.hashesPerSec;
        return r;
    }
    if (method == QLatin1String("zarn_stopPowMining")) {
        p.powActive = false;
        ++p.stops;
        Json r = Json::object();
        r["stopped"] = true;
        return r;
    }
    return std::nullopt;
}

} // namespace zarn::test
