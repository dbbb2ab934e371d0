#include "support/screen_check.h"

#include "frame/kit/theme.h"
#include "support/async.h"
#include "support/painted_texts.h"
#include "support/turkish_on_screen.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace zarn::test {
namespace {

// Parts that Qt creates and places itself (viewports, scroll bar holders, the line
// edit of a spin box): their geometry is Qt's business, not the screen's.
bool isQtPart(const QWidget *w) { return w->objectName().startsWith(QLatin1String("qt_")); }

bool shown(const QWidget *w, const QWidget *window)
{
    return w->isVisible() && w->isVisibleTo(window) && !w->size().isEmpty();
}

QString nameOf(const QWidget *w)
{
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return w->objectName().isEmpty() ? cls : w->objectName() + QLatin1Char('(') + cls + QLatin1Char(')');
}

QString describe(const QWidget *w, const QWidget *window)
{
    QStringList chain;
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && !isQtPart(p))
            chain.prepend(p->objectName());
        if (p == window)
            break;
    }
    return nameOf(w) + QStringLiteral(" in ") + chain.join(QLatin1Char('/'));
}

QString simplified(const QString &text) { return text.simplified(); }

// The tooltip the user gets when hovering the widget: its own, else the nearest
// parent's (Qt passes an unanswered tooltip request up).
QString tooltipFor(const QWidget *w, const QWidget *window)
{
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (!p->toolTip().isEmpty())
            return p->toolTip();
        if (p == window)
            break;
    }
    return {};
}

bool tooltipHolds(const QWidget *w, const QWidget *window, const QString &full)
{
    const QString tip = QTextDocumentFragment::fromHtml(tooltipFor(w, window)).toPlainText();
    return !tip.isEmpty() && simplified(tip).contains(simplified(full));
}

QString withoutMnemonics(QString text)
{
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

int widestLine(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// A label's text does not fit: an ellipsis the screen put in (the whole text kept in
// zarnFullText), a single line wider than the label, or wrapped lines taller than it.
bool labelCut(const QLabel *l, QString *full)
{
    if (!l->pixmap().isNull() || l->text().isEmpty())
        return false;
    const QString text = l->text();
    const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    *full = rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    const QVariant kept = l->property("zarnFullText");
    if (kept.isValid() && kept.toString() != text) {
        *full = kept.toString();
        return true;
    }
    if (full->trimmed().isEmpty())
        return false;
    QRect room = l->contentsRect();
    const int m = l->margin();
    room.adjust(m, m, -m, -m);
    const QFontMetrics fm(l->font());
    if (!l->wordWrap()) {
        const int lines = int(full->count(QLatin1Char('\n'))) + 1;
        return widestLine(fm, *full) > room.width() + 1 || lines * fm.height() > room.height() + 3;
    }
    return l->heightForWidth(l->width()) > l->height() + 1;
}

// A native button's or box's label does not fit the room its style gives it.
bool buttonCut(QAbstractButton *b, QString *full)
{
    *full = withoutMnemonics(b->text());
    if (full->trimmed().isEmpty())
        return false;
    const QFontMetrics fm(b->font());
    int need = widestLine(fm, *full);
    int room = b->width();
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    if (auto *push = qobject_cast<QPushButton *>(b)) {
        if (push->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        opt.icon = push->icon();
        opt.iconSize = push->iconSize();
        if (!push->icon().isNull())
            need += push->iconSize().width() + 4;
        room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
    } else if (qobject_cast<QCheckBox *>(b)) {
        room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b).width();
    } else if (qobject_cast<QRadioButton *>(b)) {
        room = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b).width();
    } else if (auto *tool = qobject_cast<QToolButton *>(b)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return false;
        room = b->width() - 4;
    }
    return need > room + 1;
}

bool comboCut(const QComboBox *c, QString *full)
{
    *full = c->currentText();
    if (full->isEmpty() || c->isEditable())
        return false;
    const QFontMetrics fm(c->font());
    int need = fm.horizontalAdvance(*full);
    if (!c->itemIcon(c->currentIndex()).isNull())
        need += c->iconSize().width() + 4;
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.currentText = *full;
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    return need > field.width() + 1;
}

// The scroll area whose viewport holds w directly, if any.
const QAbstractScrollArea *scrollerOf(const QWidget *viewport)
{
    auto *area = qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget());
    return area && area->viewport() == viewport ? area : nullptr;
}

// The first text run the widget paints outside its own height, if any. Fields and views
// scroll their text inside a clip of their own and are left out.
QString paintedPastEdge(QWidget *w)
{
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractScrollArea *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
        scrollerOf(w))
        return {};
    for (const PaintedText &t : paintedTexts(w)) {
        if (t.text.trimmed().isEmpty())
            continue;
        // Glyphs may reach a little past their line; a line that starts past the edge
        // or ends well beyond it is not seen.
        const qreal slack = qMax<qreal>(3, t.box.height() / 3);
        if (t.box.top() < -slack || t.box.bottom() > w->height() + slack)
            return t.text;
    }
    return {};
}

