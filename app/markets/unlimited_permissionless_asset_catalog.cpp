/*
 * Keeps an append-only list of assets and answers searches over it one window at a time. New
 * entries come from a generated batch or from a listing request that passes a chain, metadata,
 * decimals and address check, and both paths go through appendEntry, which keeps the id and
 * address indexes in step with the list. A query first tries the text as a complete address;
 * otherwise it walks a cached rank order and filters by chain, favourites and text. Entries are
 * addressed by their position in the list, so removing or reordering them would break the indexes
 * and the cached orders.
 */
#include "markets/unlimited_permissionless_asset_catalog.h"

#include "frame/l10n/search_fold.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "security/token_security_check.h"
#include "wallet/assets/canonical_chain_asset.h"

#include <QDateTime>

#include <algorithm>

namespace zarn {

namespace {

// Builds the key for duplicate detection and favourites. The address and symbol are
// case-normalised here, but the chain id is taken as given, so callers must pass it already
// normalised. One address under two symbols gives two ids, which is why the address index holds a
// list of positions.
QString canonicalIdOf(const QString &chainId, const QString &address, const QString &symbol)
{
    return chainId + QLatin1Char(':') + address.toLower() + QLatin1Char(':') + symbol.toUpper();
}

// The query must already be folded, as queryContinuousWindow does once before its loop.
bool containsQuery(const ZarnPermissionlessAssetEntry &e, const QString &q)
{
    // No folded copies per entry: a search scans every entry.
    return zarnSearchContains(e.symbol, q) || zarnSearchContains(e.name, q) || zarnSearchContains(e.contractAddress, q);
}

// Cuts one window out of the matches and copies its entries, so the result holds no pointers into
// the catalogue. With 85 matches, offset 80 gives items 80 to 84 and hasMore false, since 80 + 40
// is not below 85. An offset past the end gives no items but still reports the total; a negative
// one counts as 0.
ZarnCatalogWindow windowOf(std::vector<const ZarnPermissionlessAssetEntry *> matches, int offset)
{
    ZarnCatalogWindow w;
    const int n = int(matches.size());
    w.total = n;
    const int from = std::max(0, offset);
    const int to = std::min(from + ZarnUnlimitedPermissionlessAssetCatalog::kWindowSize, n);
    for (int i = from; i < to; ++i)
        w.items.push_back(*matches[std::size_t(i)]);
    w.hasMore = from + ZarnUnlimitedPermissionlessAssetCatalog::kWindowSize < n;
    return w;
}

} // namespace

QString tradabilityName(ZarnAssetTradabilityStatus status)
{
    switch (status) {
    case ZarnAssetTradabilityStatus::tradableOnVerifiedTestnet:
        return QStringLiteral("tradableOnVerifiedTestnet");
    case ZarnAssetTradabilityStatus::unprovenChainBlocked:
        return QStringLiteral("unprovenChainBlocked");
    case ZarnAssetTradabilityStatus::flaggedHighRisk:
        return QStringLiteral("flaggedHighRisk");
    }
    // Reached only by a value outside the enumerators; the result is then a null string.
    return {};
}

QString tradabilityText(ZarnAssetTradabilityStatus status)
{
    switch (status) {
    case ZarnAssetTradabilityStatus::tradableOnVerifiedTestnet:
        return QStringLiteral("Doğrulanmış test ağında alınıp satılabilir");
    case ZarnAssetTradabilityStatus::unprovenChainBlocked:
        return QStringLiteral("Zinciri doğrulanmadı; alım-satım kapalı");
    case ZarnAssetTradabilityStatus::flaggedHighRisk:
        return QStringLiteral("Yüksek riskli olarak işaretli");
    }
    return {};
}

ZarnUnlimitedPermissionlessAssetCatalog::ZarnUnlimitedPermissionlessAssetCatalog() = default;

// Callers check m_idIndex for the id first, because inserting a known id would redirect it to the
// new position. The position is the size before the push, and both indexes are filled before the
// entry is moved from. Clearing the two orders makes rankOrder rebuild them on the next query.
void ZarnUnlimitedPermissionlessAssetCatalog::appendEntry(ZarnPermissionlessAssetEntry entry)
{
    const int position = int(m_entries.size());
    m_idIndex.insert(entry.canonicalId, position);
    m_addressIndex[entry.contractAddress.toLower()].push_back(position);
    m_entries.push_back(std::move(entry));
    m_byVolume.clear();
    m_byListing.clear();
}

void ZarnUnlimitedPermissionlessAssetCatalog::loadBulkSyntheticScaleEntries()
{
    const QString chain = QStringLiteral("zarn-testnet-lab-1");
    const qint64 start = QDateTime(QDate(2026, 11, 26), QTime(6, 0), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < kSyntheticCount; ++i) {
        ZarnPermissionlessAssetEntry e;
        e.symbol = QStringLiteral("TKN%1").arg(i);
        // The number is zero-padded to 16 digits, so i = 7 ends in 0000000000000007 and each
        // address has the same length.
        e.contractAddress = QStringLiteral("zarn1tasset") + QStringLiteral("%1").arg(i, 16, 10, QLatin1Char('0'));
        e.chainId = chain;
        e.canonicalId = canonicalIdOf(chain, e.contractAddress, e.symbol);
        // A second call finds the ids of the first and adds nothing.
        if (m_idIndex.contains(e.canonicalId))
            continue;
        e.name = QStringLiteral("Permissionless Asset #%1").arg(i);
        e.decimals = 8;
        e.tradability = ZarnAssetTradabilityStatus::tradableOnVerifiedTestnet;
        // Volume falls from 20000 at i = 0 to 100 at i = 199 while the listing time rises by one
        // second per entry, so within this batch the two rankings run in opposite directions.
        e.volume = 20000 - 100 * i;
        e.listedAtUtcMs = start + qint64(i) * 1000;
        appendEntry(std::move(e));
    }
}

// Checks run from chain to duplicate, and the first failure decides the error code. Nothing is
// stored until they have all passed. The last parameter, the website, is ignored.
ZarnPermissionlessListingResult ZarnUnlimitedPermissionlessAssetCatalog::submitPermissionlessListing(
    const QString &chainIdText, const QString &contractAddressText, int decimals, const QString &nameText,
    const QString &symbolText, const std::optional<QString> &)
{
    ZarnPermissionlessListingResult result;
    // Returns a copy of result as it stands, so fields set before the call, such as the known
    // entry of a duplicate, travel with the error code.
    auto refuse = [&result](const char *code) {
        result.errorCode = QString::fromLatin1(code);
        return result;
    };
    const QString chainId = ZarnExtensibleChainAdapterRegistry::registryKey(chainIdText);
    const std::optional<ZarnChainAdapterDescriptor> adapter = m_registry.getAdapter(chainId);
    if (!adapter)
        return refuse("UNKNOWN_CHAIN_ID");
    const QString symbol = symbolText.trimmed();
    const QString name = nameText.trimmed();
    const QString address = contractAddressText.trimmed();
    if (symbol.isEmpty() || name.isEmpty() || address.isEmpty())
        return refuse("MISSING_REQUIRED_ASSET_METADATA");
    if (decimals < 0 || decimals > 18)
        return refuse("INVALID_DECIMALS_RANGE");
    if (!adapter->matchesAddress(address))
        return refuse("INVALID_CONTRACT_ADDRESS_FOR_CHAIN");

    // Screened as an asset of the own test network; only the blocked flag counts.
    const ZarnCanonicalChainAsset asset(ZarnSupportedTestChain::zarnTestnet,
                                        chainId + QLatin1Char(':') + address + QLatin1Char(':') + symbol, symbol, name,
                                        decimals, false, address, false);
    // A blocked asset is not refused; the flag only decides its tradability below.
    const bool blocked = ZarnTokenSecurityInspector::inspect(asset).blocked;

    const QString canonicalId = canonicalIdOf(chainId, address, symbol);
    if (const auto known = m_idIndex.constFind(canonicalId); known != m_idIndex.constEnd()) {
        // The caller gets the entry already in the list, not the submitted values, with listed
        // still false.
        result.entry = m_entries[std::size_t(*known)];
        return refuse("ASSET_ALREADY_LISTED");
    }
    ZarnPermissionlessAssetEntry e;
    e.canonicalId = canonicalId;
    e.chainId = chainId;
    e.symbol = symbol;
    e.name = name;
    e.contractAddress = address;
    e.decimals = decimals;
    // The blocked flag outranks the chain: a blocked asset is flagged even on the canonical native
    // chain.
    e.tradability = blocked ? ZarnAssetTradabilityStatus::flaggedHighRisk
                    : adapter->isCanonicalNative ? ZarnAssetTradabilityStatus::tradableOnVerifiedTestnet
                                                 : ZarnAssetTradabilityStatus::unprovenChainBlocked;
    e.volume = 0;
    e.listedAtUtcMs = Platform::clock().nowUtcMs();
    // Copied before the move below, which leaves e without its contents.
    result.entry = e;
    result.listed = true;
    appendEntry(std::move(e));
    return result;
}

// Returns a cached list of positions, rebuilt when its size differs from that of the entries. This
// test is enough because entries do not change after listing and appendEntry clears both caches;
// code that edited a volume or time in place would have to clear them too. Favourites mode shares
// the volume order, and the reference is good until the next append.
const std::vector<int> &ZarnUnlimitedPermissionlessAssetCatalog::rankOrder(ZarnCatalogFilterMode mode) const
{
    const bool byListing = mode == ZarnCatalogFilterMode::newListings;
    std::vector<int> &order = byListing ? m_byListing : m_byVolume;
    if (order.size() == m_entries.size())
        return order;
    order.resize(m_entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Stable: equal ranks stay in listing order.
    if (byListing) {
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return m_entries[std::size_t(a)].listedAtUtcMs > m_entries[std::size_t(b)].listedAtUtcMs;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return m_entries[std::size_t(a)].volume > m_entries[std::size_t(b)].volume;
        });
    }
    return order;
}

