#pragma once

#include <QColor>
#include <QWidget>

namespace zarn {

// A square badge (radius 12, dark teal gradient, thin cyan border) with an icon of
// the Material Icons font centred at 54 % of the side.
class ZarnIconBadge : public QWidget {
    Q_OBJECT
public:
    ZarnIconBadge(QString icon, int side = 44, QColor iconColor = {}, QWidget *parent = nullptr);

    QString iconName() const { return m_icon; }
    int side() const { return m_side; }
    QColor iconColor() const { return m_color; }
    int iconPixelSize() const { return qRound(m_side * 0.54); }

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_side;
    QColor m_color;
};

} // namespace zarn
