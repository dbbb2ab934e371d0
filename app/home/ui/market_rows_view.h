#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QAbstractScrollArea;

namespace zarn {

class ZarnMarketListModel;
struct ZarnMarketAsset;

// The market rows of the exchange tab over a list model. Rows have one height, so the
// view knows its size without building them; it builds the rows the enclosing scroll
// area shows, with some to spare on both sides, and drops the others. A list of ten
// thousand rows costs a few dozen widgets.
class ZarnMarketRowsView final : public QWidget {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget *(const ZarnMarketAsset &row)>;

    static constexpr int kRowPitch = 108; // the card with its bottom margin
    static constexpr int kRowsBefore = 8;
    static constexpr int kRowsAfter = 24;

    ZarnMarketRowsView(ZarnMarketListModel &model, RowFactory factory, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Positions whose row widgets exist now.
    int builtCount() const { return int(m_built.size()); }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void modelReset();
    void layoutRows();
    QAbstractScrollArea *scrollArea() const;

    ZarnMarketListModel &m_model;
    RowFactory m_factory;
    std::map<int, QWidget *> m_built;
    QPointer<QAbstractScrollArea> m_scroll;
};

} // namespace zarn
