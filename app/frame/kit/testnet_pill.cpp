/*
 * Shows a small rounded marker with a status dot and a translated label. Language and server
 * reachability changes both lead to retranslate, which recomputes the offline state, text, tooltip
 * and size hint together. sizeHint, textRect and shownText share the same paddings, so a pill at
 * its hinted size shows its whole label.
 */
#include "frame/kit/testnet_pill.h"

#include "frame/kit/elision.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/seams/server_reachability.h"

#include <QPainter>
#include <QtMath>

namespace zarn {
namespace {

constexpr int kPadH = 10;
constexpr int kPadV = 5;
constexpr int kDot = 7;
constexpr int kGap = 6;

QFont pillFont() { return ZarnKitStyle::textFont(12, 600); }

constexpr QRgb kOfflineDot = 0xFFEF4444;

} // namespace

ZarnTestnetPill::ZarnTestnetPill(QString label, QWidget *parent) : QWidget(parent), m_label(std::move(label))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnTestnetPill::retranslate);
    connect(&ZarnServerReachability::instance(), &ZarnServerReachability::changed, this, &ZarnTestnetPill::retranslate);
    retranslate();
}

void ZarnTestnetPill::retranslate()
{
    m_offline = !ZarnServerReachability::instance().reachable();
    // Only the exact source label "Testnet" gets the offline wording. Another label keeps its
    // text, while the dot colour and the tooltip still follow the offline state.
    if (m_offline && m_label == QLatin1String("Testnet"))
        m_translated = zarnTr(QStringLiteral("Testnet · bağlantı yok"));
    else
        m_translated = zarnTr(m_label);
    setAccessibleName(m_translated);
    setToolTip(m_offline ? zarnTr(QStringLiteral("Hesap sunucusuna ulaşılamıyor. Bağlantı geri gelince bu işaret yeniden yeşil olur."))
                         : QString());
    updateGeometry();
    if (width() > 0)
        zarnNoteElision(this, shownText() != m_translated, m_translated);
    update();
}

void ZarnTestnetPill::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    zarnNoteElision(this, shownText() != m_translated, m_translated);
}

QSize ZarnTestnetPill::sizeHint() const
{
    // The integer advance rounds down; the text would lose its last letters to the ellipsis.
    const QFontMetricsF fm(pillFont());
    // For an advance of 50.2 and a font height of 15 this gives 20 + 7 + 6 + 51 + 1 = 85 by 10 +
    // 15 = 25. The final 1 covers the two half-pixel insets in textRect.
    return {kPadH * 2 + kDot + kGap + qCeil(fm.horizontalAdvance(m_translated)) + 1, kPadV * 2 + qMax(kDot, qCeil(fm.height()))};
}

QRectF ZarnTestnetPill::textRect() const
{
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // From right to left the dot moves to the right end and the text starts at the left padding;
    // the text width is the same either way. paintEvent computes the dot position again with this
    // formula, so the two must change together.
    const qreal dotX = isRightToLeft() ? r.right() - kPadH - kDot : r.left() + kPadH;
    const qreal textLeft = isRightToLeft() ? r.left() + kPadH : dotX + kDot + kGap;
    return {textLeft, r.top(), r.width() - 2 * kPadH - kDot - kGap, r.height()};
}

QString ZarnTestnetPill::shownText() const
{
    // Continuing the hinted width of 85: textRect is 84 - 20 - 13 = 51 wide, so 52 pixels are
    // allowed and the label stays whole. Both the painting and the elision note use this result.
    return QFontMetrics(pillFont()).elidedText(m_translated, Qt::ElideRight, int(textRect().width()) + 1);
}

void ZarnTestnetPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(ZarnKitStyle::color(ZarnKitStyle::kNavy, 235));
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kCyan, 90), 1));
    const qreal radius = qMin<qreal>(18, r.height() / 2);
    p.drawRoundedRect(r, radius, radius);

    const bool rtl = isRightToLeft();
    const qreal dotX = rtl ? r.right() - kPadH - kDot : r.left() + kPadH;
    p.setPen(Qt::NoPen);
    p.setBrush(ZarnKitStyle::color(m_offline ? kOfflineDot : ZarnKitStyle::kLive));
    p.drawEllipse(QRectF(dotX, r.center().y() - kDot / 2.0, kDot, kDot));

    p.setFont(pillFont());
    p.setPen(QColor(0xE2, 0xE8, 0xF0));
    p.drawText(textRect(), Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), shownText());
}

} // namespace zarn
