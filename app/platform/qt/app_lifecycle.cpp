#include "platform/app_lifecycle.h"

#include <QGuiApplication>
#include <QWindow>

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

AppLifecycleState QtAppLifecycle::fromQtState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive: return AppLifecycleState::Resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::Inactive;
    case Qt::ApplicationHidden: return AppLifecycleState::Hidden;
    case Qt::ApplicationSuspended: return AppLifecycleState::Paused;
    }
    return AppLifecycleState::Inactive;
}

QtAppLifecycle::QtAppLifecycle()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    m_qtState = QGuiApplication::applicationState();
    m_state = fromQtState(m_qtState);
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        m_qtState = s;
        recompute();
    });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
        m_detached = true;
        recompute();
    });
    // Desktop platforms report a minimised window only as a window state change.
    app->installEventFilter(this);
}

bool QtAppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && qobject_cast<QWindow *>(watched))
        recompute();
    return false;
}

void QtAppLifecycle::recompute()
{
    if (m_detached) {
        update(AppLifecycleState::Detached);
        return;
    }
    AppLifecycleState next = fromQtState(m_qtState);
    if (next == AppLifecycleState::Inactive || next == AppLifecycleState::Resumed) {
        bool anyShown = false, anyWindow = false;
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (!w->isVisible() && w->windowState() != Qt::WindowMinimized)
                continue;
            anyWindow = true;
            anyShown = anyShown || w->windowState() != Qt::WindowMinimized;
        }
        if (anyWindow && !anyShown)
            next = AppLifecycleState::Hidden;
    }
    update(next);
}

void QtAppLifecycle::update(AppLifecycleState next)
{
    if (next == m_state)
        return;
    m_state = next;
    Q_EMIT stateChanged(next);
}

} // namespace zarn
