#pragma once

#include "markets/unlimited_permissionless_asset_catalog.h"

#include <QAbstractListModel>
#include <QString>

#include <optional>
#include <vector>

namespace zarn {

// The catalogue screen's continuous list: the windows asked for so far, one row per
// loaded entry and, while more match, a last "loading more" row. Only fetched windows
// are held; a filter change starts again from the first window.
class ZarnPermissionlessCatalogModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CanonicalIdRole = Qt::UserRole + 1, FooterRole, FavoriteRole };
    static constexpr const char *kDefaultChain = "zarn-testnet-lab-1";

    explicit ZarnPermissionlessCatalogModel(ZarnUnlimitedPermissionlessAssetCatalog &catalog, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    const ZarnUnlimitedPermissionlessAssetCatalog &catalog() const { return m_catalog; }
    const ZarnPermissionlessAssetEntry *entryAt(int row) const;
    bool isFooter(int row) const { return m_hasMore && row == int(m_loaded.size()); }
    int loadedCount() const { return int(m_loaded.size()); }
    int total() const { return m_total; }
    bool hasMore() const { return m_hasMore; }

    std::optional<QString> selectedChainId() const { return m_chain; }
    ZarnCatalogFilterMode filterMode() const { return m_mode; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    void setFilterMode(ZarnCatalogFilterMode mode);
    void setSelectedChainId(std::optional<QString> chainId);

    // Empties the list and loads the first window.
    void resetAndLoad();
    // Appends the next window.
    void loadNextChunk();
    // Flips the favourite in the catalogue and redraws the row; the list is not asked
    // again, so a cleared favourite stays in view until the next reload.
    void toggleFavorite(int row);

    // The Turkish source of the summary line.
    QString summary() const;
    // The row's subtitle, Turkish source.
    static QString subtitle(const ZarnPermissionlessAssetEntry &entry);

    // Lists one asset from the form's texts on the selected chain (the own test chain
    // when all are selected), then reloads. Returns the feedback line.
    QString submit(const QString &contractAddress, const QString &decimals, const QString &name,
                   const QString &symbol, const QString &website, bool *listed = nullptr);

Q_SIGNALS:
    // Total, loaded count or filters changed.
    void summaryChanged();

private:
    ZarnUnlimitedPermissionlessAssetCatalog &m_catalog;
    std::vector<ZarnPermissionlessAssetEntry> m_loaded;
    int m_total = 0;
    bool m_hasMore = false;
    std::optional<QString> m_chain;
    ZarnCatalogFilterMode m_mode = ZarnCatalogFilterMode::allByVolume;
    QString m_query;
};

} // namespace zarn
