/*
 * Shows a biometric setting as a rounded panel with a badge, a title, a subtitle and a switch. The
 * switch only asks for a change: a click is passed to the owner's callback, and the shown state
 * follows once setValue() is called. The title is kept in full beside its label, so each resize or
 * language change can cut it afresh.
 */
#include "signin/ui/compact_biometric_card.h"

#include "frame/kit/icon_badge.h"
#include "frame/kit/kit_style.h"
#include "frame/kit/toggle_switch.h"
#include "frame/l10n/locale.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarn {

ZarnCompactBiometricCard::ZarnCompactBiometricCard(bool value, std::function<void(bool)> onChanged, QString switchId, QWidget *parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("compact-biometric-card"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new ZarnIconBadge(QStringLiteral("fingerprint"), 40, ZarnKitStyle::color(ZarnKitStyle::kCyan), this));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setFont(ZarnKitStyle::textFont(15, 700));
    // Ignoring the width hint lets the layout make the label narrower than its text, which leaves
    // the cutting to elideTitle().
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle = new QLabel(this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(ZarnKitStyle::textFont(12));
    m_subtitle->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    m_switch = new ZarnToggleSwitch(this);
    m_switch->setObjectName(switchId);
    m_switch->setChecked(value);
    connect(m_switch, &QCheckBox::clicked, this, [this](bool next) {
        // The owner decides; until it sets the value the switch shows the old one.
        m_switch->setChecked(m_value);
        // Runs after the switch is put back, so a setValue() made inside the callback is not
        // overwritten. From off, a click shows off again and passes true.
        if (m_onChanged)
            m_onChanged(next);
    });
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    retranslate();
}

// Does not call m_onChanged, because setChecked() does not emit clicked; the owner can call this
// from its callback without a loop.
void ZarnCompactBiometricCard::setValue(bool value)
{
    m_value = value;
    m_switch->setChecked(value);
}

void ZarnCompactBiometricCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ZarnCompactBiometricCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideTitle();
}

void ZarnCompactBiometricCard::elideTitle()
{
    // One line, cut with an ellipsis when narrow.
    const int room = m_title->width();
    // Cuts from m_titleText, not from the label's text, so a wider card gets the lost letters
    // back. Without a width or while hidden, the full text is set.
    m_title->setText(room > 0 && m_title->isVisible() ? m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, room) : m_titleText);
    m_title->setToolTip(m_titleText);
}

void ZarnCompactBiometricCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // The half pixel inset centres the 1 pixel outline on the outermost pixels, so the widget's
    // edge does not clip it.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(panel, ZarnKitStyle::color(ZarnKitStyle::kNavy));
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kCyan, 90), 1));
    p.drawPath(panel);
}

void ZarnCompactBiometricCard::retranslate()
{
    const auto &locale = ZarnLocale::instance();
    const QString title = locale.text(QStringLiteral("biometric_title"), QStringLiteral("Biyometrik güvenlik"));
    m_titleText = title;
    elideTitle();
    m_subtitle->setText(locale.text(QStringLiteral("biometric_subtitle"), QStringLiteral("Parmak izinizle güvenli giriş")));
}

} // namespace zarn
