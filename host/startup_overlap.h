#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

    // A library the display platform loads while the application object is made, and
    // how long to wait for it.
    struct LoadCue {
        std::string library; // as the platform names it (a soname), or a path
        std::chrono::milliseconds patience;
    };
    // The loader takes one lock for a whole load and for every thread started, so the
    // module's load (milliseconds of relocation) stalls the main thread whenever the
    // platform loads a plug-in or starts a thread meanwhile. With X11 that happens until
    // the cursor library is in; from then to the end of the application object's making
    // the platform only talks to the display. These are the libraries to wait for, in
    // turn, for the platform Qt will choose from these arguments and the environment,
    // the platform's own library first; none where it is another one or cannot be told.
    static std::vector<LoadCue> platformLoadCues(const QStringList &arguments);
    // Maps the module and the libraries it needs, so the engine's load later finds it
    // in place. The module never unloads, so the extra reference this takes stays. A
    // module that does not load is left to the engine, which reports why; so is a
    // relative path. The load starts once each cue's library is in, or when its
    // patience runs out (then at once), or when applicationMade is called. The module's
    // static initialisers run on this thread: they may only fill tables and strings,
    // never make an object that belongs to a thread.
    void loadModule(const QString &modulePath, std::vector<LoadCue> cues = {});
    // The application object exists: the module's load need not wait any longer.
    void applicationMade();

    // Connects to the session bus. Qt's accessibility bridge connects on the first
    // accessibility event, which comes when the window shows the module's view, just
    // after the map, and waits there for a connection that is being made. So it is
    // made while the display platform talks to the display: it starts once the
    // platform's own library is in (Qt registers the application object before it
    // loads its platform; the loader's lock orders the two) or once applicationMade is
    // called, whichever comes first, never before. An empty library waits for
    // applicationMade alone. Only for a bus the session advertises: without one,
    // connecting runs dbus-launch, a fork of the whole process, which is left to the
    // bridge after the map. connect stands in for the connection in tests.
    void connectSessionBus(std::string platformLibrary = {}, std::function<void()> connect = {});

    // Chooses the fonts (applyFontSelection) while the application object is made:
    // making it reads no font, Qt asks fontconfig when the first text is laid out.
    // Call waitForFonts before anything is laid out or measured.
    void chooseFonts(const std::filesystem::path &farm);
    void waitForFonts();

    // Returns once the module's load has ended; safe to call more than once.
    void waitForModule();
    // The same for every step; a bus connection still waiting for the application
    // object is given up.
    void wait();

private:
    std::atomic<bool> m_applicationMade{false};
    std::atomic<bool> m_givenUp{false};
    std::thread m_module;
    std::thread m_fonts;
    std::thread m_bus;
};

} // namespace zarn::host
