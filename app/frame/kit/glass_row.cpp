#include "frame/kit/glass_row.h"

#include "frame/kit/elision.h"
#include "frame/kit/icon_badge.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace zarn {
namespace {

constexpr int kBelow = 10;
constexpr int kPad = 12;

QFont titleFont() { return ZarnKitStyle::textFont(15, 600); }
QFont subtitleFont() { return ZarnKitStyle::textFont(12, 400); }

// Line heights with room for scripts whose fallback fonts reach further above and
// below than the Latin face (Arabic, Devanagari, Myanmar, Sinhala...).
int titleLine() { return qRound(QFontMetrics(titleFont()).height() * 1.35); }
int subtitleLine() { return qRound(QFontMetrics(subtitleFont()).lineSpacing() * 1.35); }

// Lays out up to maxLines lines of text in the width; the last shown line is cut
// with an ellipsis when text remains.
QStringList wrapLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (width <= 0)
        return lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QFontMetrics fm(font);
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        if (i == maxLines - 1 && line.textStart() + line.textLength() < text.size())
            lines << fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        else
            lines << part.trimmed();
    }
    layout.endLayout();
    return lines;
}

// Whether the text needs more than maxLines lines in the width.
bool needsMoreLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (width <= 0 || text.isEmpty())
        return false;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines > maxLines;
}

// Paints the title and subtitle lines; takes no pointer input, so a tap reaches the row.
class RowText : public QWidget {
public:
    explicit RowText(ZarnGlassRow *row) : QWidget(row), m_row(row)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return {160, heightForWidth(qMax(width(), 200))}; }
    // The subtitle takes one line or two by the width it gets: the row grows to hold
    // the second line rather than lose it below its edge.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        int h = titleLine();
        if (m_row->showsSubtitle())
            h += subtitleLine() * qMax(1, int(wrapLines(m_row->displayedSubtitle(), subtitleFont(), w, 2).size()));
        return h;
    }
    // The title on its line or the subtitle in its two lines cut at this width.
    void noteElision()
    {
        if (width() <= 0)
            return;
        const bool title = QFontMetrics(titleFont()).horizontalAdvance(m_row->displayedTitle()) > width();
        const bool subtitle = m_row->showsSubtitle() && needsMoreLines(m_row->displayedSubtitle(), subtitleFont(), width(), 2);
        QStringList whole{m_row->displayedTitle()};
        if (subtitle)
            whole << m_row->displayedSubtitle();
        // The row takes the pointer (this text does not), so the row carries the tooltip.
        zarnNoteElision(m_row, title || subtitle, whole.join(QLatin1Char('\n')));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The row's height comes from the width its text had when it was last asked: a
        // width that wraps the subtitle differently asks again.
        if (heightForWidth(width()) != heightForWidth(qMax(event->oldSize().width(), 200)))
            m_row->updateGeometry();
        noteElision();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const bool rtl = isRightToLeft();
        const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
        const QFontMetrics t(titleFont());
        QStringList sub;
        if (m_row->showsSubtitle())
            sub = wrapLines(m_row->displayedSubtitle(), subtitleFont(), width(), 2);
        const int total = titleLine() + subtitleLine() * int(sub.size());
        int y = qMax(0, (height() - total) / 2);
        const int flags = int(align | Qt::AlignVCenter) & ~Qt::AlignTop;
        p.setFont(titleFont());
        p.setPen(Qt::white);
        p.drawText(QRect(0, y, width(), titleLine()), flags | Qt::TextDontClip,
                   t.elidedText(m_row->displayedTitle(), Qt::ElideRight, width()));
        y += titleLine();
        p.setFont(subtitleFont());
        p.setPen(ZarnKitStyle::color(ZarnKitStyle::kGreyBlue));
        for (const auto &line : sub) {
            p.drawText(QRect(0, y, width(), subtitleLine()), flags | Qt::TextDontClip, line);
            y += subtitleLine();
        }
    }

private:
    ZarnGlassRow *m_row;
};

class Chevron : public QWidget {
public:
    explicit Chevron(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The chevron points towards the trailing edge.
        ZarnKitIcons::paint(p, rect(), QStringLiteral("chevron_right"), ZarnKitStyle::color(ZarnKitStyle::kGreyBlue), 22,
                            isRightToLeft());
    }
};

} // namespace

ZarnGlassRow::ZarnGlassRow(QString icon, QString title, QString subtitle, QWidget *trailing, Callback onTap, QWidget *parent)
    : QWidget(parent), m_titleSource(std::move(title)), m_subtitleSource(std::move(subtitle)), m_trailing(trailing)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPad, kPad, kPad, kPad + kBelow);
    layout->setSpacing(0);
    m_badge = new ZarnIconBadge(std::move(icon), 38, {}, this);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    layout->addSpacing(12);
    m_textBlock = new RowText(this);
    layout->addWidget(m_textBlock, 1);
    layout->addSpacing(8);
    if (m_trailing) {
        m_trailing->setParent(this);
        layout->addWidget(m_trailing, 0, Qt::AlignVCenter);
    } else {
        m_chevron = new Chevron(this);
        layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnGlassRow::retranslate);
    setOnTap(std::move(onTap));
    retranslate();
}

void ZarnGlassRow::setOnTap(Callback onTap)
{
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Reached with Tab only: a click presses the row without leaving a ring on it.
    setFocusPolicy(m_onTap ? Qt::TabFocus : Qt::NoFocus);
    setProperty("zarnOwnFocusMark", true);
}

void ZarnGlassRow::retranslate()
{
    m_title = zarnTr(m_titleSource);
    m_subtitle = m_subtitleSource.isEmpty() ? QString() : zarnTr(m_subtitleSource);
    setAccessibleName(m_title);
    setAccessibleDescription(m_subtitle);
    m_textBlock->updateGeometry();
    static_cast<RowText *>(m_textBlock)->noteElision();
    updateGeometry();
    update();
    m_textBlock->update();
}

QSize ZarnGlassRow::sizeHint() const
{
    const QSize text = m_textBlock->sizeHint();
    const int inner = qMax(38, qMax(text.height(), m_trailing ? m_trailing->sizeHint().height() : 22));
    return {320, inner + 2 * kPad + kBelow};
}

QRectF ZarnGlassRow::cardRect() const { return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kBelow); }

void ZarnGlassRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = cardRect();
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, ZarnKitStyle::color(ZarnKitStyle::kNavyLight, 235));
    g.setColorAt(1, ZarnKitStyle::color(ZarnKitStyle::kNavy, 235));
    p.setBrush(g);
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kBorderBlue), 1));
    p.drawRoundedRect(r, 16, 16);
    if (hasFocus()) {
        p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kCyan), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 15, 15);
    }
}

void ZarnGlassRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && cardRect().contains(event->position()) && m_onTap)
        m_onTap();
    QWidget::mouseReleaseEvent(event);
}

void ZarnGlassRow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && m_onTap &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat()) {
            // The callback may rebuild the list this row stands in.
            const Callback onTap = m_onTap;
            onTap();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZarnGlassRow::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void ZarnGlassRow::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

} // namespace zarn
