/*
 * Draws and drives the kit's push buttons: the base class holds the shared behaviour, while bar,
 * colours and font come from virtual methods. The source label is translated into one stored text,
 * which size hint, line breaking, elision check and painting all measure with the subclass's font.
 * Painting lays down the bar, the ripple, the focus ring, then icon and label. A click from mouse
 * or key reaches the callback through the clicked signal. As the font method is pure virtual in
 * the base, its constructor must not run anything that measures text.
 */
#include "frame/kit/kit_buttons.h"

#include "frame/kit/elision.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace zarn {
namespace {

constexpr qreal kBarRadius = 16;
constexpr int kGlowMargin = 6;

} // namespace

ZarnKitButton::ZarnKitButton(QString label, QString icon, Callback onTap, int height, QWidget *parent)
    : QAbstractButton(parent), m_label(std::move(label)), m_icon(std::move(icon)), m_height(height)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The ring drawn inside the bar is this button's focus mark.
    setProperty("zarnOwnFocusMark", true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_rippleAnim = new QVariantAnimation(this);
    m_rippleAnim->setStartValue(0.0);
    m_rippleAnim->setEndValue(1.0);
    m_rippleAnim->setDuration(380);
    connect(m_rippleAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_ripple = v.toReal();
        update();
    });
    // Zero is the resting value that makes painting skip the ripple; left at 1 it would go on
    // drawing a fully transparent circle.
    connect(m_rippleAnim, &QVariantAnimation::finished, this, [this] {
        m_ripple = 0;
        update();
    });
    // The callback is looked up at click time, so setOnTap() can swap it without connecting again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnKitButton::retranslate);
    // Runs even for an empty callback, which is how a button built without one starts out
    // disabled.
    setOnTap(std::move(onTap));
    retranslate();
}

void ZarnKitButton::setOnTap(Callback onTap)
{
    m_onTap = std::move(onTap);
    setEnabled(static_cast<bool>(m_onTap));
    update();
}

// Takes the source text, not a translation: retranslate() looks it up again on each language
// change.
void ZarnKitButton::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    retranslate();
}

qreal ZarnKitButton::paintOpacity() const { return isEnabled() ? 1.0 : ZarnKitStyle::kDisabledOpacity; }

void ZarnKitButton::retranslate()
{
    m_translated = zarnTr(m_label);
    // An "&" in a translation ("Backup & Recovery") is text, not a keyboard mnemonic.
    setText(QString(m_translated).replace(QLatin1Char('&'), QLatin1String("&&")));
    // Screen readers get the single "&", while the button text holds "Backup && Recovery".
    setAccessibleName(m_translated);
    updateGeometry();
    // Not from the constructor: the label's font is the derived button's.
    if (m_sized)
        noteElision();
    update();
}

// Width left for the text once 32 of side padding and, for an icon with a glyph, its size plus the
// gap of 8 are taken off. A glass button 200 wide has a bar of 199, so with an icon of 20 the room
// is 199 - 32 - 28 = 139.
int ZarnKitButton::labelRoom() const
{
    const bool withIcon = !m_icon.isEmpty() && !ZarnKitIcons::glyph(m_icon).isEmpty();
    return qMax(0, int(barRect().width()) - 32 - (withIcon ? iconSize() + 8 : 0));
}

// Measures at the present bar size and returns one or two lines. The second line needs a bar of
// twice the font height plus 4: a bar 45 high takes two lines of 19 (42) but not of 21 (46).
QStringList ZarnKitButton::labelLines() const
{
    const QFontMetrics fm(labelFont());
    const int room = labelRoom();
    if (fm.horizontalAdvance(m_translated) <= room)
        return {m_translated};
    // Too long for one line: two lines when the bar is tall enough, broken at the space
    // that leaves the longer line shortest; an ellipsis only when even that does not fit.
    if (int(barRect().height()) >= 2 * fm.height() + 4) {
        // Tries each space and keeps the break whose wider half is narrowest; on a tie the earlier
        // one stays. With 10 per character, "aaa bb cccc" gives 70 when broken after "aaa" and 60
        // after "bb", so the second break wins.
        int best = -1, bestWidth = 0;
        for (int i = m_translated.indexOf(QLatin1Char(' ')); i > 0; i = m_translated.indexOf(QLatin1Char(' '), i + 1)) {
            const int w = qMax(fm.horizontalAdvance(m_translated.left(i)), fm.horizontalAdvance(m_translated.mid(i + 1)));
            if (best < 0 || w < bestWidth)
                best = i, bestWidth = w;
        }
        if (best > 0)
            return {fm.elidedText(m_translated.left(best), Qt::ElideRight, room),
                    fm.elidedText(m_translated.mid(best + 1), Qt::ElideRight, room)};
    }
    // Reached when the bar is too low for two lines or the text has no space to break at.
    return {fm.elidedText(m_translated, Qt::ElideRight, room)};
}

