#include "frame/kit/keyboard.h"

#include "frame/kit/kit_style.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <vector>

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

constexpr char kDefaultButton[] = "zarnDefaultButton";

// A control whose value the wheel turns: it takes the wheel only while focused. A
// scroll bar's value is the scrolling itself.
QWidget *wheelTurned(QObject *watched)
{
    if (auto *combo = qobject_cast<QComboBox *>(watched))
        return combo;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(watched))
        return spin;
    if (auto *slider = qobject_cast<QAbstractSlider *>(watched); slider && !qobject_cast<QScrollBar *>(slider))
        return slider;
    return nullptr;
}

bool holdsFocus(const QWidget *w)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == w || w->isAncestorOf(focus) || w->hasFocus());
}

// The control the focus waits for (disabled for now) and where it waits meanwhile.
struct FocusWait {
    QPointer<QWidget> control;
    QPointer<QWidget> spot;
};

FocusWait &focusWait()
{
    static FocusWait wait;
    return wait;
}

// The control that had the focus when a dialog opened; its name and window find it
// again when it was rebuilt meanwhile.
struct Opener {
    QPointer<QWidget> dialog;
    QPointer<QWidget> control;
    QString name;
    QPointer<QWidget> window;
};

constexpr char kPlaceholder[] = "zarnFocusPlaceholder";

// The Tab stop the pointer pressed last (the pressed widget or its nearest parent that
// is one), with the time of its press, until a key is pressed: a row or tap area takes
// no focus from a click, which leaves the focus where it was (the scroll area around
// it, the screen's first action).
struct Pressed {
    QPointer<QWidget> control;
    quint64 at = 0;
};

Pressed &lastPressed()
{
    static Pressed pressed;
    return pressed;
}

// The control the user pressed, for the focus to go back to: a scroll area or bar that
// holds the focus is no such control.
bool isReturnTarget(const QWidget *w)
{
    return w && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<const QAbstractScrollArea *>(w) &&
           !qobject_cast<const QScrollBar *>(w);
}

// The control a closed dialog gave the focus back to while its window was not active
// yet: the window's activation hands the focus on by itself (to the first Tab stop, when
// the control was disabled meanwhile by the step the dialog ended).
QPointer<QWidget> &returnOnActivation()
{
    static QPointer<QWidget> control;
    return control;
}

std::vector<Opener> &openers()
{
    static std::vector<Opener> list;
    return list;
}

// The focus waits on the nearest enabled parent: no control, so Enter and Space do
// nothing there, and Tab goes on from the place the control holds.
void waitBeside(QWidget *control)
{
    QWidget *spot = control->parentWidget();
    while (spot && !spot->isEnabled())
        spot = spot->parentWidget();
    if (!spot)
        return;
    focusWait() = {control, spot};
    spot->setFocus(Qt::OtherFocusReason);
}

} // namespace

void zarnSetDefaultButton(QAbstractButton *button)
{
    if (!button)
        return;
    if (auto *push = qobject_cast<QPushButton *>(button))
        push->setDefault(true);
    button->setProperty(kDefaultButton, true);
}

