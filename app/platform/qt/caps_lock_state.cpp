#include "platform/caps_lock_state.h"

#include <QGuiApplication>

#include <dlfcn.h>

#if __has_include(<X11/XKBlib.h>)
#include <X11/XKBlib.h>
#define ZARN_HAVE_XKB_HEADERS 1
#endif

namespace zarn {
namespace {

#ifdef ZARN_HAVE_XKB_HEADERS
// libX11 is loaded at run time, so the module runs (with the warning off) where it
// is missing and never touches X when the application is not on an X display.
class XkbCapsLockState final : public CapsLockState {
public:
    XkbCapsLockState()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        m_lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!m_lib)
            return;
        auto open = reinterpret_cast<Display *(*)(const char *)>(dlsym(m_lib, "XOpenDisplay"));
        m_close = reinterpret_cast<int (*)(Display *)>(dlsym(m_lib, "XCloseDisplay"));
        m_indicators = reinterpret_cast<Status (*)(Display *, unsigned int, unsigned int *)>(dlsym(m_lib, "XkbGetIndicatorState"));
        if (open && m_close && m_indicators)
            m_display = open(nullptr);
    }
    ~XkbCapsLockState() override
    {
        if (m_display && m_close)
            m_close(m_display);
        if (m_lib)
            dlclose(m_lib);
    }

    bool isOn() const override
    {
        if (!m_display)
            return false;
        unsigned int state = 0;
        if (m_indicators(m_display, XkbUseCoreKbd, &state) != Success)
            return false;
        return (state & 0x01u) != 0; // the first indicator is Caps Lock
    }

private:
    void *m_lib = nullptr;
    Display *m_display = nullptr;
    int (*m_close)(Display *) = nullptr;
    Status (*m_indicators)(Display *, unsigned int, unsigned int *) = nullptr;
};
#endif

std::shared_ptr<CapsLockState> &current()
{
    static std::shared_ptr<CapsLockState> state;
    return state;
}

} // namespace

std::shared_ptr<CapsLockState> CapsLockState::shared()
{
    auto &s = current();
    if (!s) {
#ifdef ZARN_HAVE_XKB_HEADERS
        s = std::make_shared<XkbCapsLockState>();
#else
        s = std::make_shared<FixedCapsLockState>(false);
#endif
    }
    return s;
}

void CapsLockState::setShared(std::shared_ptr<CapsLockState> state) { current() = std::move(state); }

} // namespace zarn
