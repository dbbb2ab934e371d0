#pragma once

#include <memory>

namespace zarn {

// Whether the hardware keyboard's Caps Lock is on. The product reads it from X11's
// keyboard extension when the application runs on an X display and libX11 can be
// loaded; everywhere else it reports off. Tests install their own state.
class CapsLockState {
public:
    virtual ~CapsLockState() = default;
    virtual bool isOn() const = 0;

    static std::shared_ptr<CapsLockState> shared();
    static void setShared(std::shared_ptr<CapsLockState> state);
};

class FixedCapsLockState final : public CapsLockState {
public:
    explicit FixedCapsLockState(bool on = false) : m_on(on) {}
    bool isOn() const override { return m_on; }
    void set(bool on) { m_on = on; }

private:
    bool m_on;
};

} // namespace zarn