QWidget *zarnNamesake(QWidget *root, const QString &name)
{
    if (!root || name.isEmpty())
        return nullptr;
    for (QWidget *w : root->findChildren<QWidget *>(name))
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

ZarnFocusKeeper::ZarnFocusKeeper(QWidget *host)
{
    QWidget *focus = host ? host->window()->focusWidget() : nullptr;
    if (!focus || !host->isAncestorOf(focus) || focus->objectName().isEmpty())
        return;
    m_host = host;
    m_name = focus->objectName();
    host->setProperty(kPlaceholder, true);
    host->setFocus(Qt::OtherFocusReason);
}

ZarnFocusKeeper::~ZarnFocusKeeper()
{
    if (!m_host)
        return;
    // The rebuilt controls are shown by a posted call of their layout: after it.
    QPointer<QWidget> host = m_host;
    const QString name = m_name;
    QTimer::singleShot(0, host, [host, name] {
        if (!host)
            return;
        host->setProperty(kPlaceholder, QVariant());
        if (host->window()->focusWidget() != host)
            return; // the user went elsewhere meanwhile
        if (QWidget *again = zarnNamesake(host, name))
            again->setFocus(Qt::OtherFocusReason);
    });
}

QWidget *zarnFocusAwaited()
{
    FocusWait &wait = focusWait();
    return wait.control && wait.spot ? wait.control.data() : nullptr;
}

QWidget *zarnOpenerOf(QWidget *focus, QWidget *root)
{
    // The pointer's last press, when no key came after it, is what the user opened from.
    QWidget *pressed = lastPressed().control;
    if (pressed && pressed->isVisible() && root && (root == pressed || root->isAncestorOf(pressed)))
        return pressed;
    return focus;
}

bool zarnIsReturnTarget(const QWidget *control) { return isReturnTarget(control); }

bool zarnReturnFocus(QWidget *control)
{
    if (!control || !control->isVisible())
        return false;
    if (control->isEnabled())
        control->setFocus(Qt::OtherFocusReason);
    else
        waitBeside(control);
    return true;
}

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
    case QEvent::Polish:
        if (auto *area = qobject_cast<QScrollArea *>(watched))
            area->setFocusPolicy(area->focusPolicy() & Qt::ClickFocus ? Qt::ClickFocus : Qt::NoFocus);
        else if (QWidget *turned = wheelTurned(watched); turned && turned->focusPolicy() == Qt::WheelFocus)
            turned->setFocusPolicy(Qt::StrongFocus);
        else if (auto *push = qobject_cast<QPushButton *>(watched); push && !push->isDefault())
            push->setAutoDefault(false);
        break;
    case QEvent::MouseButtonPress: {
        // A press goes to the widget under the pointer first, then copies of it to its
        // parents: the first one counts.
        const auto *press = static_cast<QMouseEvent *>(event);
        auto *w = qobject_cast<QWidget *>(watched);
        Pressed &pressed = lastPressed();
        if (!w || (pressed.at == press->timestamp() && press->timestamp() != 0))
            break;
        pressed.at = press->timestamp();
        pressed.control = nullptr;
        for (QWidget *up = w; up; up = up->isWindow() ? nullptr : up->parentWidget()) {
            if (isReturnTarget(up) && up->isEnabled()) {
                pressed.control = up;
                break;
            }
        }
        break;
    }
    case QEvent::Wheel:
        // Passed on to the parents (the page scrolls), as from a widget without a wheel.
        if (QWidget *turned = wheelTurned(watched); turned && !holdsFocus(turned)) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::Show:
        if (qobject_cast<QDialog *>(watched) && static_cast<QWidget *>(watched)->isWindow())
            noteOpener(static_cast<QWidget *>(watched));
        break;
    case QEvent::Hide:
        if (qobject_cast<QDialog *>(watched) && static_cast<QWidget *>(watched)->isWindow() && !event->spontaneous())
            returnFromDialog(static_cast<QWidget *>(watched));
        break;
    case QEvent::WindowActivate: {
        // A window a modal dialog blocks took the keyboard (the approval opened over the
        // deposit sheet, with no window manager to hand it over): the keys would go
        // nowhere. The dialog on top takes it.
        auto *w = qobject_cast<QWidget *>(watched);
        QWidget *modal = QApplication::activeModalWidget();
        if (w && w->isWindow() && modal && modal != w && modal->isVisible() && !modal->isAncestorOf(w) && !QApplication::activePopupWidget()) {
            QPointer<QWidget> top = modal;
            QTimer::singleShot(0, modal, [top] {
                if (top && top->isVisible() && QApplication::activeModalWidget() == top && QApplication::activeWindow() != top) {
                    top->raise();
                    top->activateWindow();
                }
            });
        }
        break;
    }
    case QEvent::EnabledChange: {
        FocusWait &wait = focusWait();
        if (wait.control && watched == wait.control && wait.control->isEnabled()) {
            QPointer<QWidget> control = wait.control, spot = wait.spot;
            wait = {};
            // Only while the focus still waits there: a user who moved on keeps it.
            if (spot && control->isVisible() && spot->window()->focusWidget() == spot)
                control->setFocus(Qt::OtherFocusReason);
        }
        break;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        lastPressed().control = nullptr; // the keyboard acts now, on the focused control
        if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && isEnterKey(key) && !key->isAutoRepeat() && enterInDialog(dialog))
            return true;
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
        // The place the focus waits at is no control: it gets no mark.
        ZarnFocusMark::follow(keyboardMode() && w != focusWait().spot && !w->property(kPlaceholder).toBool() ? w : nullptr);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool ZarnKeyboardRules::enterInDialog(QWidget *dialog)
{
    // Enter that no field took: the dialog's own default kit button. Qt's push buttons
    // named default are pressed by the dialog itself.
    if (!dialog->isVisible())
        return false;
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (qobject_cast<QPushButton *>(button) || !button->property(kDefaultButton).toBool() || button->window() != dialog ||
            !button->isVisible())
            continue;
        if (button->isEnabled())
            button->click();
        return true;
    }
    return false;
}

