/*
 * Prepares the values of the status block and formats them as text. The constructor starts the
 * container and reads the verified count once, so lines() shows that snapshot and does not follow
 * later changes of the report.
 */
#include "security/live_mobile_product_controller.h"

#include "security/runtime/production_runtime_container.h"
#include "security/double_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarn {

// The container is borrowed, neither deleted nor reparented here, so it has to outlive this
// object.
ZarnLiveMobileProductController::ZarnLiveMobileProductController(ZarnMobileProductionRuntimeContainer *container, QObject *parent)
    : QObject(parent), m_container(container ? container : &ZarnMobileProductionRuntimeContainer::shared())
{
    // Start-up has to run before the report is read in the next statement.
    m_container->initializeAtStartup();
    m_verifiedCount = verifiedCountFrom(m_container->workItemReport());
}

int ZarnLiveMobileProductController::verifiedCountFrom(const nlohmann::ordered_json &report)
{
    if (!report.is_object())
        return 0;
    const auto it = report.find("verified_count");
    if (it == report.end() || !it->is_number())
        return 0;
    // Integers skip the detour through double and are clamped, so 5000000000 becomes 2147483647.
    if (it->is_number_integer())
        return static_cast<int>(std::clamp<long long>(it->get<long long>(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    const double v = it->get<double>();
    // NaN has to be caught before the cast, since converting it to int is undefined. Finite values
    // lose their fraction: 3.9 gives 3 and -3.9 gives -3.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(v), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

QStringList ZarnLiveMobileProductController::lines() const
{
    const auto n = [](long long v) { return QString::number(v); };
    // With the initial latency of 0.0 the voice line ends in "P95=0.0ms", because
    // shortestDoubleText keeps one fraction digit.
    return {
        QStringLiteral("WALLET_ATOMIC=") + m_walletAtomic,
        QStringLiteral("DEX_CANDLES=") + n(m_dexCandleCount),
        QStringLiteral("DEX_ORDERBOOK_DEPTH=") + n(m_orderbookDepth),
        QStringLiteral("TRUST_STATUS=") + m_trustStatus + QStringLiteral("|SESSION=") + m_sessionStatus,
        QStringLiteral("VOICE_SPEAKING=") + (m_voiceSpeaking ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral("|EPOCH=") + n(m_voiceEpoch) + QStringLiteral("|P95=") + shortestDoubleText(m_p95LatencyMs)
            + QStringLiteral("ms"),
        QStringLiteral("CHECKS=") + n(m_verifiedCount) + QStringLiteral("/12|RPC=") + n(m_rpcEndpointCount)
            + QStringLiteral("|TX10=") + n(m_tx10Count),
    };
}

} // namespace zarn
