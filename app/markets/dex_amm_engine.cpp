/*
 * Keeps the own pools in a vector with a hash from pool id to vector index, and holds the engine
 * that seeds them. Every way in, including the seeds, goes through addEntries and the engine's
 * validPool rule. The vector, the hash and the generation number must change together: each
 * non-empty batch and each removal raises the generation by one. The engine builds its registry on
 * the first call of pools and hands it out read-only.
 */
#include "markets/dex_amm_engine.h"

#include "markets/approved_economic_policy.h"
#include "markets/engine_errors.h"

namespace zarn {

namespace {

// Only ASCII letters and digits pass; QChar::isLetterOrNumber would also admit letters of other
// scripts.
bool isPoolIdChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'.'
           || u == u':' || u == u'-';
}

bool isWellFormedPoolId(const QString &poolId)
{
    if (poolId.isEmpty() || poolId.size() > 128)
        return false;
    for (QChar c : poolId) {
        if (!isPoolIdChar(c))
            return false;
    }
    return true;
}

bool isOwnPoolToken(const QString &token)
{
    return token == QLatin1String("ZARN") || token == QLatin1String("BTC") || token == QLatin1String("USDT");
}

[[noreturn]] void refuse(const char *code)
{
    throw EngineStateError(QString::fromLatin1(code));
}

} // namespace

const ZarnAmmPoolState412 *ZarnPreviewPoolRegistry::operator[](const QString &poolId) const
{
    auto it = m_positionById.constFind(poolId);
    // The pointer aims into m_pools, so adding or removing a pool can leave it dangling; use it
    // before the next change.
    return it == m_positionById.constEnd() ? nullptr : &m_pools[*it];
}

QStringList ZarnPreviewPoolRegistry::keys() const
{
    QStringList ids;
    ids.reserve(qsizetype(m_pools.size()));
    for (const auto &pool : m_pools)
        ids << pool.poolId();
    return ids;
}

void ZarnPreviewPoolRegistry::assign(const QString &poolId, const ZarnAmmPoolState412 &pool)
{
    addEntries({{poolId, pool}});
}

// Works in two phases: the checks only collect pointers to the caller's entries, and the pools are
// copied in at the end. The order of the checks decides the code, so an entry that is both invalid
// and a duplicate reports INVALID_ZARN_POOL_REGISTRATION.
void ZarnPreviewPoolRegistry::addEntries(const std::vector<Entry> &entries)
{
    const ExactInt recordedGeneration = m_generation;
    std::vector<const Entry *> staged;
    staged.reserve(entries.size());
    QHash<QString, const ExactInt *> stampById;
    stampById.reserve(qsizetype(entries.size()));
    for (const auto &entry : entries) {
        if (!ZarnDexAmmEngine412::validPool(entry.first, entry.second))
            refuse("INVALID_ZARN_POOL_REGISTRATION");
        // The second test catches an id that occurs twice within the same batch, which the live
        // hash cannot know yet.
        if (m_positionById.contains(entry.first) || stampById.contains(entry.first))
            refuse("DUPLICATE_ZARN_POOL_ID");
        // With 1,999 pools live, a batch of two fails on its second entry (1,999 + 1 reaches
        // 2,000) and the first is not added either.
        if (m_pools.size() + staged.size() >= std::size_t(maxPools))
            refuse("ROUTE_POOL_LIMIT");
        staged.push_back(&entry);
        stampById.insert(entry.first, &entry.second.stamp());
    }
    if (m_generation != recordedGeneration)
        refuse("POOL_CATALOG_CHANGED");
    // Checked again before anything goes live, one entry at a time and then as a whole.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Entry *entry : staged) {
            if (!ZarnDexAmmEngine412::validPool(entry->first, entry->second)
                || entry->second.stamp() != *stampById.value(entry->first))
                refuse("INVALID_ZARN_POOL_REGISTRATION");
        }
    }
    if (m_generation != recordedGeneration)
        refuse("POOL_CATALOG_CHANGED");
    if (staged.empty())
        return;
    // Room is made before the loop, so push_back does not reallocate m_pools between two entries.
    m_pools.reserve(m_pools.size() + staged.size());
    m_positionById.reserve(qsizetype(m_pools.size() + staged.size()));
    for (const Entry *entry : staged) {
        // The size before push_back is the index the new row gets, so these two lines must keep
        // their order.
        m_positionById.insert(entry->first, m_pools.size());
        m_pools.push_back(entry->second);
    }
    m_generation += 1;
}

