#pragma once

#include "markets/exact_integer.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn {

// One pool of the own coin; reserves in 1e-8 units. Immutable.
class ZarnAmmPoolState412 {
public:
    ZarnAmmPoolState412(QString poolId, QString tokenA, QString tokenB, qint64 reserveAUnits, qint64 reserveBUnits,
                        ExactInt stamp = 0)
        : m_poolId(std::move(poolId)), m_tokenA(std::move(tokenA)), m_tokenB(std::move(tokenB)),
          m_reserveAUnits(reserveAUnits), m_reserveBUnits(reserveBUnits), m_stamp(std::move(stamp)) {}

    const QString &poolId() const { return m_poolId; }
    const QString &tokenA() const { return m_tokenA; }
    const QString &tokenB() const { return m_tokenB; }
    qint64 reserveAUnits() const { return m_reserveAUnits; }
    qint64 reserveBUnits() const { return m_reserveBUnits; }
    const ExactInt &stamp() const { return m_stamp; }
    // Reserves in whole coins.
    double reserveA() const { return double(m_reserveAUnits) / 100'000'000.0; }
    double reserveB() const { return double(m_reserveBUnits) / 100'000'000.0; }

    bool operator==(const ZarnAmmPoolState412 &) const = default;

private:
    QString m_poolId;
    QString m_tokenA;
    QString m_tokenB;
    qint64 m_reserveAUnits = 0;
    qint64 m_reserveBUnits = 0;
    ExactInt m_stamp;
};

// Pool id -> pool in insertion order, admitting pools only through a guarded batch:
// a batch is checked whole before anything is added, so a failed batch changes nothing.
class ZarnPreviewPoolRegistry {
public:
    using Entry = std::pair<QString, ZarnAmmPoolState412>;
    static constexpr int maxPools = 2000;

    ZarnPreviewPoolRegistry() = default;
    explicit ZarnPreviewPoolRegistry(const std::vector<Entry> &entries) { addEntries(entries); }

    // The pool under the id, null when absent.
    const ZarnAmmPoolState412 *operator[](const QString &poolId) const;
    bool containsKey(const QString &poolId) const { return m_positionById.contains(poolId); }
    int size() const { return int(m_pools.size()); }
    bool isEmpty() const { return m_pools.empty(); }
    QStringList keys() const;
    const std::vector<ZarnAmmPoolState412> &values() const { return m_pools; }
    const ExactInt &generation() const { return m_generation; }

    // A batch of one.
    void assign(const QString &poolId, const ZarnAmmPoolState412 &pool);
    void addAll(const std::vector<Entry> &map) { addEntries(map); }
    // EngineStateError "INVALID_ZARN_POOL_REGISTRATION", "DUPLICATE_ZARN_POOL_ID",
    // "ROUTE_POOL_LIMIT" or "POOL_CATALOG_CHANGED"; an empty batch changes nothing.
    void addEntries(const std::vector<Entry> &entries);
    std::optional<ZarnAmmPoolState412> remove(const QString &poolId);
    // Never calls the factory: an absent id is EngineStateError "POOL_REGISTRY_FACTORY_UNSUPPORTED".
    const ZarnAmmPoolState412 &putIfAbsent(const QString &poolId, const std::function<ZarnAmmPoolState412()> &factory);
    // Removes the pools one by one.
    void clear();

private:
    std::vector<ZarnAmmPoolState412> m_pools;
    QHash<QString, std::size_t> m_positionById;
    ExactInt m_generation = 0;
};

// The process-wide holder of the own pools and of the approved fee quote.
class ZarnDexAmmEngine412 {
public:
    static ZarnDexAmmEngine412 &shared();

    // Built with the two seed pools at the first read, never replaced.
    const ZarnPreviewPoolRegistry &pools();

    // The approved fee map of a positive gross amount in 1e-8 units.
    static nlohmann::ordered_json quoteApprovedGrossFloorFee(qint64 grossAtoms);

    // The admission rule of every registry entry; never throws.
    static bool validPool(const QString &poolId, const ZarnAmmPoolState412 &pool);

    static std::vector<ZarnPreviewPoolRegistry::Entry> seedPools();

private:
    std::unique_ptr<ZarnPreviewPoolRegistry> m_pools;
};

} // namespace zarn
