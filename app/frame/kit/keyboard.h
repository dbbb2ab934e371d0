#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLineEdit;

namespace zarn {

// The keyboard of a desktop program, for every screen at once:
// - Enter presses the focused button (Qt's own buttons press only on Space outside a
//   dialog); from a field of a dialog it presses the dialog's default button and no
//   other: Qt's habit of making the first push button after the field the default
//   (the eye beside a password) is off.
// - The focused control shows the kit's focus mark once the keyboard moved the focus
//   (Tab, Shift+Tab or a shortcut; a click hides it again).
// - A scroll area is no Tab stop: Tab walks its controls and scrolls them into view.
// - Combo boxes, spin boxes and sliders (not scroll bars) take the mouse wheel only
//   while they have the focus; else the wheel scrolls the page under them.
// - When a dialog closes, the focus goes back to the control that had it when the
//   dialog opened; a control disabled while it has the focus (a button whose step
//   runs) keeps its place: the focus waits beside it and returns once it is enabled.
// Installed once on the application by the root view; tests of single screens
// install it themselves.
class ZarnKeyboardRules final : public QObject {
    Q_OBJECT
public:
    static void install();
    static bool installed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ZarnKeyboardRules(QObject *parent);
    void focusChanged(QWidget *old, QWidget *now);
    bool enterInDialog(QWidget *dialog);
    void noteOpener(QWidget *dialog);
    void returnFromDialog(QWidget *dialog);
};

// Keeps the keyboard focus on its control while a part of a page is rebuilt (the
// wallet's sections after every refresh): for the keeper's life the focus waits on
// `host`, not on the window's first Tab stop, and afterwards the rebuilt control of the
// same name takes it back. Nothing happens when the focus is elsewhere.
class ZarnFocusKeeper {
public:
    explicit ZarnFocusKeeper(QWidget *host);
    ~ZarnFocusKeeper();
    ZarnFocusKeeper(const ZarnFocusKeeper &) = delete;
    ZarnFocusKeeper &operator=(const ZarnFocusKeeper &) = delete;

private:
    QPointer<QWidget> m_host;
    QString m_name;
};

// The visible, enabled control named `name` under root (a rebuilt opener), or null.
QWidget *zarnNamesake(QWidget *root, const QString &name);

// The button Enter presses from a field of its dialog (a kit button or Qt's own).
void zarnSetDefaultButton(QAbstractButton *button);

// Gives the focus back to the control that opened a page or dialog: at once when it
// can take it, else (disabled for now) once it is enabled again, the focus waiting
// beside it meanwhile. False when the control is gone or hidden.
bool zarnReturnFocus(QWidget *control);
// The control a page or dialog opened from: the Tab stop under root the pointer pressed
// last when no key was pressed since (a row takes no focus from a click, which leaves it
// on the scroll area around the row), else the focus.
QWidget *zarnOpenerOf(QWidget *focus, QWidget *root);
// A control the focus may go back to: a Tab stop, not a scroll area or a scroll bar.
bool zarnIsReturnTarget(const QWidget *control);
// The control the focus waits for while it is disabled, if any.
QWidget *zarnFocusAwaited();

// The ring the kit draws around the control that has the keyboard focus, above the
// control's window content; transparent to the pointer. Controls that draw their own
// mark (the kit's buttons) set the property "zarnOwnFocusMark"; a round control sets
// "zarnFocusRadius" to its corner radius.
class ZarnFocusMark final : public QWidget {
    Q_OBJECT
public:
    // The mark of the window, while it is shown around a control.
    static ZarnFocusMark *shown(const QWidget *window);
    QWidget *target() const { return m_target; }

    // Around the control (null hides the mark of every window).
    static void follow(QWidget *target);
    static void hideAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit ZarnFocusMark(QWidget *window);
    void attach(QWidget *target);
    void place();
    void detach();

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
};

// Gives the focus to the first field of a form under root (a text, number or editable
// selection field that is shown, enabled and takes the keyboard focus), in the order
// Tab walks them. False when there is none.
bool zarnFocusFirstField(QWidget *root);

// Marks the control a page's keyboard starts on (the first thing a user does there).
void zarnMarkFirstAction(QWidget *control);
// Gives the focus to where a page starts: its marked first action, else the first
// field of its form, else its first Tab stop; with `inView`, the first of these the
// user can see (a short window shows the top of the page only). False when there is
// none.
bool zarnFocusFirstAction(QWidget *root, const std::function<bool(const QWidget *)> &inView = {});

// Sets the Tab order of the Tab stops under root to the order its layouts place them
// in: top to bottom, and along a row in the reading direction. A section built again
// later comes last in creation order; call this after every rebuild. A control's own
// inner widgets keep their place; a scroll area's content is walked too.
void zarnTabOrderAsLaidOut(QWidget *root);

// Enter in a field of the form moves to the next field that is shown and enabled; in
// the last one it presses submit (when enabled).
void zarnSubmitOnEnter(const QList<QLineEdit *> &fields, QAbstractButton *submit);

} // namespace zarn
