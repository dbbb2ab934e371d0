#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace zarn {

// Common part of the two kit buttons: a Turkish source label translated by the
// language service, an optional icon, and the rule that a button is enabled exactly
// when it has a tap callback (screens disable a button by passing none).
class ZarnKitButton : public QAbstractButton {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    ZarnKitButton(QString label, QString icon, Callback onTap, int height, QWidget *parent);

    void setOnTap(Callback onTap);
    // Another Turkish source label (a step that is done reads differently).
    void setLabel(const QString &label);
    bool hasCallback() const { return static_cast<bool>(m_onTap); }
    QString sourceLabel() const { return m_label; }
    QString displayedLabel() const { return m_translated; }
    QString iconName() const { return m_icon; }
    int barHeight() const { return m_height; }
    // Opacity the whole button is drawn with: 45 % while disabled.
    qreal paintOpacity() const;
    // The label is cut with an ellipsis at the present width, even on two lines (its
    // tooltip then holds it whole).
    bool labelElided() const;
    // Draws the bar at the same height and place as other's, so a glass button stands
    // level with a glow button beside it (the glow's room above and below included).
    void alignBarWith(const ZarnKitButton &other);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Enter presses the focused button, as Space does.
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // Room around the bar inside the widget (for the glow).
    virtual QMargins ownBarMargins() const { return {}; }
    QMargins barMargins() const { return m_alignedMargins.value_or(ownBarMargins()); }
    QRectF barRect() const;
    virtual void paintBar(QPainter &p, const QRectF &bar) const = 0;
    virtual QColor iconColor() const = 0;
    virtual QColor labelColor() const = 0;
    virtual QFont labelFont() const = 0;
    virtual int iconSize() const { return 20; }

private:
    void retranslate();
    int labelRoom() const;
    // The label as drawn: one line, or two broken at a space when one is too long.
    QStringList labelLines() const;
    void noteElision();

    std::optional<QMargins> m_alignedMargins;
    bool m_sized = false;
    QString m_label;
    QString m_translated;
    QString m_icon;
    Callback m_onTap;
    int m_height;
    QPointF m_ripplePos;
    qreal m_ripple = 0; // 0..1 while the ink ripple spreads
    QVariantAnimation *m_rippleAnim = nullptr;
};

// The glowing primary button: bright cyan gradient, dark bold label, cyan glow while enabled.
class ZarnGlowButton : public ZarnKitButton {
    Q_OBJECT
public:
    ZarnGlowButton(QString label, QString icon = {}, Callback onTap = {}, int height = 52, QWidget *parent = nullptr);
    bool hasGlow() const { return isEnabled(); }

protected:
    QMargins ownBarMargins() const override;
    void paintBar(QPainter &p, const QRectF &bar) const override;
    QColor iconColor() const override;
    QColor labelColor() const override;
    QFont labelFont() const override;
};

// The dark glass secondary button: navy gradient, thin cyan border, no shadow.
class ZarnGlassButton : public ZarnKitButton {
    Q_OBJECT
public:
    ZarnGlassButton(QString label, QString icon = {}, Callback onTap = {}, int height = 46, QWidget *parent = nullptr);

protected:
    void paintBar(QPainter &p, const QRectF &bar) const override;
    QColor iconColor() const override;
    QColor labelColor() const override;
    QFont labelFont() const override;
};

} // namespace zarn
