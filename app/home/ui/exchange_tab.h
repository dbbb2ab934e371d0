#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace zarn {

class ZarnHome;
class ZarnExchangeController;
class ZarnSegmentedTabs;
class ZarnMarketListModel;

// Tab 1 of the home: segments, search, the fixed-fee card with the refresh, the
// market rows with their star and "Al"/"Sat", load more and the empty card, the
// spot panels in professional mode and the pools view in its segment. The search
// field is built once so typing keeps its focus; the rows are rebuilt.
class ZarnExchangeTab final : public QWidget {
    Q_OBJECT
public:
    ZarnExchangeTab(ZarnHome &home, ZarnExchangeController &exchange, QWidget *parent = nullptr);

    void refresh();

private:
    QWidget *buildRows();
    QWidget *buildRow(const struct ZarnMarketAsset &row);

    ZarnHome &m_home;
    ZarnExchangeController &m_exchange;
    ZarnSegmentedTabs *m_segments = nullptr;
    ZarnMarketListModel *m_model = nullptr;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_rows;
    // Kept while its segment stays chosen: home rebuilds would close its sheets.
    QPointer<QWidget> m_pools;
    // Professional mode only; built once so its fields keep their focus.
    QPointer<QWidget> m_spotPanels;
};

} // namespace zarn
