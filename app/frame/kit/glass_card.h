#pragma once

#include <QMargins>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

class QPainter;

namespace zarn {

// The wave drawn at the foot of a glass card.
class _ZarnCyanWavePainter {
public:
    // The closed wave shape for a card of the given size.
    static QPainterPath shape(const QSizeF &size);
    // The two curves of the crest as an open line.
    static QPainterPath crest(const QSizeF &size);
    static void paint(QPainter &p, const QRectF &rect);
};

// A dark rounded panel (radius 20) with a thin cyan border, a soft cyan shadow below,
// an optional wave backdrop and an optional corner logo, holding one child view.
class ZarnGlassCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QMargins inner = {16, 16, 16, 16};
        QMargins outer = {0, 0, 0, 12};
        bool wave = true;
        bool logo = false;
        int logoSize = 96;
        qreal radius = 20;
    };

    explicit ZarnGlassCard(QWidget *child = nullptr, QWidget *parent = nullptr);
    ZarnGlassCard(QWidget *child, Options options, QWidget *parent = nullptr);
    // A card without the wave, named for lookups.
    static ZarnGlassCard *plain(QWidget *child, const QString &objectName, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    const Options &options() const { return m_options; }
    bool waveShown() const { return m_options.wave; }
    bool logoShown() const { return m_options.logo && !m_logo.isNull(); }
    // The panel inside the outer spacing, and the logo's place in it.
    QRectF panelRect() const;
    QRectF logoRect() const;
    // Where the wave is drawn: a band at the foot of the panel, clear of the child.
    QRectF waveRect() const;

    // The logo read afresh; with a side, scaled to that many logical pixels at the
    // given pixel ratio, so that a widget keeps only what it draws.
    static QPixmap logoPixmap(int side = 0, qreal pixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child = nullptr;
    Options m_options;
    QPixmap m_logo;
};

} // namespace zarn
