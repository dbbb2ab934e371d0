/*
 * Presents the asset catalogue as a list that grows window by window, with one footer row at the
 * end while more entries remain. Changing the query, filter or chain starts again at offset 0
 * through resetAndLoad(); fetchMore() appends through loadNextChunk(). m_loaded and m_hasMore
 * together determine the row count, so they change only between the matching begin and end calls.
 * Both loading paths end with summaryChanged().
 */
#include "markets/permissionless_catalog_model.h"

namespace zarn {

ZarnPermissionlessCatalogModel::ZarnPermissionlessCatalogModel(ZarnUnlimitedPermissionlessAssetCatalog &catalog,
                                                               QObject *parent)
    : QAbstractListModel(parent), m_catalog(catalog)
{
}

int ZarnPermissionlessCatalogModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The footer counts as a row: 50 loaded entries with more to come give 51 rows.
    return int(m_loaded.size()) + (m_hasMore ? 1 : 0);
}

const ZarnPermissionlessAssetEntry *ZarnPermissionlessCatalogModel::entryAt(int row) const
{
    if (row < 0 || row >= int(m_loaded.size()))
        return nullptr;
    // Points into m_loaded, so it is valid only until the next load or reset.
    return &m_loaded[std::size_t(row)];
}

QVariant ZarnPermissionlessCatalogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Handled before entryAt(), which returns null for the footer row.
    if (isFooter(index.row()))
        return role == FooterRole ? QVariant(true) : QVariant();
    const ZarnPermissionlessAssetEntry *e = entryAt(index.row());
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return e->symbol + QStringLiteral(" · ") + e->name;
    case CanonicalIdRole:
        return e->canonicalId;
    case FooterRole:
        return false;
    case FavoriteRole:
        // Asked from the catalogue on each call rather than stored in the row, so a toggle needs
        // only a dataChanged signal.
        return m_catalog.isFavorite(e->canonicalId);
    default:
        return {};
    }
}

bool ZarnPermissionlessCatalogModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_hasMore;
}

void ZarnPermissionlessCatalogModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        loadNextChunk();
}

void ZarnPermissionlessCatalogModel::setQuery(const QString &query)
{
    m_query = query;
    resetAndLoad();
}

void ZarnPermissionlessCatalogModel::setFilterMode(ZarnCatalogFilterMode mode)
{
    m_mode = mode;
    resetAndLoad();
}

void ZarnPermissionlessCatalogModel::setSelectedChainId(std::optional<QString> chainId)
{
    m_chain = std::move(chainId);
    resetAndLoad();
}

void ZarnPermissionlessCatalogModel::resetAndLoad()
{
    beginResetModel();
    m_loaded.clear();
    const ZarnCatalogWindow w = m_catalog.queryContinuousWindow(m_chain, m_mode, 0, m_query);
    m_loaded = w.items;
    m_total = w.total;
    m_hasMore = w.hasMore;
    endResetModel();
    Q_EMIT summaryChanged();
}

void ZarnPermissionlessCatalogModel::loadNextChunk()
{
    if (!m_hasMore)
        return;
    // The number of loaded entries, without the footer, is also the offset of the next window; it
    // holds because each change of query, mode or chain reloads from 0.
    const int offset = int(m_loaded.size());
    ZarnCatalogWindow w = m_catalog.queryContinuousWindow(m_chain, m_mode, offset, m_query);
    // The footer row stays last while more follow; it goes with the last window.
    if (!w.items.empty()) {
        // New rows go in before the footer: with 50 loaded and 50 arriving, rows 50 to 99 are
        // inserted and the footer moves from 50 to 100.
        beginInsertRows({}, offset, offset + int(w.items.size()) - 1);
        m_loaded.insert(m_loaded.end(), std::make_move_iterator(w.items.begin()), std::make_move_iterator(w.items.end()));
        endInsertRows();
    }
    m_total = w.total;
    if (!w.hasMore) {
        // Taken after the insertion, when the footer sits right behind the last entry. m_hasMore
        // flips between begin and end so that rowCount() drops by one exactly when the view
        // expects it.
        const int footer = int(m_loaded.size());
        beginRemoveRows({}, footer, footer);
        m_hasMore = false;
        endRemoveRows();
    }
    Q_EMIT summaryChanged();
}

void ZarnPermissionlessCatalogModel::toggleFavorite(int row)
{
    const ZarnPermissionlessAssetEntry *e = entryAt(row);
    if (!e)
        return;
    // The list is not queried again, so the row stays where it is until the next reset.
    m_catalog.toggleFavorite(e->canonicalId);
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {FavoriteRole});
}

QString ZarnPermissionlessCatalogModel::summary() const
{
    return QString::fromUtf8("Toplam Eşleşen: ") + QString::number(m_total) + QString::fromUtf8(" · Yüklü: ")
           + QString::number(m_loaded.size())
           + QString::fromUtf8(" · Kesintisiz Sanal Liste (Sayfa Numarası Yok · Listeleme Güvenilirlik Garantisi Değildir)");
}

QString ZarnPermissionlessCatalogModel::subtitle(const ZarnPermissionlessAssetEntry &e)
{
    return e.chainId + QStringLiteral(" · ") + QString::number(e.decimals) + QString::fromUtf8("d · SENTETİK TEST · ")
           + tradabilityText(e.tradability) + QStringLiteral(" · Hacim: ") + exactText(e.volume);
}

QString ZarnPermissionlessCatalogModel::submit(const QString &contractAddress, const QString &decimalsText,
                                               const QString &name, const QString &symbol, const QString &website,
                                               bool *listed)
{
    bool ok = false;
    int decimals = decimalsText.trimmed().toInt(&ok);
    // Empty text or "1.5" fails to parse and goes on as -1, leaving the verdict and its error code
    // to the catalogue.
    if (!ok)
        decimals = -1;
    // The listing goes to the chain currently chosen as the filter, or to the default when none is
    // set.
    const QString chain = m_chain.value_or(QString::fromLatin1(kDefaultChain));
    const QString site = website.trimmed();
    const ZarnPermissionlessListingResult result = m_catalog.submitPermissionlessListing(
        chain, contractAddress, decimals, name, symbol, site.isEmpty() ? std::nullopt : std::optional<QString>(site));
    // Both are required because the success text below dereferences the entry.
    const bool done = result.listed && result.entry;
    if (listed)
        *listed = done;
    const QString feedback = done ? QString::fromUtf8("Listelendi (Merkezi Onaysız · 0 Ücret): ") + result.entry->symbol
                                        + QStringLiteral(" [") + tradabilityText(result.entry->tradability)
                                        + QLatin1Char(']')
                                  : QStringLiteral("Listeleme Reddedildi: ") + result.errorCode.value_or(QString());
    // Reloads after a rejection too, which brings the list back to its first window.
    resetAndLoad();
    return feedback;
}

} // namespace zarn