// A break drops exactly one space, so joining the lines with a space gives the whole text back
// unless an ellipsis replaced part of it.
bool ZarnKitButton::labelElided() const
{
    const QStringList lines = labelLines();
    return lines.join(QLatin1Char(' ')) != m_translated;
}

void ZarnKitButton::noteElision() { zarnNoteElision(this, labelElided(), m_translated); }

void ZarnKitButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // From here on retranslate() may measure the label too.
    m_sized = true;
    noteElision();
}

// Copies the other button's values once; a later change there is not followed. Next to a glow
// button made with height 52, this one takes a bar of 52, margins of 4 above and 8 below, and a
// widget height of 64.
void ZarnKitButton::alignBarWith(const ZarnKitButton &other)
{
    m_alignedMargins = other.barMargins();
    m_height = other.barHeight();
    setFixedHeight(other.height());
    updateGeometry();
    update();
}

// Adds 48 where labelRoom() takes off only 32, so at this width the label stays on one line. A
// text of 100 with an icon of 20 asks for 176 without margins; the room is then 115.
QSize ZarnKitButton::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    int w = fm.horizontalAdvance(m_translated) + 48;
    if (!m_icon.isEmpty())
        w += iconSize() + 8;
    const QMargins m = barMargins();
    return {w + m.left() + m.right(), m_height + m.top() + m.bottom()};
}

// The width ignores the text, so a layout may squeeze the button below its label, which then
// breaks or gets an ellipsis. A bar height of 46 gives a minimum of 92.
QSize ZarnKitButton::minimumSizeHint() const { return {m_height * 2, sizeHint().height()}; }

// The half pixel inset centres the one pixel outline on whole pixels, which keeps its straight
// edges sharp.
QRectF ZarnKitButton::barRect() const
{
    return QRectF(rect().marginsRemoved(barMargins())).adjusted(0.5, 0.5, -0.5, -0.5);
}

// Direction decides the side of the icon, and the enabled state decides opacity and glow, so both
// need a repaint.
void ZarnKitButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ZarnKitButton::mousePressEvent(QMouseEvent *event)
{
    m_ripplePos = event->position();
    // start() does nothing while the animation runs, so a second press within 380 ms needs the
    // stop to spread from the new point.
    m_rippleAnim->stop();
    m_rippleAnim->start();
    QAbstractButton::mousePressEvent(event);
}

void ZarnKitButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries the keypad modifier, which is masked out here; Enter with Shift, Ctrl
    // or Alt goes to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Accepted even when disabled or repeated: a dialog's default button must not
        // take an Enter meant for this one.
        event->accept();
        // A held key repeats, but only its first press clicks.
        if (isEnabled() && !event->isAutoRepeat())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ZarnKitButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(paintOpacity());
    const QRectF bar = barRect();
    paintBar(p, bar);

    QPainterPath clip;
    clip.addRoundedRect(bar, kBarRadius, kBarRadius);
    if (m_ripple > 0) {
        p.save();
        p.setClipPath(clip);
        // The bar's diagonal reaches the farthest corner from any point inside it, so the circle
        // ends up covering the bar. On a bar of 240 by 70 the diagonal is 250; halfway the radius
        // is 125 and the alpha 35.
        const qreal radius = std::hypot(bar.width(), bar.height()) * m_ripple;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, int(70 * (1.0 - m_ripple))));
        p.drawEllipse(m_ripplePos, radius, radius);
        p.restore();
    }
    if (hasFocus()) {
        p.setPen(QPen(ZarnKitStyle::color(0xFFFFFFFF, 150), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset and radius shrink by the same 2, so the ring's corners run parallel to the bar's.
        p.drawRoundedRect(bar.adjusted(2, 2, -2, -2), kBarRadius - 2, kBarRadius - 2);
    }

    // Centred content: icon, a gap of 8, then the label on one line (two when it is long).
    const QFont font = labelFont();
    const QFontMetrics fm(font);
    const bool withIcon = !m_icon.isEmpty() && !ZarnKitIcons::glyph(m_icon).isEmpty();
    const int iconW = withIcon ? iconSize() + 8 : 0;
    const QStringList lines = labelLines();
    // The wider line sets the block's width, so icon and label are centred together.
    int textW = 0;
    for (const QString &line : lines)
        textW = qMax(textW, fm.horizontalAdvance(line));
    const qreal total = iconW + textW;
    qreal x = bar.center().x() - total / 2;
    const bool rtl = isRightToLeft();
    QRectF iconRect, textRect;
    // Reading direction swaps the order inside the same centred span. With the centre at 150, a
    // text of 100 and an icon of 20, x is 86: left to right the icon is at 86 and the text at 114,
    // right to left the text is at 86 and the icon at 194.
    if (rtl) {
        textRect = QRectF(x, bar.top(), textW, bar.height());
        iconRect = QRectF(x + textW + 8, bar.top(), iconSize(), bar.height());
    } else {
        iconRect = QRectF(x, bar.top(), iconSize(), bar.height());
        textRect = QRectF(x + iconW, bar.top(), textW, bar.height());
    }
    if (withIcon)
        ZarnKitIcons::paint(p, iconRect, m_icon, iconColor(), iconSize(), rtl);
    p.setFont(font);
    p.setPen(labelColor());
    if (lines.size() == 1) {
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, lines.front());
    } else {
        // The lines meet at the middle of the bar: with the centre at 26 and a font height of 20
        // they start at 6 and 26.
        const qreal top = textRect.center().y() - fm.height();
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QRectF(textRect.left(), top + i * fm.height(), textW, fm.height()), Qt::AlignCenter | Qt::TextSingleLine,
                       lines[i]);
    }
}