void checkCut(QWidget *w, QWidget *window, QStringList &out)
{
    QString full;
    bool cut = false;
    if (w->property("zarnElided").toBool()) {
        cut = true;
        full = w->property("zarnFullText").toString();
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        cut = labelCut(label, &full);
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        cut = comboCut(combo, &full);
    } else if (auto *button = qobject_cast<QAbstractButton *>(w); button && !w->property("zarnElided").isValid()) {
        cut = buttonCut(button, &full);
    }
    if (!cut) {
        // Text a widget paints itself (a kit row's lines, a delegate's rows) that falls
        // past its top or bottom edge is lost whole, with no ellipsis to tell: no tooltip
        // excuses it.
        if (const QString lost = paintedPastEdge(w); !lost.isEmpty()) {
            out << QStringLiteral("cut: %1 (%2x%3) paints a line past its edge: \"%4\"")
                       .arg(describe(w, window))
                       .arg(w->width())
                       .arg(w->height())
                       .arg(simplified(lost).left(80));
            return;
        }
    }
    if (cut && !tooltipHolds(w, window, full))
        out << QStringLiteral("cut: %1 (%2x%3, wants %4): \"%5\"")
                   .arg(describe(w, window))
                   .arg(w->width())
                   .arg(w->height())
                   .arg(w->hasHeightForWidth() ? QStringLiteral("height %1").arg(w->heightForWidth(w->width()))
                                               : QStringLiteral("width %1").arg(w->sizeHint().width()))
                   .arg(simplified(full).left(80));
}

void checkInside(QWidget *w, QWidget *window, QStringList &out)
{
    QWidget *parent = w->parentWidget();
    if (!parent || w->isWindow() || isQtPart(w))
        return;
    const QRect g = w->geometry();
    const QRect room = parent->rect().adjusted(-1, -1, 1, 1);
    bool across = false, down = false;
    if (g.left() < room.left() || g.right() > room.right())
        across = true;
    if (g.top() < room.top() || g.bottom() > room.bottom())
        down = true;
    if (const QAbstractScrollArea *area = scrollerOf(parent)) {
        // The content of a scroll area may be larger: its bars bring it into view.
        if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            across = false;
        if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            down = false;
    }
    if (across || down)
        out << QStringLiteral("outside: %1 at %2,%3 %4x%5 in a parent of %6x%7")
                   .arg(describe(w, window))
                   .arg(g.x())
                   .arg(g.y())
                   .arg(g.width())
                   .arg(g.height())
                   .arg(parent->width())
                   .arg(parent->height());
}

void checkOverlaps(QWidget *parent, QWidget *window, QStringList &out)
{
    QList<QWidget *> kids;
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && !w->isWindow() && !isQtPart(w) && shown(w, window) && !w->property("zarnOverlay").toBool())
            kids << w;
    }
    for (int i = 0; i < kids.size(); ++i) {
        for (int j = i + 1; j < kids.size(); ++j) {
            const QRect both = kids[i]->geometry() & kids[j]->geometry();
            if (both.width() > 2 && both.height() > 2)
                out << QStringLiteral("overlap: %1 and %2 (%3x%4)")
                           .arg(describe(kids[i], window), nameOf(kids[j]))
                           .arg(both.width())
                           .arg(both.height());
        }
    }
}

// One scroll area per page: a scroll area that scrolls down inside the content of another
// that scrolls down shows two bars side by side, and the wheel moves whichever is under it.
void checkNested(QWidget *w, QWidget *window, QStringList &out)
{
    auto *inner = qobject_cast<QScrollArea *>(w);
    if (!inner || inner->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        return;
    for (QWidget *p = inner->parentWidget(); p && p != window; p = p->parentWidget()) {
        auto *outer = qobject_cast<QScrollArea *>(p);
        if (outer && outer->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
            out << QStringLiteral("nested: %1 scrolls inside %2").arg(describe(inner, window), nameOf(outer));
            return;
        }
    }
}

} // namespace

void settleScreen(QWidget *window)
{
    const auto running = [window] {
        for (const QAbstractAnimation *a : window->findChildren<QAbstractAnimation *>())
            if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1)
                return true;
        return false;
    };
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Fades and slides run on real time; bounded.
    processEventsUntil([&] { return !running(); }, 2000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

ProgramLook::ProgramLook()
    : m_palette(QApplication::palette()), m_sheet(qApp->styleSheet()),
      m_propagation(QCoreApplication::testAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles))
{
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    QApplication::setPalette(theme::palette());
    qApp->setStyleSheet(theme::styleSheet());
}

ProgramLook::~ProgramLook()
{
    qApp->setStyleSheet(m_sheet);
    QApplication::setPalette(m_palette);
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, m_propagation);
}

QStringList screenFindings(QWidget *window)
{
    QStringList out;
    if (!window || !window->isVisible())
        return {QStringLiteral("window not shown")};
    QList<QWidget *> all{window};
    all += window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (w != window && (w->isWindow() || !shown(w, window)))
            continue;
        // A hidden ancestor hides it too; isVisibleTo covers that.
        if (w != window) {
            checkInside(w, window, out);
            checkCut(w, window, out);
            checkNested(w, window, out);
        }
        checkOverlaps(w, window, out);
    }
    out += turkishOnScreen(window);
    out.removeDuplicates();
    return out;
}

QString saveScreenWhenAsked(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZARN_RENDER_DIR");
    if (dir.isEmpty() || !window)
        return {};
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    window->grab().save(file);
    return file;
}

} // namespace zarn::test