void ZarnKeyboardRules::noteOpener(QWidget *dialog)
{
    auto &list = openers();
    std::erase_if(list, [dialog](const Opener &o) { return !o.dialog || o.dialog == dialog; });
    QWidget *control = zarnFocusAwaited();
    if (!control)
        control = QApplication::focusWidget();
    if ((!control || control == dialog || dialog->isAncestorOf(control)) && dialog->parentWidget())
        control = dialog->parentWidget()->window()->focusWidget();
    // A row pressed with the pointer keeps no focus: the dialog opened from it all the same.
    if (!zarnFocusAwaited() && control && control != dialog && !dialog->isAncestorOf(control))
        control = zarnOpenerOf(control, control->window());
    if (control && control != dialog && !dialog->isAncestorOf(control))
        list.push_back({dialog, control, control->objectName(), control->window()});
}

void ZarnKeyboardRules::returnFromDialog(QWidget *dialog)
{
    auto &list = openers();
    QPointer<QWidget> control;
    QString name;
    QPointer<QWidget> window;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->dialog == dialog) {
            // Rebuilt while the dialog was open (the wallet refreshes): its namesake. The
            // old one may linger hidden until it is deleted.
            control = it->control && it->control->isVisibleTo(it->control->window()) ? it->control.data() : zarnNamesake(it->window, it->name);
            name = it->name;
            window = it->window;
            list.erase(it);
            break;
        }
    }
    std::erase_if(list, [](const Opener &o) { return !o.dialog; });
    // Another dialog still open above the control's window keeps the focus.
    QWidget *modal = QApplication::activeModalWidget();
    QWidget *below = control ? control->window() : window.data();
    if (!below || (modal && modal != dialog && modal != below))
        return;
    if (control) {
        zarnReturnFocus(control);
    } else if (!name.isEmpty()) {
        // Rebuilt just now: the new controls are shown by a posted call of their layout,
        // and until then Qt hands the focus to whatever it picks (a scroll area).
        QTimer::singleShot(0, below, [below = QPointer<QWidget>(below), name] {
            if (QWidget *again = zarnNamesake(below, name); again && (!QApplication::activeModalWidget() || QApplication::activeModalWidget() == below))
                zarnReturnFocus(again);
        });
    } else {
        return;
    }
    // Without a window manager nobody activates the window below again: the keys went
    // nowhere until a click.
    const QWidget *active = QApplication::activeWindow();
    if (below->isVisible() && (!active || active == dialog || !active->isVisible())) {
        returnOnActivation() = control;
        below->activateWindow();
    }
}

void ZarnKeyboardRules::focusChanged(QWidget *old, QWidget *now)
{
    if (!now)
        ZarnFocusMark::hideAll();
    FocusWait &wait = focusWait();
    // The window below a closed dialog came up: the focus goes where the dialog gave it.
    if (QPointer<QWidget> back = returnOnActivation(); back && now && now->window() == back->window()) {
        returnOnActivation() = nullptr;
        if (now != back && now != wait.spot && back->isVisible()) {
            if (back->isEnabled())
                back->setFocus(Qt::OtherFocusReason);
            else
                waitBeside(back);
            return;
        }
    }
    // A dialog that closed moves its own focus about once hidden (its pressed button
    // goes): no user moved on.
    if (now && now != wait.spot && now->window()->isVisible())
        wait = {};
    // Qt hands the focus of a control that was disabled to the next Tab stop, which
    // can be anywhere in the window (the first one, when the control was the last).
    if (old && now && !old->isEnabled() && old->isVisible() && old->window() == now->window() && now != wait.spot)
        waitBeside(old);
}