ZarnGlowButton::ZarnGlowButton(QString label, QString icon, Callback onTap, int height, QWidget *parent)
    : ZarnKitButton(std::move(label), std::move(icon), std::move(onTap), height, parent)
{
    // The height passed in is the bar's; the widget is 12 taller, so 52 becomes 64.
    setFixedHeight(height + 2 * kGlowMargin);
}

// The room is moved 2 downwards because the glow hangs below the bar, but 4 + 8 still equals the
// 12 added to the widget height.
QMargins ZarnGlowButton::ownBarMargins() const { return {kGlowMargin, kGlowMargin - 2, kGlowMargin, kGlowMargin + 2}; }

void ZarnGlowButton::paintBar(QPainter &p, const QRectF &bar) const
{
    if (hasGlow()) {
        p.setPen(Qt::NoPen);
        // Goes from the largest ring to the smallest, alpha rising from 10 to 40, so the
        // overlapping layers grow denser towards the bar. Each ring sits 3 lower than the bar,
        // which is painted over them afterwards.
        for (int i = kGlowMargin; i >= 1; --i) {
            p.setBrush(ZarnKitStyle::color(ZarnKitStyle::kCyan, 10 + (kGlowMargin - i) * 6));
            p.drawRoundedRect(bar.adjusted(-i, -i + 3, i, i + 3), kBarRadius + i, kBarRadius + i);
        }
    }
    QLinearGradient g(bar.topLeft(), bar.bottomRight());
    g.setColorAt(0, QColor(0x67, 0xE8, 0xF9));
    g.setColorAt(0.55, ZarnKitStyle::color(ZarnKitStyle::kCyan));
    g.setColorAt(1, QColor(0x06, 0xB6, 0xD4));
    p.setBrush(g);
    p.setPen(QPen(QColor(0xCF, 0xFA, 0xFE, 200), 1));
    p.drawRoundedRect(bar, kBarRadius, kBarRadius);
}

QColor ZarnGlowButton::iconColor() const { return ZarnKitStyle::color(ZarnKitStyle::kInk); }
QColor ZarnGlowButton::labelColor() const { return ZarnKitStyle::color(ZarnKitStyle::kInk); }
QFont ZarnGlowButton::labelFont() const { return ZarnKitStyle::textFont(16, 800, 0.2); }

ZarnGlassButton::ZarnGlassButton(QString label, QString icon, Callback onTap, int height, QWidget *parent)
    : ZarnKitButton(std::move(label), std::move(icon), std::move(onTap), height, parent)
{
    // Without margins of its own, the widget is exactly as tall as the bar until alignBarWith()
    // changes both.
    setFixedHeight(height);
}

void ZarnGlassButton::paintBar(QPainter &p, const QRectF &bar) const
{
    QLinearGradient g(bar.topLeft(), bar.bottomRight());
    g.setColorAt(0, ZarnKitStyle::color(ZarnKitStyle::kNavyLight));
    g.setColorAt(1, ZarnKitStyle::color(ZarnKitStyle::kNavy));
    p.setBrush(g);
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kCyan, 90), 1));
    p.drawRoundedRect(bar, kBarRadius, kBarRadius);
}

QColor ZarnGlassButton::iconColor() const { return ZarnKitStyle::color(ZarnKitStyle::kCyan); }
QColor ZarnGlassButton::labelColor() const { return Qt::white; }
QFont ZarnGlassButton::labelFont() const { return ZarnKitStyle::textFont(14, 600); }

} // namespace zarn
