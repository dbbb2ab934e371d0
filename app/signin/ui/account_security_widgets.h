#pragma once

// Small building blocks of the account security centre's cards.
#include "frame/kit/toggle_switch.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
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

// A setting of a card as the settings tab shows its settings: the title in bold and the
// explanation below it, wrapping, with the kit's switch at the end of the row.
inline ZarnToggleSwitch *switchRow(QFrame *card, const QString &key, const QString &title, const QString &subtitle, bool on)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(title, card, QColor(Qt::white), true));
    if (!subtitle.isEmpty())
        texts->addWidget(text(subtitle, card, kGrey));
    row->addLayout(texts, 1);
    auto *sw = new ZarnToggleSwitch(card);
    sw->setObjectName(key);
    sw->setAccessibleName(title);
    sw->setChecked(on);
    row->addWidget(sw, 0, Qt::AlignVCenter);
    body(card)->addLayout(row);
    return sw;
}

} // namespace zarn::account_security_ui
