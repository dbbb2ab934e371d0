/*
 * Derives one application state from Qt's own state, the app's windows, the desktop session and a
 * quit flag. Each source leads to recompute(), which gathers the inputs, lets stateFor() choose
 * and has update() announce a difference. Window events are queued for the next turn of the event
 * loop, while the other sources recompute at once.
 */
#include "platform/app_lifecycle.h"

#include "platform/desktop_session.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace zarn {

const char *appLifecycleStateName(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Resumed: return "resumed";
    case AppLifecycleState::Inactive: return "inactive";
    case AppLifecycleState::Hidden: return "hidden";
    case AppLifecycleState::Paused: return "paused";
    case AppLifecycleState::Detached: return "detached";
    }
    return "unknown";
}

AppLifecycleState QtAppLifecycle::stateFor(const DesktopLifecycleInputs &in)
{
    // The first match wins, from the strongest condition down: a machine that is both asleep and
    // locked gives Paused, not Hidden.
    if (in.detached)
        return AppLifecycleState::Detached;
    if (in.sleeping || in.qtState == Qt::ApplicationSuspended)
        return AppLifecycleState::Paused;
    if (in.sessionLocked || in.qtState == Qt::ApplicationHidden)
        return AppLifecycleState::Hidden;
    // Before a first window is shown, windowShown is false and the app counts as Resumed, so
    // starting up does not look like being minimised.
    if (in.windowShown && !in.windowInFront)
        return AppLifecycleState::Hidden;
    // Active, or inactive: another window has the focus, ours is still on screen.
    return AppLifecycleState::Resumed;
}

namespace {

// Main windows and dialogs; pop-ups, tool tips and tool windows come and go with them.
bool countsAsAppWindow(const QWindow *w) { return w->type() == Qt::Window || w->type() == Qt::Dialog; }

} // namespace

QtAppLifecycle::QtAppLifecycle(std::shared_ptr<DesktopSessionMonitor> session) : m_session(std::move(session))
{
    if (!m_session)
        m_session = LogindSessionMonitor::onSystemBus();
    connect(m_session.get(), &DesktopSessionMonitor::changed, this, &QtAppLifecycle::recompute);
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app) {
        // Without a GUI application the session monitor still drives the state; windows and focus
        // are not followed.
        m_state = stateFor(inputs());
        return;
    }
    m_qtState = QGuiApplication::applicationState();
    // Windows already on screen sent their Show event before the filter existed, so they are
    // collected here.
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (countsAsAppWindow(w) && w->isVisible())
            m_shown.emplace_back(w);
    // Set directly, not through update(), so the starting state emits no signal.
    m_state = stateFor(inputs());
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        m_qtState = s;
        recompute();
    });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
        // Nothing clears this flag and stateFor() tests it first, so Detached is final.
        m_detached = true;
        recompute();
    });
    // Desktop platforms report minimising and hiding only on the windows themselves.
    app->installEventFilter(this);
}

QtAppLifecycle::~QtAppLifecycle() = default;

bool QtAppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // A filter on the application sees the events of all objects in its thread, so the cheap type
    // test comes before the cast.
    if (type != QEvent::WindowStateChange && type != QEvent::Show && type != QEvent::Hide)
        return false;
    auto *window = qobject_cast<QWindow *>(watched);
    if (!window || !countsAsAppWindow(window))
        return false;
    // A window is listed once and stays listed while hidden. That is how "shown earlier, now
    // hidden" differs from "never shown".
    if (type == QEvent::Show
        && std::none_of(m_shown.begin(), m_shown.end(), [window](const QPointer<QWindow> &w) { return w == window; }))
        m_shown.emplace_back(window);
    // Visibility and state settle after the event: look once the loop turns.
    scheduleRecompute();
    return false;
}

void QtAppLifecycle::scheduleRecompute()
{
    // Several window events in one turn share a single recompute.
    if (m_recomputeQueued)
        return;
    m_recomputeQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared first, so a window event caused by a stateChanged handler can queue another
        // pass.
        m_recomputeQueued = false;
        recompute();
    }, Qt::QueuedConnection);
}

DesktopLifecycleInputs QtAppLifecycle::inputs()
{
    // Destroyed windows leave null pointers, which must go before the loop below dereferences the
    // entries. Once the last window is destroyed, windowShown is false again.
    std::erase_if(m_shown, [](const QPointer<QWindow> &w) { return w.isNull(); });
    DesktopLifecycleInputs in;
    in.qtState = m_qtState;
    in.windowShown = !m_shown.empty();
    // One window is enough: a minimised main window with a visible dialog still counts as in
    // front.
    in.windowInFront = std::any_of(m_shown.begin(), m_shown.end(), [](const QPointer<QWindow> &w) {
        return w->isVisible() && !(w->windowStates() & Qt::WindowMinimized);
    });
    in.sleeping = m_session && m_session->sleeping();
    in.sessionLocked = m_session && m_session->locked();
    in.detached = m_detached;
    return in;
}

void QtAppLifecycle::recompute() { update(stateFor(inputs())); }

void QtAppLifecycle::update(AppLifecycleState next)
{
    if (next == m_state)
        return;
    // Stored before the signal, so a recompute started by a handler compares with the new state
    // and does not announce it twice.
    m_state = next;
    Q_EMIT stateChanged(next);
}

} // namespace zarn
