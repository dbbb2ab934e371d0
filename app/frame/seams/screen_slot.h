#pragma once

#include <utility>

namespace zarn {

template<typename Signature>
class ZarnScreenSlot;

// A screen of a later subsystem that a lower screen shows without including it. The
// lower screen declares the slot with what the screen needs; the shell, which may
// include every subsystem, defines it with the maker (shell/ui/screen_wiring.cpp).
// Constant-initialised: nothing runs when the module loads, and the slots are
// filled before any screen is built, in the product and in tests alike. An empty
// slot makes nothing (a null screen).
template<typename Result, typename... Args>
class ZarnScreenSlot<Result(Args...)> {
public:
    using Make = Result (*)(Args...);

    constexpr ZarnScreenSlot() = default;
    constexpr ZarnScreenSlot(Make make) : m_make(make) {}

    bool filled() const { return m_make != nullptr; }
    Result make(Args... args) const { return m_make ? m_make(std::forward<Args>(args)...) : Result{}; }

private:
    Make m_make = nullptr;
};

} // namespace zarn
