/*
 * Decides from a device health reading whether PoW and PoS may run, turns that decision into one
 * of a fixed set of energy profiles, and gathers a wallet's reward, parity and work-readiness
 * figures through the node client. The profile is chosen on top of the guard, so it cannot enable
 * what the guard refused. The readiness query runs the reward query itself and combines its parity
 * flag with three more replies. Missing or mistyped JSON fields become fallbacks, and nothing is
 * kept between calls.
 */
#include "mining/mobile_hybrid_mining_engine.h"

#include "frame/l10n/zarn_tr.h"
#include "platform/platform.h"

#include <cmath>
#include <vector>

namespace zarn {
namespace {

using Json = ZarnMobileHybridMiningEngine::Json;

const std::vector<ZarnMobileEnergyEfficiencyProfile> &profiles()
{
    // The halt row must stay first, because profile() falls back to the front for an unknown code.
    // In each row the PoS flag comes before the PoW flag, the reverse of decision() below.
    static const std::vector<ZarnMobileEnergyEfficiencyProfile> all = {
        {0, 0, 0, 10, false, false, QStringLiteral("CRITICAL_THERMAL_HALT")},
        {0, 0, 0, 15, true, false, QStringLiteral("MOBILE_POS_ONLY_SAFE")},
        {1, 5, 256, 10, true, true, QStringLiteral("MOBILE_THERMAL_BACKOFF")},
        {1, 10, 512, 15, true, true, QStringLiteral("MOBILE_BATTERY_SAVER_HYBRID")},
        {1, 15, 1024, 15, true, true, QStringLiteral("MOBILE_THERMAL_EFFICIENT")},
        {1, 25, 2048, 15, true, true, QStringLiteral("MOBILE_CHARGING_OPTIMAL")},
    };
    return all;
}

// The message is translated here, so callers receive text ready to show; the code stays the same
// in every language and is what other code may compare.
ZarnMobileMiningGuardDecision decision(bool pow, bool pos, const char *code, const char *message)
{
    return {pow, pos, QString::fromLatin1(code), zarnTr(QString::fromUtf8(message))};
}

bool isObject(const std::optional<Json> &doc) { return doc && doc->is_object(); }
// Only a JSON true counts: a string "true" or the number 1 is a different JSON type and compares
// unequal.
bool okOf(const std::optional<Json> &doc) { return isObject(doc) && doc->value("ok", Json(false)) == Json(true); }

// The integer part of a JSON number; `fallback` for anything else.
qint64 integerOf(const Json &object, const char *key, qint64 fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return fallback;
    // Integers are read without a detour through double, which is exact only up to 2^53.
    if (it->is_number_integer())
        return it->get<qint64>();
    // A fraction is cut toward zero, so 12.9 becomes 12.
    const double d = it->get<double>();
    return std::isfinite(d) ? qint64(d) : fallback;
}

// Converts atomic units to coins: 250000000 gives 2.5. A missing or non-numeric field counts as 0.
double coinsOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return 0;
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() / 1e8 : 0;
}

} // namespace

QCoro::Task<ZarnDeviceHealthTelemetry> ZarnMobileHybridMiningEngine::readDeviceTelemetry()
{
    // Held in a local so that the handle stays in the coroutine frame until the reading completes,
    // not just until read() returns.
    auto source = Platform::deviceTelemetryPtr();
    auto reading = source->read();
    const ZarnDeviceHealthTelemetry t = co_await std::move(reading);
    co_return t;
}

