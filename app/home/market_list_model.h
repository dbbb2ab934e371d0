#pragma once

#include "markets/exchange_market_service.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

namespace zarn {

// The visible market rows as a list model: the candidate rows are shared, the filter
// only hands the positions that pass, so a keystroke copies no row.
class ZarnMarketListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SymbolRole = Qt::UserRole + 1,
        NameRole,
        PairRole,
        PriceRole,
        ChangeRole,
        TradingRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::shared_ptr<const std::vector<ZarnMarketAsset>> rows, std::vector<int> visible);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row at a visible position; the position must be below rowCount().
    const ZarnMarketAsset &asset(int position) const { return (*m_rows)[std::size_t(m_visible[std::size_t(position)])]; }

private:
    std::shared_ptr<const std::vector<ZarnMarketAsset>> m_rows = std::make_shared<const std::vector<ZarnMarketAsset>>();
    std::vector<int> m_visible;
};

} // namespace zarn
