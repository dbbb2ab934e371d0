#include "host/startup_overlap.h"

#include "host/font_selection.h"

#include <QDBusConnection>
#include <QDir>

#include <dlfcn.h>

namespace zarn::host {

StartupOverlap::~StartupOverlap() { wait(); }

void StartupOverlap::loadModule(const QString &modulePath)
{
    // A relative path would be read against the working folder, not the program's.
    if (m_module.joinable() || !QDir::isAbsolutePath(modulePath))
        return;
    // Local and lazy, as the engine's own load asks.
    m_module = std::thread([path = modulePath.toLocal8Bit()] { dlopen(path.constData(), RTLD_LAZY); });
}

void StartupOverlap::connectSessionBus()
{
    if (m_bus.joinable())
        return;
    m_bus = std::thread([] { QDBusConnection::sessionBus(); });
}

void StartupOverlap::chooseFonts(const std::filesystem::path &farm)
{
    if (m_fonts.joinable())
        return;
    m_fonts = std::thread([farm] { applyFontSelection(farm); });
}

void StartupOverlap::waitForFonts()
{
    if (m_fonts.joinable())
        m_fonts.join();
}

void StartupOverlap::waitForModule()
{
    if (m_module.joinable())
        m_module.join();
}

void StartupOverlap::wait()
{
    waitForFonts();
    waitForModule();
    if (m_bus.joinable())
        m_bus.join();
}

} // namespace zarn::host
