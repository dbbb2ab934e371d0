#include "frame/ui/navigator.h"

#include "frame/kit/keyboard.h"

#include <QApplication>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace zarn {

ZarnNavigationKey &ZarnNavigationKey::shared()
{
    static ZarnNavigationKey key;
    return key;
}

ZarnNavigator::ZarnNavigator(QWidget *parent) : QStackedWidget(parent) { setObjectName(QStringLiteral("zarn-navigator")); }

void ZarnNavigator::push(QWidget *page)
{
    if (!page)
        return;
    // The control the focus goes back to: the one that has it on the page below (a
    // disabled one the focus waits for counts as well).
    QWidget *below = currentWidget();
    QWidget *focus = zarnFocusAwaited();
    if (!focus)
        focus = QApplication::focusWidget();
    // Right after a dialog the window may not be active again yet: the control it
    // gives the focus to once it is.
    if (!focus && below)
        focus = below->window()->focusWidget();
    if (!(below && focus && (focus == below || below->isAncestorOf(focus))))
        focus = nullptr;
    focus = zarnOpenerOf(focus, below);
    m_openers.removeIf([](const Opened &o) { return !o.page; });
    m_openers.append(Opened{page, focus, focus ? focus->objectName() : QString(), below});
    addWidget(page);
    setCurrentWidget(page);
    Q_EMIT depthChanged(count());
}

namespace {

// Resumes once the page has left the stack (popped or destroyed). The resumption is
// posted, never run inside the signal that reported it: a page that pushes another
// page (another depth change) must not tear the waiter down inside its own call.
struct PageLeft {
    ZarnNavigator *navigator;
    QPointer<QWidget> page;
    QMetaObject::Connection onDepth;
    QMetaObject::Connection onGone;

    bool gone() const { return !page || navigator->indexOf(page) < 0; }
    bool await_ready() const { return gone(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumed = std::make_shared<bool>(false);
        auto resume = [this, handle, resumed] {
            *resumed = true;
            QObject::disconnect(onDepth);
            QObject::disconnect(onGone);
            QTimer::singleShot(0, [handle] { handle.resume(); });
        };
        onDepth = QObject::connect(navigator, &ZarnNavigator::depthChanged, navigator, [this, resumed, resume] {
            if (!*resumed && gone())
                resume();
        });
        // A widget reports its destruction while it still stands in the stack.
        onGone = QObject::connect(page.data(), &QObject::destroyed, [resumed, resume] {
            if (!*resumed)
                resume();
        });
    }
    void await_resume() const {}
};

} // namespace

QCoro::Task<void> ZarnNavigator::pushAndWait(QWidget *page)
{
    if (!page)
        co_return;
    push(page);
    PageLeft left{this, page, {}, {}};
    co_await left;
}

bool ZarnNavigator::pop()
{
    if (count() <= 1)
        return false;
    QWidget *page = widget(count() - 1);
    Opened opened;
    for (qsizetype i = 0; i < m_openers.size(); ++i) {
        if (m_openers[i].page == page) {
            opened = m_openers.takeAt(i);
            break;
        }
    }
    QWidget *focus = QApplication::focusWidget();
    const bool focusLeaves = !focus || focus == page || page->isAncestorOf(focus);
    // The page below comes up first: removing the shown page would hand the focus to the
    // window's first Tab stop (the app bar's shield).
    setCurrentIndex(count() - 2);
    removeWidget(page);
    page->deleteLater();
    if (focusLeaves) {
        QWidget *opener = opened.opener ? opened.opener.data() : zarnNamesake(opened.below, opened.openerName);
        // Never a scroll area or bar: the page's first action, when the opener is none.
        if (!(opener && isAncestorOf(opener) && zarnIsReturnTarget(opener) && zarnReturnFocus(opener)) && opened.below)
            zarnFocusFirstAction(opened.below);
    }
    Q_EMIT depthChanged(count());
    return true;
}

void ZarnNavigator::popToFirst()
{
    while (pop()) {
    }
}

} // namespace zarn
