#pragma once

#include "markets/dex_amm_engine.h"
#include "markets/exact_integer.h"
#include "markets/smart_route_planner.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// A listed test token.
struct ZarnListedToken {
    QString tokenId;
    QString symbol; // upper case
    QString name;
    int decimals = 0;
    QString mintAuthority = QStringLiteral("NONE");

    // Integer part, ".", then the fraction left-padded with zeros and cut to at most
    // 8 digits; the plain integer when decimals is 0.
    QString formatUnits(const ExactInt &amount) const;
};

// A dynamic pool created between two known assets; its LP amounts exist only here.
struct ZarnDynamicPoolCreationResult {
    QString poolId;
    ZarnAmmPoolState412 pool;
    ExactInt permanentlyLockedLp;
    ExactInt providerLp;
};

// Entries by "SYMBOL:chain-id" and entry keys by symbol prefix (up to 4 characters).
template<typename T>
class ZarnDynamicTokenCatalog {
public:
    void upsert(const QString &symbol, const QString &chainId, const T &entry)
    {
        const QString upper = symbol.toUpper();
        const QString key = upper + QLatin1Char(':') + chainId.toLower();
        const bool isNew = m_entries.count(key) == 0;
        m_entries.insert_or_assign(key, entry);
        if (!isNew)
            return;
        for (qsizetype length = 1; length <= qMin<qsizetype>(4, upper.size()); ++length)
            m_prefixIndex[upper.left(length)].append(key);
    }
    const std::map<QString, T> &entries() const { return m_entries; }
    const std::map<QString, QStringList> &prefixIndex() const { return m_prefixIndex; }

private:
    std::map<QString, T> m_entries;
    std::map<QString, QStringList> m_prefixIndex;
};

// Admits test tokens of the own test network after their record was read back from
// the node and passed the listing rules, and creates dynamic pools between known
// assets. Memory only, for the life of the process.
class ZarnDynamicTokenListingService {
public:
    using Amount = ExactInt;
    // The node look-up of one token record; nothing when the node has no such token.
    using Fetch = std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>(QString tokenId)>;

    static constexpr const char *kOwnChainId = "zarn-testnet-lab-1";

    // The process-wide service; its route planner starts with the AMM engine's pools.
    static ZarnDynamicTokenListingService &shared();

    ZarnDynamicTokenListingService();
    explicit ZarnDynamicTokenListingService(const std::vector<ZarnAmmPoolState412> &seedPools);

    // Refusals are EngineArgumentError / EngineStateError with the listing codes; the
    // duplicate-id check runs before fetch is awaited, everything else after it.
    // Errors of fetch pass through unchanged. Nothing changes before the final store.
    QCoro::Task<ZarnListedToken> verifyAndListTokenViaRpc(Fetch fetch, QString tokenId);

    // A pool of two known assets with its derived id; EngineStateError
    // "IDENTICAL_PAIR_TOKENS_REJECTED", "UNLISTED_TOKEN_IN_PAIR:A/B",
    // "DUPLICATE_PAIR_REJECTED:<pair key>" or the first-liquidity refusals.
    ZarnDynamicPoolCreationResult createDynamicLiquidityPool(const QString &assetA, const QString &assetB,
                                                             qint64 reserveAUnits, qint64 reserveBUnits);

    // "zarnx_pair_" + 24 hex digits of SHA-256("ZARN_DEX_PAIR_V1::" + pair key).
    static QString dynamicPoolId(const QString &pairKey);

    bool isKnownAsset(const QString &symbol) const;

    const std::vector<ZarnListedToken> &listedTokens() const { return m_listed; }
    const std::vector<ZarnDynamicPoolCreationResult> &dynamicPools() const { return m_pools; }
    const ZarnDynamicTokenCatalog<ZarnListedToken> &catalog() const { return m_catalog; }
    const ZarnSmartRoutePlanner &routePlanner() const { return m_routePlanner; }

    // The balance table: owner -> token id -> amount in the token's smallest units.
    Amount tokenBalance(const QString &address, const QString &tokenId) const;
    const std::map<QString, std::map<QString, Amount>> &tokenBalances() const { return m_balances; }
    // Emptied when the wallet locks.
    void clearAllBalances() { m_balances.clear(); }

    // Test seams of the screens that read the service: a token and a balance put in
    // place without the listing rules.
    void listToken(ZarnListedToken token);
    void setTokenBalance(const QString &address, const QString &tokenId, Amount amount);
    // Empty tables and a fresh route planner (tests).
    void resetForTests();

private:
    ZarnListedToken admitRecord(const nlohmann::ordered_json &record, const QString &id);
    void store(const ZarnListedToken &token, const QString &chainId);

    ZarnDynamicTokenCatalog<ZarnListedToken> m_catalog;
    std::vector<ZarnListedToken> m_listed;
    QHash<QString, std::size_t> m_listedPositionById;
    QHash<QString, QString> m_symbolToId;
    std::map<QString, std::map<QString, Amount>> m_balances;
    std::vector<ZarnDynamicPoolCreationResult> m_pools;
    QSet<QString> m_pairKeys;
    std::vector<ZarnAmmPoolState412> m_seedPools;
    ZarnSmartRoutePlanner m_routePlanner;
};

} // namespace zarn
