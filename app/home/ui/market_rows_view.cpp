/*
 * Keeps a long list cheap to scroll by holding widgets just for rows in or near the visible band.
 * Showing, scrolling and resizing end in layoutRows(), which works out the band, drops rows
 * outside it, builds the missing ones and places the rest. A model reset discards the built rows
 * first, since a position may then stand for another asset.
 */
#include "home/ui/market_rows_view.h"

#include "home/market_list_model.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace zarn {

ZarnMarketRowsView::ZarnMarketRowsView(ZarnMarketListModel &model, RowFactory factory, QWidget *parent)
    : QWidget(parent), m_model(model), m_factory(std::move(factory))
{
    setObjectName(QStringLiteral("exchange-market-rows"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &ZarnMarketRowsView::modelReset);
    layoutRows();
}

QSize ZarnMarketRowsView::sizeHint() const { return {200, m_model.rowCount() * kRowPitch}; }

QAbstractScrollArea *ZarnMarketRowsView::scrollArea() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            return area;
    return nullptr;
}

void ZarnMarketRowsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QAbstractScrollArea *area = scrollArea();
    if (area != m_scroll) {
        // A view moved into another scroll area would otherwise still lay out on the old bar's
        // signals.
        if (m_scroll)
            disconnect(m_scroll->verticalScrollBar(), nullptr, this, nullptr);
        m_scroll = area;
        if (area)
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ZarnMarketRowsView::layoutRows);
    }
    layoutRows();
}

void ZarnMarketRowsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRows();
}

void ZarnMarketRowsView::modelReset()
{
    for (auto &entry : m_built) {
        entry.second->hide();
        entry.second->deleteLater();
    }
    m_built.clear();
    // The size hint follows the row count, so the parent layout has to ask for it again.
    updateGeometry();
    layoutRows();
}

void ZarnMarketRowsView::layoutRows()
{
    // A replaced view waits for its deletion hidden; it builds nothing more.
    if (testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden))
        return;
    const int count = m_model.rowCount();
    // The band of this view that the scroll area shows; before the first show the top.
    int top = 0;
    int bottom = 0;
    if (m_scroll && isVisible()) {
        QWidget *viewport = m_scroll->viewport();
        // The view's corner in viewport coordinates, negative once scrolled down. Scrolled by 1080
        // with a viewport 540 high: top 1080, bottom 1620, first 10 - 8 = 2, last 15 + 24 = 39 in
        // a long list.
        const QPoint origin = mapTo(viewport->window(), QPoint(0, 0)) - viewport->mapTo(viewport->window(), QPoint(0, 0));
        top = std::max(0, -origin.y());
        bottom = std::max(top, viewport->height() - origin.y());
    }
    int first = std::max(0, top / kRowPitch - kRowsBefore);
    // An empty model gives last = -1: old rows are dropped and none is built.
    int last = std::min(count - 1, bottom / kRowPitch + kRowsAfter);
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (it->first < first || it->first > last) {
            it->second->hide();
            it->second->deleteLater();
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        // A missing position gets a null entry here, filled through the reference.
        QWidget *&row = m_built[i];
        if (!row) {
            row = m_factory(m_model.asset(i));
            row->setParent(this);
            row->show();
        }
        row->setGeometry(0, i * kRowPitch, width(), kRowPitch);
    }
}

} // namespace zarn
