#pragma once

#include <QObject>

#include <memory>

namespace zarn {

// Where the application stands in its lifecycle, as screens and gates see it.
enum class AppLifecycleState {
    Resumed,  // visible and in front, taking input
    Inactive, // visible, but another application has the focus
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

// Follows QGuiApplication's application state, window minimising and the end of the
// event loop. Qt's states map as: active → resumed, inactive → inactive,
// hidden → hidden, suspended → paused; about to quit → detached.
class QtAppLifecycle final : public AppLifecycle {
    Q_OBJECT
public:
    QtAppLifecycle();
    AppLifecycleState state() const override { return m_state; }

    static AppLifecycleState fromQtState(Qt::ApplicationState state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update(AppLifecycleState next);
    void recompute();

    AppLifecycleState m_state = AppLifecycleState::Resumed;
    Qt::ApplicationState m_qtState = Qt::ApplicationActive;
    bool m_detached = false;
};

} // namespace zarn

Q_DECLARE_METATYPE(zarn::AppLifecycleState)
