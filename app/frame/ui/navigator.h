#pragma once

#include <QList>
#include <QPointer>
#include <QStackedWidget>

#include <qcoro/qcorotask.h>

namespace zarn {

// The navigation stack: the first route below, pages pushed on top. A popped page is
// deleted, and the focus goes back to the control that had it when the page was
// pushed (the button that opened it), not to the window's first Tab stop.
class ZarnNavigator final : public QStackedWidget {
    Q_OBJECT
public:
    explicit ZarnNavigator(QWidget *parent = nullptr);

    void push(QWidget *page);
    // Pushes the page and resumes once it has been popped.
    QCoro::Task<void> pushAndWait(QWidget *page);
    // False when only the first route is left.
    bool pop();
    // Pops every route above the first.
    void popToFirst();
    int depth() const { return count(); }
    QWidget *top() const { return currentWidget(); }

Q_SIGNALS:
    void depthChanged(int depth);

private:
    struct Opened {
        QPointer<QWidget> page;
        QPointer<QWidget> opener;
        QString openerName; // finds it again when the page below rebuilt it
        QPointer<QWidget> below;
    };
    QList<Opened> m_openers;
};

// A process-wide handle on the navigation stack, created on first use; the root view
// attaches its stack, pages open and close through it and the vault gate pops through
// it when it locks.
class ZarnNavigationKey {
public:
    static ZarnNavigationKey &shared();

    void attach(ZarnNavigator *navigator) { m_navigator = navigator; }
    ZarnNavigator *navigator() const { return m_navigator; }

private:
    QPointer<ZarnNavigator> m_navigator;
};

} // namespace zarn
