#pragma once

#include <QToolButton>

namespace zarn {

// A tool button that draws a kit icon itself: an icon that points along the reading
// direction (a back arrow) is mirrored in a right-to-left layout, which the icon
// font's glyph set as the button's text never is.
class ZarnIconToolButton final : public QToolButton {
    Q_OBJECT
public:
    ZarnIconToolButton(QString icon, int pixelSize, QWidget *parent = nullptr);
    QString iconName() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize sizeHint() const override;

private:
    QString m_icon;
    int m_pixelSize;
};

} // namespace zarn
