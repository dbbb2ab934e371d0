#pragma once

#include "platform/app_lifecycle.h"

namespace zarn::test {

// A lifecycle the test moves by hand; every change is signalled like the real one.
class FakeAppLifecycle final : public AppLifecycle {
public:
    AppLifecycleState state() const override { return m_state; }
    void setState(AppLifecycleState next)
    {
        if (next == m_state)
            return;
        m_state = next;
        Q_EMIT stateChanged(next);
    }
    // Background and back, as a user switching away and returning.
    void cycle()
    {
        setState(AppLifecycleState::Inactive);
        setState(AppLifecycleState::Hidden);
        setState(AppLifecycleState::Inactive);
        setState(AppLifecycleState::Resumed);
    }

private:
    AppLifecycleState m_state = AppLifecycleState::Resumed;
};

} // namespace zarn::test
