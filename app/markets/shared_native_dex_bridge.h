#pragma once

#include "markets/exact_integer.h"
#include "markets/native_dex_envelope.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zarn {

class Clock;

// A constant-product pool of the shared DEX, amounts in 1e-8 units.
struct ZarnSharedLiquidityPool {
    QString poolId;
    QString baseSymbol = QStringLiteral("tZARN");
    QString quoteSymbol;
    ExactInt baseReserveAtomic;
    ExactInt quoteReserveAtomic;
    ExactInt accruedFeesAtomic; // tZARN units

    QString pair() const { return baseSymbol + QLatin1Char('/') + quoteSymbol; }
};

struct ZarnSharedDexHistoryRecord {
    QString text; // "SWAP <pair> in=<n> out=<n>"
    QDateTime atUtc;
};

struct ZarnNativeDexSwapResult {
    qint64 amountOutAtomic = 0;
    std::optional<QString> errorCode;
    qint64 feeAtomic = 0;
    bool ok = false;
    QString poolId = QStringLiteral("pool_zarn_usdt");
    QString txId;
};

// Two seeded pools and the signed swap. A swap runs only for a signature of the key
// that the paired session holds, over exactly the envelope it describes, once per
// transaction id.
class ZarnSharedNativeDexBridge {
public:
    // The public key (lower-case hex) of the paired session that holds this wallet;
    // nothing when no such session is known.
    using SessionKeyLookup = std::function<std::optional<QString>(const QString &sessionId, const QString &wallet)>;

    // Without a lookup no key is trusted and every swap is refused.
    explicit ZarnSharedNativeDexBridge(SessionKeyLookup sessionKeys = {}, std::shared_ptr<Clock> clock = nullptr);

    const std::vector<ZarnSharedLiquidityPool> &listPools() const { return m_pools; }
    const ZarnSharedLiquidityPool *pool(const QString &poolId) const;
    const std::vector<ZarnSharedDexHistoryRecord> &history() const { return m_history; }

    // tZARN in, tUSDT out on "pool_zarn_usdt"; never throws, a refusal changes nothing.
    ZarnNativeDexSwapResult executeSignedSwap(qint64 amountInAtomic, const ZarnUnsignedNativeDexEnvelope &envelope,
                                              const ZarnSignedNativeDexEnvelope &signedEnvelope);

private:
    bool signatureHolds(const ZarnSignedNativeDexEnvelope &signedEnvelope) const;

    SessionKeyLookup m_sessionKeys;
    std::shared_ptr<Clock> m_clock;
    std::vector<ZarnSharedLiquidityPool> m_pools;
    std::vector<ZarnSharedDexHistoryRecord> m_history;
    QSet<QString> m_executedTxIds;
};

} // namespace zarn
