#pragma once

#include "lab/extensible_chain_adapter_registry.h"
#include "markets/exact_integer.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace zarn {

enum class ZarnAssetTradabilityStatus {
    tradableOnVerifiedTestnet, // own test chain, not blocked by the token inspector
    unprovenChainBlocked,      // one of the other test chains
    flaggedHighRisk,           // blocked by the token inspector, listed all the same
};

// The member's own name, as the screen shows it.
QString tradabilityName(ZarnAssetTradabilityStatus status);
// What the status means for the user, as a Turkish source text (the name is for support).
QString tradabilityText(ZarnAssetTradabilityStatus status);

enum class ZarnCatalogFilterMode { allByVolume, newListings, favoritesOnly };

// One listed asset; never changed once listed.
struct ZarnPermissionlessAssetEntry {
    QString canonicalId; // chain id ":" lower-case address ":" upper-case symbol
    QString chainId;     // trimmed, lower case
    QString symbol;
    QString name;
    QString contractAddress;
    int decimals = 0;
    ZarnAssetTradabilityStatus tradability = ZarnAssetTradabilityStatus::unprovenChainBlocked;
    ExactInt volume;
    qint64 listedAtUtcMs = 0;
};

struct ZarnCatalogWindow {
    bool hasMore = false;
    std::vector<ZarnPermissionlessAssetEntry> items;
    int total = 0;
};

struct ZarnPermissionlessListingResult {
    bool centralApprovalRequired = false;
    std::optional<ZarnPermissionlessAssetEntry> entry;
    std::optional<QString> errorCode;
    bool listed = false;
    ExactInt mandatoryListingFeeUnits = 0;
};

// The lab's open catalogue: anybody lists an asset of one of the six test chains,
// without approval or fee. Append-only, indexed by id and by address, browsed in
// windows of 40. Entries of equal rank keep their listing order, so consecutive
// windows never repeat or skip one.
class ZarnUnlimitedPermissionlessAssetCatalog {
public:
    static constexpr int kWindowSize = 40;
    static constexpr int kSyntheticCount = 200;

    ZarnUnlimitedPermissionlessAssetCatalog();

    void loadBulkSyntheticScaleEntries();
    ZarnPermissionlessListingResult submitPermissionlessListing(const QString &chainId, const QString &contractAddress,
                                                                int decimals, const QString &name, const QString &symbol,
                                                                const std::optional<QString> &projectWebsite = std::nullopt);
    ZarnCatalogWindow queryContinuousWindow(const std::optional<QString> &chainId, ZarnCatalogFilterMode mode, int offset,
                                            const QString &query) const;
    bool isFavorite(const QString &canonicalId) const { return m_favorites.contains(canonicalId); }
    void toggleFavorite(const QString &canonicalId);

    const ZarnExtensibleChainAdapterRegistry &registry() const { return m_registry; }
    const std::vector<ZarnPermissionlessAssetEntry> &entries() const { return m_entries; }

private:
    void appendEntry(ZarnPermissionlessAssetEntry entry);
    // Positions of all entries in the mode's rank order, kept until the next append.
    const std::vector<int> &rankOrder(ZarnCatalogFilterMode mode) const;

    ZarnExtensibleChainAdapterRegistry m_registry;
    std::vector<ZarnPermissionlessAssetEntry> m_entries;
    QHash<QString, int> m_idIndex;
    QHash<QString, std::vector<int>> m_addressIndex;
    QSet<QString> m_favorites;
    mutable std::vector<int> m_byVolume;
    mutable std::vector<int> m_byListing;
};

} // namespace zarn