ZarnMobileMiningGuardDecision ZarnMobileHybridMiningEngine::evaluateMobileSafetyGuard(bool consent, ZarnMobileMiningMode mode,
                                                                                     const ZarnDeviceHealthTelemetry &t)
{
    // A temperature that is not a number is an unreadable sensor: it stops everything,
    // and says that it was not read rather than that the device is hot.
    if (t.temperature == ZarnTelemetrySource::unreadable || !std::isfinite(t.temperatureC))
        return decision(false, false, "CRITICAL_THERMAL_ALL_STOPPED",
                        "Sıcaklık sensörü okunamadı; donanım güvenliği için hem PoW hem PoS durduruldu.");
    // The limit is inclusive: 43.0 stops both, while 42.9 goes on to the later checks. Heat is
    // tested before mode and consent, so neither can override it.
    if (t.temperatureC >= 43.0)
        return decision(false, false, "CRITICAL_THERMAL_ALL_STOPPED",
                        "Kritik cihaz sıcaklığı (>= 43.0°C) tespit edildi; donanım güvenliği için hem PoW hem PoS durduruldu.");
    // Only posPrimary defers PoS during doze; the other modes lose PoW at most and keep PoS.
    if (mode == ZarnMobileMiningMode::posPrimary && t.dozeActive)
        return decision(false, false, "DEEP_POWER_SAVING_DEFERRED", "Derin güç tasarrufu aktif; PoS yoklaması uyandırma penceresine ertelendi.");
    // This mode ends here, so it never permits PoW and needs no consent. The checks below concern
    // PoW alone and leave PoS allowed.
    if (mode == ZarnMobileMiningMode::posPrimary)
        return decision(false, true, "MOBILE_POS_PRIMARY_LOW_ENERGY", "Mobilde düşük enerji tüketimli PoS öncelikli mod aktif.");
    if (!consent)
        return decision(false, true, "POW_EXPLICIT_CONSENT_REQUIRED", "Düşük güçlü PoW için açık kullanıcı onayı zorunludur.");
    if (t.inBackground || t.dozeActive)
        return decision(false, true, "BACKGROUND_POW_PAUSED",
                        "Arka plan veya derin güç tasarrufu sınırı nedeniyle PoW duraklatıldı; düşük güçlü PoS korunuyor.");
    // Reached only below 43.0, so this covers 40.0 up to that limit. At 41 °C, in the foreground
    // with consent given, PoW pauses and PoS goes on.
    if (t.temperatureC >= 40.0)
        return decision(false, true, "THERMAL_LIMIT_POW_PAUSED",
                        "Cihaz sıcaklığı 40.0°C sınırına ulaştı; pil ve işlemci koruması için PoW durduruldu.");
    // Only an unreadable battery is refused here; an absent one passes on to the comparison with
    // the values the reading carries.
    if (t.battery == ZarnTelemetrySource::unreadable)
        return decision(false, true, "BATTERY_GUARD_POW_PAUSED", "Pil durumu okunamadı; güvenlik için PoW duraklatıldı, PoS aktif.");
    // Below 35 % PoW pauses even on the charger; from 35 to 49 % it needs the charger. So 40 %
    // passes while charging and pauses unplugged, and 50 % passes either way.
    if (t.batteryPercent < 35 || (!t.charging && t.batteryPercent < 50))
        return decision(false, true, "BATTERY_GUARD_POW_PAUSED", "Pil koruma eşiği aktif (%35 altı veya şarjsız %50 altı); PoW duraklatıldı, PoS aktif.");
    if (t.cpuLoad == ZarnTelemetrySource::unreadable)
        return decision(false, true, "CPU_LOAD_GUARD_POW_PAUSED", "İşlemci yükü okunamadı; güvenlik için PoW geçici duraklatıldı.");
    // Exactly 65.0 already pauses. The negated comparison also catches NaN, for which a plain >=
    // 65.0 would be false and let PoW run.
    if (!(t.cpuLoadPercent < 65.0)) // an unknown load counts as high
        return decision(false, true, "CPU_LOAD_GUARD_POW_PAUSED", "İşlemci yükü %65 üzerinde; cihaz akıcılığı için PoW geçici duraklatıldı.");
    return decision(true, true, "MOBILE_LOW_POWER_HYBRID_PERMITTED",
                    "Pil, sıcaklık ve işlemci koruması uygun; kısıtlı 1 çekirdek (%25) PoW + PoS etkin.");
}

const ZarnMobileEnergyEfficiencyProfile &ZarnMobileHybridMiningEngine::profile(const QString &code)
{
    for (const auto &p : profiles())
        if (p.code == code)
            return p;
    // An unknown code gets the halt profile, with both kinds of participation off. The reference
    // points into the static table and stays valid.
    return profiles().front();
}

ZarnMobileEnergyEfficiencyProfile ZarnMobileHybridMiningEngine::computeAdaptiveEnergyProfile(bool consent, ZarnMobileMiningMode mode,
                                                                                           const ZarnDeviceHealthTelemetry &t)
{
    const auto d = evaluateMobileSafetyGuard(consent, mode, t);
    // Each refusal of PoS ends here, including the doze deferral of posPrimary, not only heat.
    if (!d.allowPos)
        return profile(QStringLiteral("CRITICAL_THERMAL_HALT"));
    if (!d.allowPow)
        return profile(QStringLiteral("MOBILE_POS_ONLY_SAFE"));
    // The guard has already paused PoW from 40.0, so this row serves 38.0 up to that limit.
    if (t.temperatureC >= 38.0)
        return profile(QStringLiteral("MOBILE_THERMAL_BACKOFF"));
    // An unplugged device that gets this far has at least 50 % battery, since the guard refused
    // less.
    if (!t.charging)
        return profile(QStringLiteral("MOBILE_BATTERY_SAVER_HYBRID"));
    // While charging, 36 °C at 90 % lands here because of the temperature, and 30 °C at 70 %
    // because of the battery; 30 °C at 85 % gets the optimal row.
    if (t.temperatureC >= 34.0 || t.batteryPercent < 80)
        return profile(QStringLiteral("MOBILE_THERMAL_EFFICIENT"));
    return profile(QStringLiteral("MOBILE_CHARGING_OPTIMAL"));
}

