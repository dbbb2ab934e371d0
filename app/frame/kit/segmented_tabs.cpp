/*
 * Draws a row of equal segments and reports clicks on them through a callback. Painting, hit
 * testing and elision checks all take their geometry from segmentRect, so they agree in both
 * reading directions. The highlight is drawn at m_highlightPos, a fractional position that the
 * animation moves towards m_selected. Translation, resizing and a new selection each change which
 * labels fit, so each of them ends in noteElision.
 */
#include "frame/kit/segmented_tabs.h"

#include "frame/kit/elision.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>

namespace zarn {
namespace {

constexpr qreal kRadius = 24;
constexpr qreal kInner = 4;
constexpr int kIconSize = 16;
constexpr int kIconGap = 6;

QFont segmentFont(bool selected) { return ZarnKitStyle::textFont(13.5, selected ? 700 : 500); }

} // namespace

// m_highlightPos starts at the selected index, so the first paint shows the highlight in place
// without a slide. Later each animation value is copied into it and followed by a repaint.
ZarnSegmentedTabs::ZarnSegmentedTabs(QStringList labels, int selectedIndex, Callback onSelect,
                                     QList<std::optional<QString>> icons, QWidget *parent)
    : QWidget(parent), m_labels(std::move(labels)), m_icons(std::move(icons)), m_selected(selectedIndex),
      m_onSelect(std::move(onSelect)), m_highlightPos(selectedIndex)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(kHighlightAnimationMs);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_highlightPos = v.toReal();
        update();
    });
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnSegmentedTabs::retranslate);
    retranslate();
}

// Translates again from the untouched source labels, so repeated language changes never work on an
// earlier translation. The size hint depends on the translated text, hence updateGeometry.
void ZarnSegmentedTabs::retranslate()
{
    m_translated.clear();
    for (const auto &l : m_labels)
        m_translated << zarnTr(l);
    updateGeometry();
    noteElision();
    update();
}

static int segmentTextRoom(const QRectF &segment, bool withIcon)
{
    // The 16 is the 8 pixel inset that paintEvent leaves on each side. A segment 100 wide with an
    // icon leaves 100 - 16 - 22 = 62 pixels for text; very narrow segments give 0 rather than a
    // negative width.
    return qMax(0, int(segment.width()) - 16 - (withIcon ? kIconSize + kIconGap : 0));
}

bool ZarnSegmentedTabs::segmentElided(int position) const
{
    // Measures with the font paintEvent uses for this position: the selected label is bolder, so
    // the same text may fit unselected and be cut once selected.
    const QFontMetrics fm(segmentFont(position == highlightedIndex()));
    return fm.horizontalAdvance(m_translated.value(position)) > segmentTextRoom(segmentRect(position), segmentShowsIcon(position));
}

void ZarnSegmentedTabs::noteElision()
{
    if (width() <= 0)
        return;
    // The full text of each cut label goes into the note, one per line.
    QStringList cut;
    for (int i = 0; i < count(); ++i)
        if (segmentElided(i))
            cut << m_translated.value(i);
    zarnNoteElision(this, !cut.isEmpty(), cut.join(QLatin1Char('\n')));
}

void ZarnSegmentedTabs::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    noteElision();
}

