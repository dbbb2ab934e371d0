#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace zarn {

// A rounded bar of equal-width segments; the selected one is highlighted and the
// highlight slides to a new selection over 180 ms. The bar keeps no selection of
// its own: a tap reports the position (also of the selected segment) and the
// owner sets the selected index.
class ZarnSegmentedTabs : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(int)>;
    static constexpr int kHighlightAnimationMs = 180;

    // icons: one entry per position; an absent entry (or a list shorter than the
    // labels) means no icon at that position.
    ZarnSegmentedTabs(QStringList labels, int selectedIndex, Callback onSelect,
                      QList<std::optional<QString>> icons = {}, QWidget *parent = nullptr);

    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    // The highlighted segment, or -1 when the selected index is outside the labels.
    int highlightedIndex() const;
    int count() const { return int(m_labels.size()); }
    bool segmentShowsIcon(int position) const;
    QString displayedLabel(int position) const { return m_translated.value(position); }
    QRectF segmentRect(int position) const;
    bool highlightAnimating() const;
    int highlightAnimationDuration() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    // Whether the segment's label is cut at the present width.
    bool segmentElided(int position) const;
    void noteElision();
    int positionAt(const QPointF &point) const;
    QRectF highlightRect() const;

    QStringList m_labels;
    QStringList m_translated;
    QList<std::optional<QString>> m_icons;
    int m_selected;
    Callback m_onSelect;
    qreal m_highlightPos; // fractional position while sliding
    QVariantAnimation *m_anim = nullptr;
};

} // namespace zarn