// An empty query applies no text filter. The chain is trimmed and lower-cased to match the stored
// form, and total counts the matches after all filters, not the whole catalogue.
ZarnCatalogWindow ZarnUnlimitedPermissionlessAssetCatalog::queryContinuousWindow(const std::optional<QString> &chainIdText,
                                                                                 ZarnCatalogFilterMode mode, int offset,
                                                                                 const QString &query) const
{
    const QString q = query.trimmed().toLower(); // the address index's key
    const QString folded = zarnSearchFold(query.trimmed());
    const std::optional<QString> chain =
        chainIdText ? std::optional<QString>(chainIdText->trimmed().toLower()) : std::nullopt;

    // These pointers refer into m_entries and stay valid because nothing is appended before
    // windowOf copies the entries.
    std::vector<const ZarnPermissionlessAssetEntry *> matches;
    // A pasted address is looked up, whatever the ranking or favourites.
    if (!q.isEmpty()) {
        // Only a complete address hits here; part of one falls through to the text scan. Hits come
        // in listing order, and if the chain filter drops them all the answer is an empty window,
        // with no text search after it.
        if (const auto hit = m_addressIndex.constFind(q); hit != m_addressIndex.constEnd()) {
            for (int position : *hit) {
                const ZarnPermissionlessAssetEntry &e = m_entries[std::size_t(position)];
                if (!chain || e.chainId == *chain)
                    matches.push_back(&e);
            }
            return windowOf(std::move(matches), offset);
        }
    }
    const bool favouritesOnly = mode == ZarnCatalogFilterMode::favoritesOnly;
    matches.reserve(m_entries.size());
    for (int position : rankOrder(mode)) {
        const ZarnPermissionlessAssetEntry &e = m_entries[std::size_t(position)];
        if (chain && e.chainId != *chain)
            continue;
        if (favouritesOnly && !m_favorites.contains(e.canonicalId))
            continue;
        if (!folded.isEmpty() && !containsQuery(e, folded))
            continue;
        matches.push_back(&e);
    }
    return windowOf(std::move(matches), offset);
}

void ZarnUnlimitedPermissionlessAssetCatalog::toggleFavorite(const QString &canonicalId)
{
    // remove returns false when the id was absent, which is the case where it must be added. The
    // id is not checked against the listed entries.
    if (!m_favorites.remove(canonicalId))
        m_favorites.insert(canonicalId);
}

} // namespace zarn