bool ZarnSegmentedTabs::event(QEvent *event)
{
    // Hovering a cut segment shows that segment's whole label.
    if (event->type() == QEvent::ToolTip && toolTip() == property("zarnAutoToolTip").toString()) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int pos = positionAt(help->pos());
        if (pos >= 0 && segmentElided(pos))
            QToolTip::showText(help->globalPos(), m_translated.value(pos), this, segmentRect(pos).toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

int ZarnSegmentedTabs::highlightedIndex() const { return (m_selected >= 0 && m_selected < count()) ? m_selected : -1; }

bool ZarnSegmentedTabs::segmentShowsIcon(int position) const
{
    // The icon list may be shorter than the labels, so both bounds are checked. paintEvent relies
    // on a true result here before it dereferences the icon.
    if (position < 0 || position >= count() || position >= m_icons.size())
        return false;
    const auto &icon = m_icons[position];
    return icon.has_value() && !icon->isEmpty();
}

bool ZarnSegmentedTabs::highlightAnimating() const { return m_anim->state() == QAbstractAnimation::Running; }

int ZarnSegmentedTabs::highlightAnimationDuration() const { return m_anim->duration(); }

void ZarnSegmentedTabs::setSelectedIndex(int index)
{
    if (index == m_selected)
        return;
    // Must be read before m_selected changes, since highlightedIndex() works on the current
    // selection.
    const bool fromValid = highlightedIndex() >= 0;
    m_selected = index;
    m_anim->stop();
    if (fromValid && highlightedIndex() >= 0) {
        // Starts from where the highlight is drawn now, not from the old index. If a slide from 0
        // to 2 is interrupted at 1.4 by a selection of 0, it turns back from 1.4 without a jump.
        m_anim->setStartValue(m_highlightPos);
        m_anim->setEndValue(qreal(index));
        m_anim->start();
    } else {
        // With no valid segment at one of the two ends there is nothing to slide between, so the
        // position is set directly.
        m_highlightPos = index;
    }
    noteElision(); // the selected label is bolder
    update();
}

QSize ZarnSegmentedTabs::sizeHint() const
{
    // Every label is measured in the bold font, so the hint does not change with the selection.
    // With three labels, the widest 60 pixels, the width is 3 * (60 + 24) + 8 = 260; each segment
    // is then 84 wide and has 68 pixels of text room.
    const QFontMetrics fm(segmentFont(true));
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = qMax(widest, fm.horizontalAdvance(m_translated.value(i)) + (segmentShowsIcon(i) ? kIconSize + kIconGap : 0));
    return {int(count() * (widest + 24) + 2 * kInner), 44};
}

QRectF ZarnSegmentedTabs::segmentRect(int position) const
{
    const QRectF inner = QRectF(rect()).adjusted(kInner, kInner, -kInner, -kInner);
    if (count() == 0)
        return {};
    // For a width of 308 and three segments the inner width is 300 and each segment is 100 wide.
    // Position 0 starts at x = 4 from left to right and at x = 204 from right to left.
    const qreal w = inner.width() / count();
    // Reading order: in right-to-left layouts the first segment is on the right.
    const qreal visual = isRightToLeft() ? count() - 1 - position : position;
    return QRectF(inner.left() + visual * w, inner.top(), w, inner.height());
}

QRectF ZarnSegmentedTabs::highlightRect() const
{
    const QRectF a = segmentRect(0);
    const QRectF inner = QRectF(rect()).adjusted(kInner, kInner, -kInner, -kInner);
    const qreal w = a.width();
    // The same mapping as in segmentRect, but with a fractional position: 0.5 puts the highlight
    // halfway between the first two segments.
    const qreal visual = isRightToLeft() ? count() - 1 - m_highlightPos : m_highlightPos;
    return QRectF(inner.left() + visual * w, inner.top(), w, inner.height());
}

int ZarnSegmentedTabs::positionAt(const QPointF &point) const
{
    // QRectF::contains includes the edges, so a point on a shared edge belongs to the lower
    // position. Points in the 4 pixel rim around the segments match none.
    for (int i = 0; i < count(); ++i)
        if (segmentRect(i).contains(point))
            return i;
    return -1;
}

void ZarnSegmentedTabs::mouseReleaseEvent(QMouseEvent *event)
{
    // The place of release decides: pressing on one segment and releasing over another reports the
    // second, and releasing outside the segments reports nothing.
    const int pos = event->button() == Qt::LeftButton ? positionAt(event->position()) : -1;
    if (pos >= 0 && m_onSelect)
        m_onSelect(pos);
    QWidget::mouseReleaseEvent(event);
}

void ZarnSegmentedTabs::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = qMin(kRadius, bar.height() / 2);
    p.setBrush(ZarnKitStyle::color(ZarnKitStyle::kNavy, 240));
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kBorderBlue), 1));
    p.drawRoundedRect(bar, radius, radius);

    if (highlightedIndex() >= 0) {
        const QRectF h = highlightRect().adjusted(1, 1, -1, -1);
        const qreal hr = qMin(kRadius - kInner, h.height() / 2);
        p.setPen(Qt::NoPen);
        // The glow is four nested shapes, drawn from the largest in and shifted down by one pixel.
        // Their alpha rises from 12 at i = 4 to 36 at i = 1, and the overlap strengthens it
        // further towards the highlight.
        for (int i = 4; i >= 1; --i) {
            p.setBrush(ZarnKitStyle::color(ZarnKitStyle::kCyan, 12 + (4 - i) * 8));
            p.drawRoundedRect(h.adjusted(-i, -i + 1, i, i + 1), hr + i, hr + i);
        }
        QLinearGradient g(h.topLeft(), h.bottomRight());
        g.setColorAt(0, ZarnKitStyle::color(ZarnKitStyle::kCyan));
        g.setColorAt(1, ZarnKitStyle::color(ZarnKitStyle::kTeal));
        p.setBrush(g);
        p.setPen(QPen(QColor(0xCF, 0xFA, 0xFE, 180), 1));
        p.drawRoundedRect(h, hr, hr);
    }

    for (int i = 0; i < count(); ++i) {
        const bool selected = i == highlightedIndex();
        const QRectF seg = segmentRect(i).adjusted(8, 0, -8, 0);
        const QFont font = segmentFont(selected);
        const QFontMetrics fm(font);
        const bool withIcon = segmentShowsIcon(i);
        const int iconW = withIcon ? kIconSize + kIconGap : 0;
        const QString shown = fm.elidedText(m_translated.value(i), Qt::ElideRight, segmentTextRoom(segmentRect(i), withIcon));
        const int textW = fm.horizontalAdvance(shown);
        // Icon and text are centred as one group: 40 pixels of text plus 22 for icon and gap start
        // 31 pixels left of the centre. From right to left the text takes the left end and the
        // icon follows it.
        const qreal x = seg.center().x() - (iconW + textW) / 2.0;
        const QColor color = selected ? QColor(Qt::white) : ZarnKitStyle::color(ZarnKitStyle::kGreyBlue);
        const bool rtl = isRightToLeft();
        const QRectF iconRect(rtl ? x + textW + kIconGap : x, seg.top(), kIconSize, seg.height());
        // The extra pixel makes up for the integer advance, which may be slightly less than the
        // drawn width.
        const QRectF textRect(rtl ? x : x + iconW, seg.top(), textW + 1, seg.height());
        if (withIcon)
            ZarnKitIcons::paint(p, iconRect, *m_icons[i], color, kIconSize, rtl);
        p.setFont(font);
        p.setPen(color);
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
}

} // namespace zarn
