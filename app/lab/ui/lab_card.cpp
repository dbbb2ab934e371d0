/*
 * Builds a card widget whose content comes from fill functions, and the text labels that go into
 * such cards. The constructor sets up the frame and one column, and each rebuild throws away a
 * part and calls its fill function again on an empty layout. The monospaced label does its own
 * measuring and painting through a text document, so long unbroken strings can wrap.
 */
#include "lab/ui/lab_card.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/kit_style.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace zarn {

ZarnLabCard::ZarnLabCard(const QString &key, Fill body, Fill head, QWidget *parent)
    : QWidget(parent), m_headFill(std::move(head)), m_bodyFill(std::move(body))
{
    setObjectName(key);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget;
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    ZarnGlassCard::Options options;
    options.wave = false;
    outer->addWidget(new ZarnGlassCard(inner, options, this));
    // Has to come last, because the fill functions add to m_column and the fixed part is built on
    // this first call too.
    rebuild(true);
}

// Removes the old part before filling the new one, so index counts positions without it. An empty
// fill function yields null, which rebuild stores to mean that there is no such part.
QWidget *ZarnLabCard::replace(QWidget *old, const Fill &fill, int index)
{
    if (old) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (!fill)
        return nullptr;
    auto *part = new QWidget;
    auto *layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The part is filled before it enters the column, so the column receives it complete.
    fill(layout, part);
    m_column->insertWidget(index, part);
    return part;
}

void ZarnLabCard::rebuild(bool withHead)
{
    // The head goes first because its presence decides where the body goes: row 1 below a head,
    // row 0 without one.
    if (withHead)
        m_head = replace(m_head, m_headFill, 0);
    m_body = replace(m_body, m_bodyFill, m_head ? 1 : 0);
}

namespace lab_ui {

namespace {

// Hashes, ids and compact JSON have no blanks to break at; this label breaks them
// anywhere rather than widen the whole column.
class WrapAnywhereLabel : public QLabel {
public:
    using QLabel::QLabel;

    bool hasHeightForWidth() const override { return true; }
    // Lays the text out just as paintEvent does, so the height reserved matches the lines drawn.
    // Rounding up keeps the last line from being cut.
    int heightForWidth(int width) const override
    {
        QTextDocument doc;
        layOut(doc, width);
        return int(std::ceil(doc.size().height()));
    }
    // Takes the unwrapped width up to 480 pixels and then the height at that width. A 900 pixel
    // hash therefore asks for 480 and several lines.
    QSize sizeHint() const override
    {
        QTextDocument doc;
        layOut(doc, -1);
        const int ideal = int(std::ceil(doc.idealWidth()));
        const int width = std::min(ideal, 480);
        return {width, heightForWidth(width)};
    }
    // May shrink to 48 pixels, far below an unbroken string's length, which is what lets the
    // column stay narrow.
    QSize minimumSizeHint() const override { return {48, heightForWidth(std::max(width(), 48))}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QTextDocument doc;
        layOut(doc, width());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette();
        // The document layout paints with the palette's Text role, so the label's own foreground
        // colour is copied there.
        context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
        doc.documentLayout()->draw(&p, context);
    }

private:
    void layOut(QTextDocument &doc, int width) const
    {
        // A text document has a margin by default, which would add to the measured size and shift
        // the text.
        doc.setDocumentMargin(0);
        doc.setDefaultFont(font());
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        doc.setDefaultTextOption(option);
        doc.setPlainText(text());
        // A width of zero or less leaves the line unwrapped, which sizeHint uses to find the
        // natural width.
        if (width > 0)
            doc.setTextWidth(width);
    }
};

} // namespace

QLabel *text(const QString &value, QWidget *parent, const QColor &color, int pixelSize, bool bold, const QString &key)
{
    auto *label = new QLabel(value, parent);
    // Plain text keeps markup in a value visible as characters instead of having it interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ZarnKitStyle::textFont(pixelSize, bold ? 700 : 400));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

QLabel *title(const QString &value, QWidget *parent) { return text(value, parent, kCyan, 14, true); }

QLabel *mono(const QString &value, QWidget *parent, const QColor &color, const QString &key)
{
    // Word wrap is switched on as for a normal label, but the breaking inside long strings comes
    // from WrapAnywhereLabel.
    auto *label = new WrapAnywhereLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    if (!key.isEmpty())
        label->setObjectName(key);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    label->setFont(font);
    return label;
}

} // namespace lab_ui

} // namespace zarn
