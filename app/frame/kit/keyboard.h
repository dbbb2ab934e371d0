#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLineEdit;

namespace zarn {

// The keyboard of a desktop program, for every screen at once: Enter presses the
// focused button (Qt's own buttons press only on Space outside a dialog), and the
// focused control shows the kit's focus mark once the keyboard moved the focus (Tab,
// Shift+Tab or a shortcut; a click hides it again). Installed once on the
// application by the root view; tests of single screens install it themselves.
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
};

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

// Enter in a field of the form moves to the next field; in the last one it presses
// submit (when enabled).
void zarnSubmitOnEnter(const QList<QLineEdit *> &fields, QAbstractButton *submit);

} // namespace zarn