// The client is a plain pointer and must outlive the coroutine. No value comes back for an empty
// or all-zero address, or when both replies are absent; one reply is enough for a snapshot.
QCoro::Task<std::optional<ZarnCanonicalMiningRewardSnapshot>> ZarnMobileHybridMiningEngine::fetchCanonicalRewardsAndParity(
    ZarnKw6BlockchainRpcClient *client, QString address)
{
    address = address.trimmed();
    if (address.isEmpty() || address.toLower() == QStringLiteral("zarn1") + QString(40, QLatin1Char('0')))
        co_return std::nullopt;
    const std::optional<Json> parity = co_await client->fetchBalanceCanonicalParity(address);
    const std::optional<Json> balance = co_await client->fetchAuthoritativeBalance(address);
    if (!parity && !balance)
        co_return std::nullopt;
    ZarnCanonicalMiningRewardSnapshot s;
    // An absent or non-object balance turns into an empty object, so the amounts below read as 0.
    const Json balanceDoc = isObject(balance) ? *balance : Json::object();
    s.height = integerOf(balanceDoc, "height", 0);
    if (okOf(parity)) {
        const Json &doc = *parity;
        const auto manager = doc.find("manager_view");
        const auto wallet = doc.find("wallet_view");
        if (manager != doc.end() && manager->is_object() && wallet != doc.end() && wallet->is_object()) {
            // The fallbacks -1, -2 and -3 differ so that two missing totals can never look equal.
            const qint64 m = integerOf(*manager, "total_atomic", -1);
            const qint64 w = integerOf(*wallet, "total_atomic", -2);
            // Without an explorer total the manager's own value stands in and parity rests on two
            // views. A total that is present but not a number becomes -3 and breaks parity.
            qint64 e = m;
            const auto explorer = doc.find("explorer_view");
            if (explorer != doc.end() && explorer->is_object() && explorer->contains("total_atomic"))
                e = integerOf(*explorer, "total_atomic", -3);
            // Totals of 500, 500 and 500 match; an explorer total of 499 does not.
            s.parityZeroDrift = m >= 0 && m == w && m == e;
            // The manager's height takes precedence over the one from the balance reply.
            if (manager->contains("height"))
                s.height = integerOf(*manager, "height", s.height);
        }
    }
    s.powConfirmed = coinsOf(balanceDoc, "confirmed_pow_rewards_atomic");
    s.powPending = coinsOf(balanceDoc, "pending_pow_rewards_atomic");
    s.posConfirmed = coinsOf(balanceDoc, "confirmed_pos_rewards_atomic");
    s.posPending = coinsOf(balanceDoc, "pending_pos_rewards_atomic");
    co_return s;
}

QCoro::Task<nlohmann::ordered_json> ZarnMobileHybridMiningEngine::fetchCanonicalC148WorkReadiness(ZarnKw6BlockchainRpcClient *client,
                                                                                                QString address)
{
    const std::optional<Json> work = co_await client->fetchMiningCanonicalWorkTemplate();
    const std::optional<Json> contract = co_await client->fetchPowPosManagerContract();
    const std::optional<Json> compat = co_await client->fetchPowPosConnectionCompatibility();
    const std::optional<ZarnCanonicalMiningRewardSnapshot> snapshot = co_await fetchCanonicalRewardsAndParity(client, address);

    const bool workOk = okOf(work);
    const bool contractOk = okOf(contract);
    const bool compatOk = okOf(compat);
    // No snapshot, for example for an empty address, means no parity, which also keeps the overall
    // "ok" false.
    const bool parity = snapshot && snapshot->parityZeroDrift;
    const Json workDoc = isObject(work) ? *work : Json::object();
    // An explicit null is treated like a missing key, so the defaults below cover both.
    auto field = [&](const char *key, Json fallback) {
        const auto it = workDoc.find(key);
        return it != workDoc.end() && !it->is_null() ? *it : fallback;
    };
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    m["ok"] = workOk && contractOk && compatOk && parity;
    m["c148_work_template_ok"] = workOk;
    m["c148_manager_contract_ok"] = contractOk;
    m["c148_connection_compat_ok"] = compatOk;
    m["parity_zero_drift"] = parity;
    m["chain_id"] = field("chain_id", Json("zarn-testnet-lab-1"));
    m["current_height"] = field("current_height", Json(snapshot ? snapshot->height : 0));
    m["next_block_height"] = field("next_block_height", Json(0));
    m["parent_block_hash"] = field("parent_block_hash", Json(""));
    // The split is fixed here, not read from a reply: 7000 and 3000 basis points are 70 % and 30
    // %, together 100 %.
    m["pow_reward_bps"] = 7000;
    m["pos_reward_bps"] = 3000;
    co_return m;
}

} // namespace zarn
