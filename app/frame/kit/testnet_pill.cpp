#include "frame/kit/testnet_pill.h"

#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"

#include <QPainter>

namespace zarn {
namespace {

constexpr int kPadH = 10;
constexpr int kPadV = 5;
constexpr int kDot = 7;
constexpr int kGap = 6;

QFont pillFont() { return ZarnKitStyle::textFont(12, 600); }

} // namespace

ZarnTestnetPill::ZarnTestnetPill(QString label, QWidget *parent) : QWidget(parent), m_label(std::move(label))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnTestnetPill::retranslate);
    retranslate();
}

void ZarnTestnetPill::retranslate()
{
    m_translated = zarnTr(m_label);
    setAccessibleName(m_translated);
    updateGeometry();
    update();
}

QSize ZarnTestnetPill::sizeHint() const
{
    const QFontMetrics fm(pillFont());
    return {kPadH * 2 + kDot + kGap + fm.horizontalAdvance(m_translated), kPadV * 2 + qMax(kDot, fm.height())};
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
    p.setBrush(ZarnKitStyle::color(ZarnKitStyle::kLive));
    p.drawEllipse(QRectF(dotX, r.center().y() - kDot / 2.0, kDot, kDot));

    const qreal textLeft = rtl ? r.left() + kPadH : dotX + kDot + kGap;
    const QRectF textRect(textLeft, r.top(), r.width() - 2 * kPadH - kDot - kGap, r.height());
    p.setFont(pillFont());
    p.setPen(QColor(0xE2, 0xE8, 0xF0));
    const QFontMetrics fm(pillFont());
    p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
               fm.elidedText(m_translated, Qt::ElideRight, int(textRect.width()) + 1));
}

} // namespace zarn
