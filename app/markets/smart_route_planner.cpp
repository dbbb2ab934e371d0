/*
 * Indexes pools by id, by token pair in both directions and by neighbouring token, and rules on
 * which token pairs may have a pool.
 */
#include "markets/smart_route_planner.h"

#include "markets/engine_errors.h"

namespace zarn {

ZarnSmartRoutePlanner::ZarnSmartRoutePlanner(const std::vector<ZarnAmmPoolState412> &pools)
{
    for (const auto &pool : pools)
        registerPool(pool);
}

void ZarnSmartRoutePlanner::registerPool(const ZarnAmmPoolState412 &pool)
{
    const QString a = pool.tokenA().toUpper();
    const QString b = pool.tokenB().toUpper();
    if (pool.poolId().isEmpty() || pool.tokenA().isEmpty() || pool.tokenB().isEmpty() || a == b
        || pool.reserveAUnits() <= 0 || pool.reserveBUnits() <= 0)
        throw EngineArgumentError(QStringLiteral("INVALID_POOL_FOR_SMART_ROUTING"));
    const bool known = m_poolsById.count(pool.poolId()) > 0;
    m_poolsById.insert_or_assign(pool.poolId(), pool);
    // A known id only has its state refreshed, which keeps duplicates out of the pair index. Its
    // tokens must stay the same, since the index entries are not rebuilt.
    if (known)
        return;
    m_pairIndex[a + QLatin1Char(':') + b].append(pool.poolId());
    m_pairIndex[b + QLatin1Char(':') + a].append(pool.poolId());
    m_adjacency[a].insert(b);
    m_adjacency[b].insert(a);
}

// ZARN may pair only with BTC or USDT: ZARN/ETH is refused, ETH/SOL allowed. The comparison is
// case-sensitive, so pass upper-case symbols.
bool ZarnPoolPolicy::isAllowed(const QString &a, const QString &b)
{
    if (a == b)
        return false;
    const QString zarn = QStringLiteral("ZARN");
    if (a != zarn && b != zarn)
        return true;
    const QString &other = a == zarn ? b : a;
    return other == QLatin1String("BTC") || other == QLatin1String("USDT");
}

} // namespace zarn
