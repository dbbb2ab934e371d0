/*
 * Shows shared market rows to Qt views through a list of positions, which setRows() replaces
 * together with the rows and the other methods read through.
 */
#include "home/market_list_model.h"

namespace zarn {

// Both parts change inside one model reset, so views do not pair new positions with old rows. Null
// rows become an empty list, and the positions given must lie inside the rows.
void ZarnMarketListModel::setRows(std::shared_ptr<const std::vector<ZarnMarketAsset>> rows, std::vector<int> visible)
{
    beginResetModel();
    m_rows = rows ? std::move(rows) : std::make_shared<const std::vector<ZarnMarketAsset>>();
    m_visible = std::move(visible);
    endResetModel();
}

// The list is flat, so a valid parent has no children.
int ZarnMarketListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_visible.size()); }

QVariant ZarnMarketListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const ZarnMarketAsset &row = asset(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case PairRole: return row.pair;
    case SymbolRole: return row.symbol;
    case NameRole: return row.name;
    case PriceRole: return row.priceDisplay();
    case ChangeRole: return row.changeDisplay();
    case TradingRole: return row.tradingSupported;
    default: return {};
    }
}

QHash<int, QByteArray> ZarnMarketListModel::roleNames() const
{
    return {{SymbolRole, "symbol"}, {NameRole, "name"}, {PairRole, "pair"}, {PriceRole, "price"}, {ChangeRole, "change"}, {TradingRole, "trading"}};
}

} // namespace zarn
