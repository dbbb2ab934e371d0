#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QWindow;

namespace zarn {

// Where the application stands in its lifecycle, as screens and gates see it.
enum class AppLifecycleState {
    Resumed,  // visible and in front, taking input
    Inactive, // visible, but another application has the focus (not reported on a desktop)
    Hidden,   // no window of the application is visible (minimised)
    Paused,   // suspended by the system
    Detached, // the application is ending; no views any more
};

const char *appLifecycleStateName(AppLifecycleState state);

// The process's lifecycle source. Observers connect to stateChanged; tests install
// a fake through Platform::setLifecycle and drive it.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    virtual AppLifecycleState state() const = 0;

Q_SIGNALS:
    void stateChanged(zarn::AppLifecycleState state);
};

class DesktopSessionMonitor;

// What a desktop tells about the application, as the lifecycle weighs it.
struct DesktopLifecycleInputs {
    Qt::ApplicationState qtState = Qt::ApplicationActive;
    bool windowShown = false;   // a main window or dialog of the application has been shown and still exists
    bool windowInFront = false; // one of them is visible and not minimised
    bool sleeping = false;      // the machine is about to sleep
    bool sessionLocked = false; // the user's session is locked
    bool detached = false;      // the event loop is ending
};

// The lifecycle on a desktop. Away means the windows are minimised or hidden, the
// session is locked or the machine sleeps; another window taking the focus is not
// away (a user copying an address from a browser is still at work). Mapping:
// ending → detached; sleeping or Qt's suspended → paused; session locked, Qt's hidden,
// or every shown window minimised or hidden → hidden; otherwise, Qt's inactive
// included → resumed. Inactive is not reported on a desktop.
class QtAppLifecycle final : public AppLifecycle {
    Q_OBJECT
public:
    // No monitor: the login manager on the system bus, where there is one.
    explicit QtAppLifecycle(std::shared_ptr<DesktopSessionMonitor> session = {});
    ~QtAppLifecycle() override;
    AppLifecycleState state() const override { return m_state; }

    static AppLifecycleState stateFor(const DesktopLifecycleInputs &inputs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update(AppLifecycleState next);
    void recompute();
    void scheduleRecompute();
    DesktopLifecycleInputs inputs();

    std::shared_ptr<DesktopSessionMonitor> m_session;
    std::vector<QPointer<QWindow>> m_shown;
    AppLifecycleState m_state = AppLifecycleState::Resumed;
    Qt::ApplicationState m_qtState = Qt::ApplicationActive;
    bool m_detached = false;
    bool m_recomputeQueued = false;
};

} // namespace zarn

Q_DECLARE_METATYPE(zarn::AppLifecycleState)
