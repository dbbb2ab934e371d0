#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace zarn {

// One card of the lab page: a glass card with a part built once (fields that keep
// their focus and text while the page rebuilds) above a part that is built anew on
// every rebuild. A replaced part leaves the widget tree at once and is deleted on the
// next turn, so a button may replace the card it sits in.
class ZarnLabCard : public QWidget {
    Q_OBJECT
public:
    using Fill = std::function<void(QVBoxLayout *layout, QWidget *owner)>;

    ZarnLabCard(const QString &key, Fill body, Fill head = {}, QWidget *parent = nullptr);

    // The changing part; the fixed part too when the language changed.
    void rebuild(bool withHead = false);

private:
    QWidget *replace(QWidget *old, const Fill &fill, int index);

    Fill m_headFill;
    Fill m_bodyFill;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_head = nullptr;
    QWidget *m_body = nullptr;
};

namespace lab_ui {

inline const QColor kText{0xE6, 0xF1, 0xFF};
inline const QColor kGrey{0x8F, 0xA3, 0xBF};
inline const QColor kAmber{0xF5, 0x9E, 0x0B};
inline const QColor kGreen{0x22, 0xC5, 0x5E};
inline const QColor kRed{0xF8, 0x71, 0x71};
inline const QColor kCyan{0x22, 0xD3, 0xEE};

// A wrapped plain text; an empty key leaves the label unnamed.
QLabel *text(const QString &value, QWidget *parent, const QColor &color = kText, int pixelSize = 13, bool bold = false,
             const QString &key = {});
QLabel *title(const QString &value, QWidget *parent);
QLabel *mono(const QString &value, QWidget *parent, const QColor &color = kText, const QString &key = {});

} // namespace lab_ui

} // namespace zarn
