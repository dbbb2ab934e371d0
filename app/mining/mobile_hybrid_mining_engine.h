/*
 * Declares the mining modes, the guard, profile and reward records, and the static functions that
 * produce them, so a caller can take a reading, judge it and pick its profile without creating an
 * object.
 */
#pragma once

#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "platform/device_telemetry.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

enum class ZarnMobileMiningMode { posPrimary, lowPowerPowOptional, hybridPosPow };

struct ZarnMobileMiningGuardDecision {
    // Both flags start false, so a default-constructed decision permits nothing.
    bool allowPow = false;
    bool allowPos = false;
    QString code;
    QString message; // already translated
};

// The profile table fills these fields by position, so reordering them silently changes what each
// row means.
struct ZarnMobileEnergyEfficiencyProfile {
    int powCores = 0;
    int powCpuPercent = 0;
    int powBatchSize = 0;
    int intervalSeconds = 0;
    bool posEnabled = false;
    bool powEnabled = false;
    QString code;
};

// Amounts are in coins, already divided by 1e8, not in atomic units.
struct ZarnCanonicalMiningRewardSnapshot {
    double powConfirmed = 0;
    double powPending = 0;
    double posConfirmed = 0;
    double posPending = 0;
    qint64 height = 0;
    // Stays false unless the parity reply was ok and its totals agreed.
    bool parityZeroDrift = false;
};

// Whether PoW mining and PoS participation may run on this device, the energy
// profile for its state, and the canonical reward, parity and work-readiness figures
// of a wallet. Stateless.
class ZarnMobileHybridMiningEngine {
public:
    using Json = ZarnKw6BlockchainRpcClient::Json;

    static QCoro::Task<ZarnDeviceHealthTelemetry> readDeviceTelemetry();
    static ZarnMobileMiningGuardDecision evaluateMobileSafetyGuard(bool consent, ZarnMobileMiningMode mode, const ZarnDeviceHealthTelemetry &t);
    static ZarnMobileEnergyEfficiencyProfile computeAdaptiveEnergyProfile(bool consent, ZarnMobileMiningMode mode,
                                                                          const ZarnDeviceHealthTelemetry &t);
    static QCoro::Task<std::optional<ZarnCanonicalMiningRewardSnapshot>> fetchCanonicalRewardsAndParity(ZarnKw6BlockchainRpcClient *client,
                                                                                                       QString address);
    static QCoro::Task<nlohmann::ordered_json> fetchCanonicalC148WorkReadiness(ZarnKw6BlockchainRpcClient *client, QString address);

    // Returns a reference into a static table; an unknown code yields the halt profile.
    static const ZarnMobileEnergyEfficiencyProfile &profile(const QString &code);
};

} // namespace zarn