// Reads poolId only in the find, before the row is moved out; clear relies on this, because it
// passes a reference to the id stored in that very row.
std::optional<ZarnAmmPoolState412> ZarnPreviewPoolRegistry::remove(const QString &poolId)
{
    auto it = m_positionById.find(poolId);
    if (it == m_positionById.end())
        return std::nullopt;
    // Copied out first, since erasing from the hash invalidates the iterator.
    const std::size_t position = *it;
    m_positionById.erase(it);
    std::optional<ZarnAmmPoolState412> removed = std::move(m_pools[position]);
    m_pools.erase(m_pools.begin() + std::ptrdiff_t(position));
    // Rows behind the gap moved down by one and need new indexes: after removing index 1 of three
    // pools, the pool at 2 is found at 1.
    for (std::size_t i = position; i < m_pools.size(); ++i)
        m_positionById[m_pools[i].poolId()] = i;
    m_generation += 1;
    return removed;
}

const ZarnAmmPoolState412 &ZarnPreviewPoolRegistry::putIfAbsent(const QString &poolId,
                                                                const std::function<ZarnAmmPoolState412()> &)
{
    if (const auto *pool = (*this)[poolId])
        return *pool;
    refuse("POOL_REGISTRY_FACTORY_UNSUPPORTED");
}

void ZarnPreviewPoolRegistry::clear()
{
    // Taking the last pool each time means no row has to shift or be indexed again.
    while (!m_pools.empty())
        remove(m_pools.back().poolId());
}

ZarnDexAmmEngine412 &ZarnDexAmmEngine412::shared()
{
    static ZarnDexAmmEngine412 engine;
    return engine;
}

std::vector<ZarnPreviewPoolRegistry::Entry> ZarnDexAmmEngine412::seedPools()
{
    const QString zarnUsdt = QStringLiteral("ZARN-USDT");
    const QString zarnBtc = QStringLiteral("ZARN-BTC");
    // Each ZARN side is 1,000,000 coins. Against 1,000,000 USDT that is one to one; against
    // 14.28571428 BTC it is about 70,000 ZARN for one BTC.
    return {
        {zarnUsdt, ZarnAmmPoolState412(zarnUsdt, QStringLiteral("ZARN"), QStringLiteral("USDT"), 100'000'000'000'000LL,
                                       100'000'000'000'000LL)},
        {zarnBtc, ZarnAmmPoolState412(zarnBtc, QStringLiteral("ZARN"), QStringLiteral("BTC"), 100'000'000'000'000LL,
                                      1'428'571'428LL)},
    };
}

const ZarnPreviewPoolRegistry &ZarnDexAmmEngine412::pools()
{
    // The seed batch goes through the same checks as any other and leaves the new registry at
    // generation 1.
    if (!m_pools)
        m_pools = std::make_unique<ZarnPreviewPoolRegistry>(seedPools());
    return *m_pools;
}

nlohmann::ordered_json ZarnDexAmmEngine412::quoteApprovedGrossFloorFee(qint64 grossAtoms)
{
    return ZarnApprovedEconomicPolicy412::calculateGrossFloorSwapFee(ExactInt(grossAtoms));
}

bool ZarnDexAmmEngine412::validPool(const QString &poolId, const ZarnAmmPoolState412 &pool)
{
    if (pool.poolId() != poolId || !isWellFormedPoolId(poolId))
        return false;
    const QString &a = pool.tokenA();
    const QString &b = pool.tokenB();
    if (a == b || !isOwnPoolToken(a) || !isOwnPoolToken(b))
        return false;
    // The two seed ids also fix the token order, so reserve A is ZARN there. Under another id the
    // pair may stand either way round.
    if (poolId == QLatin1String("ZARN-USDT") && !(a == QLatin1String("ZARN") && b == QLatin1String("USDT")))
        return false;
    if (poolId == QLatin1String("ZARN-BTC") && !(a == QLatin1String("ZARN") && b == QLatin1String("BTC")))
        return false;
    // As a and b differ, this leaves pools with ZARN on exactly one side; BTC against USDT is
    // refused.
    if (a != QLatin1String("ZARN") && b != QLatin1String("ZARN"))
        return false;
    return pool.reserveAUnits() > 0 && pool.reserveBUnits() > 0;
}

} // namespace zarn
