#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>

class QColor;
class QKeyEvent;
class QMouseEvent;

namespace zarn {

// Pieces the home's tabs share.

// A card, row or line that reacts to a left click released inside it, or to Enter
// or Space once Tab reached it.
class ZarnTapArea : public QWidget {
public:
    explicit ZarnTapArea(std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_onTap;
};

// A glass card: icon badge and bold (translated) title, then the content.
QWidget *zarnHomePanel(const QString &title, QWidget *content, const QString &icon, const QString &name);

// A kit icon drawn at twice its size, for buttons and tab items.
QIcon zarnHomeKitIcon(const QString &name, const QColor &color, int size);

} // namespace zarn
