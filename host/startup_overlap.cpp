#include "host/startup_overlap.h"

#include "host/font_selection.h"

#include <QDBusConnection>
#include <QDir>

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace zarn::host {

StartupOverlap::~StartupOverlap() { wait(); }

namespace {

// Whether a library is in, by the name it was loaded under (a path, or a soname the
// loader found on its search path). Read from the loader's list of objects rather than
// asked of dlopen: a dlopen of a library that is not in yet searches every folder for
// it while holding the loader's lock, which the main thread's own loads then wait for.
bool isLoaded(const std::string &library)
{
    struct Search {
        std::string_view wanted;
        bool byPath;
        bool found = false;
    } search{library, library.find('/') != std::string::npos};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            const std::size_t n = s->wanted.size();
            s->found = s->byPath ? name == s->wanted
                                 : name.size() > n && name.substr(name.size() - n) == s->wanted && name[name.size() - n - 1] == '/';
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

using Clock = std::chrono::steady_clock;

// Polls until the library is in (an empty name never is), or until stop holds or the
// deadline passes; says whether the library came.
bool awaitLibrary(const std::string &library, Clock::time_point deadline, const std::function<bool()> &stop)
{
    while (library.empty() || !isLoaded(library)) {
        if (stop() || Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Returns when every cue's library is in, or at the first one that does not come in
// time, or when the application object is made.
void awaitCues(const std::vector<StartupOverlap::LoadCue> &cues, const std::atomic<bool> &applicationMade)
{
    for (const auto &cue : cues) {
        if (!awaitLibrary(cue.library, Clock::now() + cue.patience, [&] { return applicationMade.load(); }))
            return;
    }
}

// The platform Qt starts: a -platform option wins over QT_QPA_PLATFORM; of a list
// the first is tried first; options after a colon are the plug-in's.
QString chosenPlatform(const QStringList &arguments)
{
    QString name;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-platform") || arguments[i] == QLatin1String("--platform"))
            name = arguments[i + 1];
    }
    if (name.isEmpty())
        name = qEnvironmentVariable("QT_QPA_PLATFORM");
    return name.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
}

} // namespace

std::vector<StartupOverlap::LoadCue> StartupOverlap::platformLoadCues(const QStringList &arguments)
{
    const QString platform = chosenPlatform(arguments);
    bool x11 = platform == QLatin1String("xcb");
    if (platform.isEmpty()) {
        // Qt's default here is xcb; a Wayland session may make it choose wayland.
        x11 = !qEnvironmentVariableIsEmpty("DISPLAY")
            && !(qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    }
    if (!x11)
        return {};
    // A wrong guess costs at most the first patience: the load then starts at once.
    using std::chrono::milliseconds;
    return {{"libQt6XcbQpa.so.6", milliseconds(10)}, {"libXcursor.so.1", milliseconds(30)}};
}

void StartupOverlap::loadModule(const QString &modulePath, std::vector<LoadCue> cues)
{
    // A relative path would be read against the working folder, not the program's.
    if (m_module.joinable() || !QDir::isAbsolutePath(modulePath))
        return;
    // Local and lazy, as the engine's own load asks.
    m_module = std::thread([this, path = modulePath.toLocal8Bit(), cues = std::move(cues)] {
        awaitCues(cues, m_applicationMade);
        dlopen(path.constData(), RTLD_LAZY);
    });
}

void StartupOverlap::applicationMade() { m_applicationMade = true; }

void StartupOverlap::connectSessionBus(std::string platformLibrary, std::function<void()> connect)
{
    if (m_bus.joinable())
        return;
    if (!connect)
        connect = [] { QDBusConnection::sessionBus(); };
    m_bus = std::thread([this, library = std::move(platformLibrary), connect = std::move(connect)] {
        const bool platformIn = awaitLibrary(library, Clock::time_point::max(), [this] { return m_applicationMade.load() || m_givenUp.load(); });
        if (platformIn || m_applicationMade.load())
            connect();
    });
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
    if (!m_applicationMade.load())
        m_givenUp = true;
    if (m_bus.joinable())
        m_bus.join();
}

} // namespace zarn::host
