#pragma once

#include <QWidget>

#include <functional>

namespace zarn {

class ZarnIconBadge;

// A list row card: icon badge, translated title and optional subtitle, then a
// trailing view (for instance a switch) or a chevron. A tap anywhere calls back; a
// row with a callback is a Tab stop that Enter or Space presses, and draws the focus
// mark on its card.
class ZarnGlassRow : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    ZarnGlassRow(QString icon, QString title, QString subtitle = {}, QWidget *trailing = nullptr, Callback onTap = {},
                 QWidget *parent = nullptr);

    QString displayedTitle() const { return m_title; }
    QString displayedSubtitle() const { return m_subtitle; }
    bool showsSubtitle() const { return !m_subtitleSource.isEmpty(); }
    bool showsChevron() const { return m_trailing == nullptr; }
    QWidget *trailing() const { return m_trailing; }
    ZarnIconBadge *badge() const { return m_badge; }
    void setOnTap(Callback onTap);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void retranslate();
    QRectF cardRect() const;

    QString m_titleSource, m_subtitleSource;
    QString m_title, m_subtitle;
    ZarnIconBadge *m_badge = nullptr;
    QWidget *m_trailing = nullptr;
    QWidget *m_textBlock = nullptr;
    QWidget *m_chevron = nullptr;
    Callback m_onTap;
};

} // namespace zarn