// ---------------------------------------------------------------- focus mark

ZarnFocusMark::ZarnFocusMark(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("zarn-focus-mark"));
    // Drawn over the control on purpose.
    setProperty("zarnOverlay", true);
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

void zarnMarkFirstAction(QWidget *control)
{
    if (control)
        control->setProperty("zarnFirstAction", true);
}

bool zarnFocusFirstAction(QWidget *root, const std::function<bool(const QWidget *)> &inView)
{
    if (!root)
        return false;
    const auto takes = [root](const QWidget *w) {
        return root->isAncestorOf(w) && w->isVisible() && w->isEnabled() && !w->focusProxy() && (w->focusPolicy() & Qt::TabFocus);
    };
    // In the order of preference: the marked action, the first field, the first stop.
    QList<QWidget *> candidates;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->property("zarnFirstAction").toBool() && takes(w))
            candidates << w;
    QList<QWidget *> fields, stops;
    QWidget *w = root;
    for (int i = 0; i < kFocusChainLimit; ++i) {
        w = w->nextInFocusChain();
        if (!w || w == root)
            break;
        if (!takes(w))
            continue;
        (isField(w) ? fields : stops) << w;
    }
    candidates << fields.mid(0, 1) << stops.mid(0, 1);
    if (inView) {
        // The first seen one, else in the order above.
        QList<QWidget *> seen;
        for (QWidget *c : candidates)
            if (inView(c))
                seen << c;
        for (QWidget *c : fields + stops)
            if (seen.isEmpty() && inView(c))
                seen << c;
        candidates = seen + candidates;
    }
    if (candidates.isEmpty())
        return false;
    candidates.front()->setFocus(Qt::OtherFocusReason);
    return true;
}

namespace {

void collectTabStops(QWidget *w, QList<QWidget *> &out, int depth);

void collectTabStops(QLayout *layout, QList<QWidget *> &out, int depth)
{
    if (!layout || depth > 64)
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget())
            collectTabStops(w, out, depth + 1);
        else if (QLayout *inner = item->layout())
            collectTabStops(inner, out, depth + 1);
    }
}

void collectTabStops(QWidget *w, QList<QWidget *> &out, int depth)
{
    if (!w || depth > 64 || w->isWindow())
        return;
    if (w->focusPolicy() & Qt::TabFocus) {
        // A control: its inner widgets (a field's clear button) are its own.
        out.append(w);
        return;
    }
    if (auto *area = qobject_cast<QScrollArea *>(w)) {
        collectTabStops(area->widget(), out, depth + 1);
        return;
    }
    collectTabStops(w->layout(), out, depth + 1);
}

} // namespace

void zarnTabOrderAsLaidOut(QWidget *root)
{
    if (!root)
        return;
    QList<QWidget *> stops;
    collectTabStops(root->layout(), stops, 0);
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void zarnSubmitOnEnter(const QList<QLineEdit *> &fields, QAbstractButton *submit)
{
    QPointer<QAbstractButton> press(submit);
    QList<QPointer<QLineEdit>> form;
    for (QLineEdit *field : fields)
        if (field)
            form.append(field);
    for (qsizetype i = 0; i < form.size(); ++i) {
        // The next field the form shows now (a section shown only for some values comes
        // and goes); after the last one, the submit button.
        QObject::connect(form[i], &QLineEdit::returnPressed, form[i], [form, i, press] {
            for (qsizetype j = i + 1; j < form.size(); ++j) {
                if (form[j] && form[j]->isVisible() && form[j]->isEnabled()) {
                    form[j]->setFocus(Qt::TabFocusReason);
                    return;
                }
            }
            if (press && press->isEnabled())
                press->click();
        });
    }
}

} // namespace zarn
