#pragma once

#include "markets/dex_amm_engine.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace zarn {

// A graph of the known pools: pools by id, pool ids by pair and pooled symbols by
// symbol. It is kept up to date; nothing searches it yet.
class ZarnSmartRoutePlanner {
public:
    ZarnSmartRoutePlanner() = default;
    explicit ZarnSmartRoutePlanner(const std::vector<ZarnAmmPoolState412> &pools);

    // EngineArgumentError "INVALID_POOL_FOR_SMART_ROUTING" for a pool without id or
    // tokens, with one token twice or a reserve not above 0. A known id is replaced
    // but its index entries stay as they were.
    void registerPool(const ZarnAmmPoolState412 &pool);

    const std::map<QString, ZarnAmmPoolState412> &poolsById() const { return m_poolsById; }
    // "A:B" (upper case) -> pool ids, in registration order.
    const std::map<QString, QStringList> &pairIndex() const { return m_pairIndex; }
    const std::map<QString, QSet<QString>> &adjacency() const { return m_adjacency; }

private:
    std::map<QString, ZarnAmmPoolState412> m_poolsById;
    std::map<QString, QStringList> m_pairIndex;
    std::map<QString, QSet<QString>> m_adjacency;
};

// Which pairs may be pooled or swapped: the own coin only with BTC or USDT, any pair
// without it; symbols compared exactly.
class ZarnPoolPolicy {
public:
    static bool isAllowed(const QString &a, const QString &b);
};

} // namespace zarn
