#pragma once

// Small building blocks of the account security centre's cards.
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

class QWidget;

namespace zarn {
class ZarnNavigator;
}

namespace zarn::account_security_ui {

// The navigator `context` is shown on, else the vault gate's.
ZarnNavigator *securityCentreNavigator(const QWidget *context = nullptr);

inline const QColor kGreen(0x22, 0xC5, 0x5E);
inline const QColor kAmber(0xF5, 0x9E, 0x0B);
inline const QColor kGrey(0x94, 0xA3, 0xB8);
inline const QColor kCyan(0x22, 0xD3, 0xEE);
inline const QColor kRed(0xEF, 0x44, 0x44);

inline QFrame *card(QWidget *parent, const QString &key = {})
{
    auto *frame = new QFrame(parent);
    if (!key.isEmpty())
        frame->setObjectName(key);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(15,23,42,0.85); border: 1px solid rgba(34,211,238,0.35);"
                                        " border-radius: 14px; }")
                             .arg(key.isEmpty() ? QStringLiteral("x") : key));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    return frame;
}

inline QVBoxLayout *body(QFrame *frame) { return static_cast<QVBoxLayout *>(frame->layout()); }

inline QLabel *text(const QString &value, QWidget *parent, const QColor &color = QColor(0xE2, 0xE8, 0xF0),
                    bool bold = false, const QString &key = {})
{
    auto *label = new QLabel(value, parent);
    if (!key.isEmpty())
        label->setObjectName(key);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; %2 background: transparent; border: none; }")
                             .arg(color.name(), bold ? QStringLiteral("font-weight: bold;") : QString()));
    return label;
}

inline QLabel *heading(const QString &value, QWidget *parent) { return text(value, parent, QColor(Qt::white), true); }

} // namespace zarn::account_security_ui
