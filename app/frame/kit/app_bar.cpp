/*
 * Implements a page's top bar and the way a page is left. The back button, Escape and Alt+Left all
 * end in goBack(), which does nothing while the bar is held, runs the page's own callback if there
 * is one, and otherwise calls zarnLeavePage(). Setters only store state and then call
 * refreshBack() for what is enabled and retranslate() for what is written, so those two are the
 * places that keep the widgets in step. An event filter on the page remembers and restores the
 * keyboard focus as pages cover each other.
 */
#include "frame/kit/app_bar.h"

#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/ui/navigator.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

ZarnAppBar::ZarnAppBar(QWidget *page, QString turkishTitle) : QWidget(page), m_page(page), m_sourceTitle(std::move(turkishTitle))
{
    setObjectName(QStringLiteral("page-app-bar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_row = new QHBoxLayout;
    m_row->setSpacing(12);
    // Created with an empty callback; refreshBack() supplies the real one and takes it away again
    // during a hold.
    m_back = new ZarnGlassButton(QStringLiteral("Geri"), QStringLiteral("arrow_back"), {}, 40, this);
    m_back->setObjectName(QStringLiteral("page-back"));
    m_back->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_row->addWidget(m_back, 0);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("page-title"));
    m_title->setWordWrap(true);
    m_title->setFont(ZarnKitStyle::textFont(20));
    m_title->setStyleSheet(QStringLiteral("color: #E6F1FF;"));
    m_row->addWidget(m_title, 1);
    column->addLayout(m_row);
    m_reasonLabel = new QLabel(this);
    m_reasonLabel->setObjectName(QStringLiteral("page-leave-held-reason"));
    m_reasonLabel->setWordWrap(true);
    m_reasonLabel->setFont(ZarnKitStyle::textFont(12, 600));
    m_reasonLabel->setStyleSheet(QStringLiteral("color: #FBBF24;"));
    m_reasonLabel->hide();
    column->addWidget(m_reasonLabel);

    // Window-wide while the bar is shown: only the page on top has a shown bar.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_altLeft = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    for (QShortcut *shortcut : {m_escape, m_altLeft})
        connect(shortcut, &QShortcut::activated, this, &ZarnAppBar::goBack);

    // Texts are kept as Turkish sources and translated again on each language change.
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnAppBar::retranslate);
    if (m_page)
        m_page->installEventFilter(this);
    // Both calls touch the button, the shortcuts and the labels, so they come after all of these
    // exist.
    refreshBack();
    retranslate();
}

// Searches the page's whole subtree by type and by the object name set in the constructor, so a
// renamed bar is no longer found.
ZarnAppBar *ZarnAppBar::of(const QWidget *page)
{
    return page ? page->findChild<ZarnAppBar *>(QStringLiteral("page-app-bar")) : nullptr;
}

void ZarnAppBar::setTitle(QString turkishTitle)
{
    m_sourceTitle = std::move(turkishTitle);
    // A shown title takes precedence in retranslate(), so it must be cleared for the new source
    // title to appear.
    m_shownTitle.clear();
    retranslate();
}

// The text is used as it is and does not follow a language change. An empty text brings the source
// title back.
void ZarnAppBar::setShownTitle(const QString &text)
{
    m_shownTitle = text;
    retranslate();
}

void ZarnAppBar::addTrailing(QWidget *widget)
{
    if (widget)
        m_row->addWidget(widget, 0);
}

void ZarnAppBar::addLeading(QWidget *widget)
{
    // Inserts directly after the back button, so a later widget lands before an earlier one:
    // adding A and then B gives back, B, A, title.
    if (widget)
        m_row->insertWidget(m_row->indexOf(m_back) + 1, widget, 0);
}

// An empty function restores the normal way of leaving the page.
void ZarnAppBar::setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }

// Holds are not counted: a second call only replaces the reason, and one release() ends them all.
// With an empty reason the bar is held but no line is shown.
void ZarnAppBar::hold(QString turkishReason)
{
    m_held = true;
    m_reason = std::move(turkishReason);
    refreshBack();
    retranslate();
}

void ZarnAppBar::release()
{
    if (!m_held)
        return;
    m_held = false;
    m_reason.clear();
    refreshBack();
    retranslate();
}

