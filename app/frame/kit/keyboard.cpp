#include "frame/kit/keyboard.h"

#include "frame/kit/kit_style.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

namespace zarn {
namespace {

constexpr int kMarkOutset = 3;
constexpr int kMarkWidth = 2;
constexpr int kFocusChainLimit = 5000; // a chain is finite; the bound guards a broken one

QPointer<ZarnKeyboardRules> &rulesSlot()
{
    static QPointer<ZarnKeyboardRules> rules;
    return rules;
}

// Whether the keyboard moved the focus last (the mark is shown), not the pointer.
bool &keyboardMode()
{
    static bool on = false;
    return on;
}

bool isEnterKey(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isField(const QWidget *w)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return !edit->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    if (auto *rich = qobject_cast<const QTextEdit *>(w))
        return !rich->isReadOnly();
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
        return !spin->isReadOnly();
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return false;
}

bool drawsOwnMark(const QWidget *w) { return w->property("zarnOwnFocusMark").toBool(); }

} // namespace

// ---------------------------------------------------------------- rules

ZarnKeyboardRules::ZarnKeyboardRules(QObject *parent) : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &ZarnKeyboardRules::focusChanged);
}

void ZarnKeyboardRules::install()
{
    if (rulesSlot() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *rules = new ZarnKeyboardRules(qApp);
    qApp->installEventFilter(rules);
    rulesSlot() = rules;
}

bool ZarnKeyboardRules::installed() { return !rulesSlot().isNull(); }

bool ZarnKeyboardRules::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !isEnterKey(key) || key->isAutoRepeat() || QApplication::focusWidget() != button)
            break;
        // Check boxes and radio buttons keep Space; a dialog's default push button
        // presses itself.
        if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
            break;
        if (auto *push = qobject_cast<QPushButton *>(button); push && (push->autoDefault() || push->isDefault()))
            break;
        if (button->isEnabled())
            button->click();
        return true;
    }
    case QEvent::FocusIn: {
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || QApplication::focusWidget() != w)
            break;
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            keyboardMode() = true;
            break;
        case Qt::MouseFocusReason:
            keyboardMode() = false;
            break;
        default:
            break;
        }
        ZarnFocusMark::follow(keyboardMode() ? w : nullptr);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ZarnKeyboardRules::focusChanged(QWidget *, QWidget *now)
{
    if (!now)
        ZarnFocusMark::hideAll();
}

// ---------------------------------------------------------------- focus mark

ZarnFocusMark::ZarnFocusMark(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("zarn-focus-mark"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

ZarnFocusMark *ZarnFocusMark::shown(const QWidget *window)
{
    if (!window)
        return nullptr;
    auto *mark = window->findChild<ZarnFocusMark *>(QString(), Qt::FindDirectChildrenOnly);
    return mark && mark->isVisible() && mark->m_target ? mark : nullptr;
}

void ZarnFocusMark::hideAll()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *mark = top->findChild<ZarnFocusMark *>(QString(), Qt::FindDirectChildrenOnly))
            mark->detach();
}

void ZarnFocusMark::follow(QWidget *target)
{
    hideAll();
    if (!target || drawsOwnMark(target) || target->isWindow())
        return;
    QWidget *window = target->window();
    auto *mark = window->findChild<ZarnFocusMark *>(QString(), Qt::FindDirectChildrenOnly);
    if (!mark)
        mark = new ZarnFocusMark(window);
    mark->attach(target);
}

void ZarnFocusMark::attach(QWidget *target)
{
    detach();
    m_target = target;
    // The control moves with every parent (a scrolled column) and with its window.
    for (QWidget *w = target; w && w != parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
    }
    place();
}

void ZarnFocusMark::detach()
{
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    m_target = nullptr;
    hide();
}

void ZarnFocusMark::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    // Only the part of the control its parents let through (a half scrolled-out row).
    const QRect visible = m_target->visibleRegion().boundingRect();
    if (visible.isEmpty()) {
        hide();
        return;
    }
    const QPoint origin = m_target->mapTo(parentWidget(), visible.topLeft());
    setGeometry(QRect(origin, visible.size()).adjusted(-kMarkOutset, -kMarkOutset, kMarkOutset, kMarkOutset));
    raise();
    show();
    update();
}

bool ZarnFocusMark::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        if (m_target)
            place();
        break;
    case QEvent::ParentChange:
        // Moved to another window: the mark follows it there.
        if (m_target && m_target->window() != parentWidget()) {
            QPointer<QWidget> target = m_target;
            detach();
            follow(target);
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ZarnFocusMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kCyan), kMarkWidth));
    p.setBrush(Qt::NoBrush);
    const qreal inset = kMarkWidth / 2.0;
    // A round control asks for a round mark ("zarnFocusRadius": its own corner radius).
    const qreal own = m_target ? m_target->property("zarnFocusRadius").toReal() : 0;
    const qreal radius = own > 0 ? own + kMarkOutset : 8;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

// ---------------------------------------------------------------- forms

bool zarnFocusFirstField(QWidget *root)
{
    if (!root)
        return false;
    QWidget *w = root;
    for (int i = 0; i < kFocusChainLimit; ++i) {
        w = w->nextInFocusChain();
        if (!w || w == root)
            break;
        if (!root->isAncestorOf(w) || !isField(w) || !w->isVisible() || !w->isEnabled() || w->focusProxy() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        w->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void zarnSubmitOnEnter(const QList<QLineEdit *> &fields, QAbstractButton *submit)
{
    QPointer<QAbstractButton> press(submit);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        QLineEdit *field = fields[i];
        if (!field)
            continue;
        if (i + 1 < fields.size()) {
            QPointer<QLineEdit> next(fields[i + 1]);
            QObject::connect(field, &QLineEdit::returnPressed, field, [next] {
                if (next)
                    next->setFocus(Qt::TabFocusReason);
            });
        } else {
            QObject::connect(field, &QLineEdit::returnPressed, field, [press] {
                if (press && press->isEnabled())
                    press->click();
            });
        }
    }
}

} // namespace zarn
