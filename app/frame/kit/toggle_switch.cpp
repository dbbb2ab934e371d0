/*
 * Paints a check box as a track with a knob and an optional label, leaving state, keyboard and
 * signals to QCheckBox. The track sits at the leading edge, and its position, the knob's side and
 * the label are mirrored in right-to-left layouts.
 */
#include "frame/kit/toggle_switch.h"

#include "frame/kit/kit_style.h"

#include <QPainter>
#include <QStyle>

namespace zarn {

ZarnToggleSwitch::ZarnToggleSwitch(QWidget *parent) : ZarnToggleSwitch(QString(), parent) {}

ZarnToggleSwitch::ZarnToggleSwitch(const QString &text, QWidget *parent) : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

QSize ZarnToggleSwitch::sizeHint() const
{
    if (text().isEmpty())
        return {kTrackWidth, kTrackHeight};
    const QFontMetrics m(font());
    // A label 60 pixels wide and 17 high gives 44 + 10 + 60 = 114 by 24; a taller font raises the
    // height above the track's.
    return {kTrackWidth + kGap + m.horizontalAdvance(text()), qMax(kTrackHeight, m.height())};
}

// The full hint is also the minimum, so layouts do not squeeze the track or cut the label.
QSize ZarnToggleSwitch::minimumSizeHint() const { return sizeHint(); }

// Replaces the style's own hit area for a check box, so the gap and any spare width also toggle
// the switch.
bool ZarnToggleSwitch::hitButton(const QPoint &pos) const { return rect().contains(pos); }

void ZarnToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(ZarnKitStyle::kDisabledOpacity);
    const QRect lane =
        QStyle::visualRect(layoutDirection(), rect(), QRect(0, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight));
    const QRectF track = QRectF(lane).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    const bool on = isChecked();
    p.setPen(QPen(ZarnKitStyle::color(on ? ZarnKitStyle::kCyan : ZarnKitStyle::kBorderBlue), hasFocus() ? 2 : 1));
    p.setBrush(on ? ZarnKitStyle::color(ZarnKitStyle::kCyan, 200) : ZarnKitStyle::color(ZarnKitStyle::kNavyLight));
    p.drawRoundedRect(track, r, r);
    // The track is 24 - 2 = 22 high, which leaves a knob 16 across with 3 pixels around it.
    const qreal d = track.height() - 6;
    // On means the trailing side: right in left-to-right layouts and left in right-to-left ones,
    // so the knob is at the right exactly when the two flags differ.
    const bool atRight = on != isRightToLeft();
    const QRectF knob(atRight ? track.right() - 3 - d : track.left() + 3, track.top() + 3, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? ZarnKitStyle::color(ZarnKitStyle::kInk) : ZarnKitStyle::color(ZarnKitStyle::kGreyBlue));
    p.drawEllipse(knob);
    if (!text().isEmpty()) {
        const QRect label = QStyle::visualRect(layoutDirection(), rect(), rect().adjusted(kTrackWidth + kGap, 0, 0, 0));
        style()->drawItemText(&p, label, Qt::AlignVCenter | Qt::AlignLeading, palette(), true, text(), QPalette::WindowText);
    }
}

} // namespace zarn