void ZarnAppBar::goBack()
{
    // Needed even though the button and keys are switched off during a hold, because goBack() is
    // public.
    if (m_held)
        return;
    if (m_onBack) {
        // The callback may delete the page and this bar with it.
        const auto onBack = m_onBack;
        // Runs the local copy, which survives if m_onBack is destroyed during the call. No member
        // may be touched after this, hence the immediate return.
        onBack();
        return;
    }
    zarnLeavePage(m_page);
}

void ZarnAppBar::refreshBack()
{
    m_back->setOnTap(m_held ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this] { goBack(); }));
    m_escape->setEnabled(!m_held);
    m_altLeft->setEnabled(!m_held);
    m_reasonLabel->setVisible(m_held && !m_reason.isEmpty());
}

void ZarnAppBar::retranslate()
{
    // The window title below is taken from this label, so both show the same text.
    m_title->setText(m_shownTitle.isEmpty() ? zarnTr(m_sourceTitle) : m_shownTitle);
    m_page->setWindowTitle(m_title->text());
    const QString reason = m_reason.isEmpty() ? QString() : zarnTr(m_reason);
    m_reasonLabel->setText(reason);
    m_back->setToolTip(m_held ? reason : zarnTr(QStringLiteral("Geri (Esc)")));
}

// Only observes the page's Show and Hide events and passes every event on, so the page still
// handles them itself.
bool ZarnAppBar::eventFilter(QObject *watched, QEvent *event)
{
    // Each time the page comes up the first field of its form takes the focus, unless
    // the user was somewhere on the page already (back from a page above it).
    if (watched == m_page && event->type() == QEvent::Show) {
        QPointer<ZarnAppBar> self(this);
        // The zero delay lets the current event finish first. By then the page may be hidden
        // again, which is why its visibility is checked inside.
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->m_page->isVisible())
                return;
            // The window's focus widget is known even when the window is not the active one,
            // unlike QApplication::focusWidget().
            QWidget *focus = self->m_page->window()->focusWidget();
            if (focus && focus != self->m_back && self->m_page->isAncestorOf(focus) && focus->isVisible())
                return;
            // Back on the page: the control that had the focus when a page covered it,
            // else the first field.
            QWidget *last = self->m_lastFocus;
            // m_lastFocus turns null by itself if the control was deleted meanwhile. One that is
            // now hidden or disabled cannot take the focus, so the first field is used.
            if (last && last->isVisible() && last->isEnabled())
                last->setFocus(Qt::OtherFocusReason);
            else
                zarnFocusFirstField(self->m_page);
        });
    }
    // Covered by another page: Qt hands the focus on while hiding, so it is noted first.
    if (watched == m_page && event->type() == QEvent::Hide) {
        QWidget *focus = QApplication::focusWidget();
        // The back button is not remembered: returning to the page should lead into its form, not
        // onto the way out.
        m_lastFocus = focus && focus != m_back && m_page->isAncestorOf(focus) ? focus : nullptr;
    }
    return QWidget::eventFilter(watched, event);
}

// Tries the navigators among the page's parents, then the shared one, and last the window. A page
// that none of these holds is left alone.
void zarnLeavePage(QWidget *page)
{
    if (!page)
        return;
    // The stack that holds the page, else the process-wide one.
    ZarnNavigator *nav = nullptr;
    // Stops at the nearest navigator that really has the page on its stack; one that merely
    // contains it further down is passed over.
    for (QWidget *w = page->parentWidget(); w && !nav; w = w->parentWidget())
        if (auto *candidate = qobject_cast<ZarnNavigator *>(w); candidate && candidate->indexOf(page) >= 0)
            nav = candidate;
    if (!nav)
        if (ZarnNavigator *shared = ZarnNavigationKey::shared().navigator(); shared && shared->indexOf(page) >= 0)
            nav = shared;
    if (nav) {
        // Pages above go first, since only the top can be popped: with A, B, C stacked, leaving B
        // pops C and then B. The null check ends the loop on an empty stack.
        while (nav->top() && nav->top() != page)
            nav->pop();
        nav->pop();
        return;
    }
    // Without a navigator the page is closed if it is a window itself. Otherwise its window is
    // closed only when marked with zarnPageWindow, so that leaving a page cannot close an
    // unrelated main window.
    if (page->isWindow())
        page->close();
    else if (QWidget *window = page->window(); window && window->property("zarnPageWindow").toBool())
        window->close();
}

} // namespace zarn
