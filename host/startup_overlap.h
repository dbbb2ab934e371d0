#pragma once

#include <QString>

#include <filesystem>

#include <thread>

namespace zarn::host {

// Work the program's first window waits for that need not stand on its main thread.
// Until the first frame the main thread is busy making the application object and the
// module's first screen; each step here runs beside that and only moves work earlier,
// so nothing it does may change an outcome.
class StartupOverlap {
public:
    StartupOverlap() = default;
    StartupOverlap(const StartupOverlap &) = delete;
    StartupOverlap &operator=(const StartupOverlap &) = delete;
    // Waits for whatever is still running.
    ~StartupOverlap();

    // Maps the module and the libraries it needs, so the engine's load later finds it
    // in place. The module never unloads, so the extra reference this takes stays. A
    // module that does not load is left to the engine, which reports why; so is a
    // relative path. The module's static initialisers run on this thread: they may
    // only fill tables and strings, never make an object that belongs to a thread.
    void loadModule(const QString &modulePath);

    // Connects to the session bus. Qt's accessibility bridge connects on the first
    // accessibility event, which the module's first screen sends before the window is
    // shown; without a bus in the environment that connection runs dbus-launch first.
    // Call once the application object exists.
    void connectSessionBus();

    // Chooses the fonts (applyFontSelection) while the application object is made:
    // making it reads no font, Qt asks fontconfig when the first text is laid out.
    // Call waitForFonts before anything is laid out or measured.
    void chooseFonts(const std::filesystem::path &farm);
    void waitForFonts();

    // Returns once the module's load has ended; safe to call more than once.
    void waitForModule();
    // The same for every step.
    void wait();

private:
    std::thread m_module;
    std::thread m_fonts;
    std::thread m_bus;
};

} // namespace zarn::host
