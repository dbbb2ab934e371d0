/*
 * Keeps sleeping and locked as two independent flags and reports changes to either through one
 * argument-free signal.
 */
#pragma once

#include "platform/desktop_session.h"

namespace zarn::test {

// A login manager the test moves by hand.
class FakeDesktopSession final : public DesktopSessionMonitor {
public:
    bool sleeping() const override { return m_sleeping; }
    bool locked() const override { return m_locked; }
    void setSleeping(bool on)
    {
        // Stored before the signal, so a slot that reads sleeping() sees the new value.
        m_sleeping = on;
        Q_EMIT changed();
    }
    void setLocked(bool on)
    {
        m_locked = on;
        Q_EMIT changed();
    }

private:
    bool m_sleeping = false;
    bool m_locked = false;
};

} // namespace zarn::test
