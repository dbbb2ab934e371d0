#include <gtest/gtest.h>

#include "host/program_layout.h"
#include "host/startup_overlap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Qt's debugger hooks (stable since Qt 5.4): slot 3 is called with every QObject made.
extern "C" Q_DECL_IMPORT quintptr qtHookData[];

namespace {

constexpr int kAddQObjectHook = 3;
std::atomic<int> g_objectsOffTheMainThread{0};
std::thread::id g_mainThread;

void countObject(QObject *)
{
    if (std::this_thread::get_id() != g_mainThread)
        ++g_objectsOffTheMainThread;
}

} // namespace

using namespace zarn::host;

// The program's module maps on a thread of its own while the main thread chooses the
// fonts; its static initialisers run there, so none of them may make an object (it
// would belong to a thread that ends). The path must be the one the engine loads.
TEST(StartupOverlap, TheProgramsModuleMapsBesideTheMainThreadAndMakesNoObjectThere)
{
    const QString folder = QStringLiteral(ZARN_RUNTIME_DIR);
    const QString module = programLayout(folder).moduleFile(folder);
    ASSERT_TRUE(QFileInfo(module).isFile()) << module.toStdString();
    const QByteArray path = module.toLocal8Bit();
    ASSERT_EQ(dlopen(path.constData(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "already loaded: the test would prove nothing";

    g_mainThread = std::this_thread::get_id();
    g_objectsOffTheMainThread = 0;
    const quintptr before = qtHookData[kAddQObjectHook];
    qtHookData[kAddQObjectHook] = reinterpret_cast<quintptr>(&countObject);
    {
        StartupOverlap overlap;
        overlap.loadModule(module);
        overlap.waitForModule();
    }
    qtHookData[kAddQObjectHook] = before;

    void *loaded = dlopen(path.constData(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr) << "the module was not mapped";
    if (loaded)
        dlclose(loaded);
    EXPECT_EQ(g_objectsOffTheMainThread.load(), 0) << "the module's static initialisers made a QObject";
}

// A module named relative to the working folder is refused even where the working
// folder holds one (the engine reads the layout against the program's folder), and a
// missing one, like the session bus warm-up without a bus, ends without a trace: the
// engine's own load reports what is wrong.
TEST(StartupOverlap, WhatCannotBeDoneAheadIsLeftToTheEngine)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("data")));
    const QString copy = work.filePath(QStringLiteral("data/app.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZARN_TEST_ECHO_MODULE_DATA "/app.so"), copy));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    {
        StartupOverlap overlap;
        overlap.loadModule(QStringLiteral("data/app.so"));
        overlap.connectSessionBus();
        overlap.applicationMade();
        overlap.wait();
        overlap.wait();
    }
    QDir::setCurrent(before);
    void *loaded = dlopen(copy.toLocal8Bit().constData(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(loaded, nullptr) << "a relative module path was loaded against the working folder";
    if (loaded)
        dlclose(loaded);

    StartupOverlap missing;
    missing.loadModule(QStringLiteral("/nonexistent/app.so"));
    missing.wait();
}

namespace {

bool isLoaded(const QString &path)
{
    void *handle = dlopen(path.toLocal8Bit().constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Sets variables of the environment for one case and puts them back after it.
class EnvironmentCase {
public:
    explicit EnvironmentCase(const std::vector<std::pair<const char *, std::optional<QByteArray>>> &values)
    {
        for (const auto &[name, value] : values) {
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    }
    ~EnvironmentCase()
    {
        for (const auto &[name, value] : m_saved)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

private:
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

} // namespace

// The load waits for each cue's library in turn, and no longer than a late cue's
// patience or the making of the application object; whatever ends the wait, the
// module is loaded. Each case loads its own copy of a small module.
TEST(StartupOverlap, TheModuleLoadWaitsForItsCuesAndNeverLonger)
{
    using namespace std::chrono_literals;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    auto copyOfModule = [&](const QString &name) {
        const QString path = work.filePath(name);
        EXPECT_TRUE(QFile::copy(QStringLiteral(ZARN_TEST_ECHO_MODULE_DATA "/app.so"), path));
        return path;
    };
    const QString missing = work.filePath(QStringLiteral("never.so"));
    using Clock = std::chrono::steady_clock;

    // A cue names its library by path, or by file name as a soname found on the
    // loader's search path is named.
    for (const bool byPath : {true, false}) {
        SCOPED_TRACE(byPath ? "the cue arrives, named by its path" : "the cue arrives, named by its file name");
        const QString suffix = byPath ? QStringLiteral("1") : QStringLiteral("2");
        const QString module = copyOfModule(QStringLiteral("a%1.so").arg(suffix));
        const QString cue = copyOfModule(QStringLiteral("cue%1.so").arg(suffix));
        StartupOverlap overlap;
        overlap.loadModule(module, {{(byPath ? cue : QFileInfo(cue).fileName()).toStdString(), 60s}});
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(isLoaded(module)) << "loaded before its cue";
        ASSERT_NE(dlopen(cue.toLocal8Bit().constData(), RTLD_LAZY), nullptr);
        const auto start = Clock::now();
        overlap.waitForModule();
        EXPECT_LT(Clock::now() - start, 30s);
        EXPECT_TRUE(isLoaded(module));
    }
    {
        SCOPED_TRACE("the application object is made first");
        const QString module = copyOfModule(QStringLiteral("b.so"));
        StartupOverlap overlap;
        overlap.loadModule(module, {{missing.toStdString(), 60s}});
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(isLoaded(module));
        const auto start = Clock::now();
        overlap.applicationMade();
        overlap.waitForModule();
        EXPECT_LT(Clock::now() - start, 30s);
        EXPECT_TRUE(isLoaded(module));
    }
    {
        SCOPED_TRACE("a late cue ends the wait for the ones after it");
        const QString module = copyOfModule(QStringLiteral("c.so"));
        const auto start = Clock::now();
        StartupOverlap overlap;
        overlap.loadModule(module, {{missing.toStdString(), 30ms}, {missing.toStdString() + "2", 60s}});
        overlap.waitForModule();
        EXPECT_LT(Clock::now() - start, 30s);
        EXPECT_TRUE(isLoaded(module));
    }
}

// The session bus may only be asked for once the application object exists: the
// connection starts when the platform's library is in (Qt loads it after registering
// the object) or when the object is made, whichever is first, and not at all when the
// program ends before either.
TEST(StartupOverlap, TheSessionBusConnectsOnceThePlatformIsInOrTheApplicationIsMade)
{
    using namespace std::chrono_literals;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString platform = work.filePath(QStringLiteral("platform.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZARN_TEST_ECHO_MODULE_DATA "/app.so"), platform));
    const std::string missing = work.filePath(QStringLiteral("never.so")).toStdString();
    auto connectedWithin = [](const std::atomic<bool> &connected, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!connected.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return connected.load();
    };
    {
        SCOPED_TRACE("the platform's library arrives first");
        std::atomic<bool> connected{false};
        StartupOverlap overlap;
        overlap.connectSessionBus(platform.toStdString(), [&] { connected = true; });
        EXPECT_FALSE(connectedWithin(connected, 50ms)) << "connected before the platform was in";
        ASSERT_NE(dlopen(platform.toLocal8Bit().constData(), RTLD_LAZY), nullptr);
        EXPECT_TRUE(connectedWithin(connected, 30s));
        overlap.applicationMade();
    }
    // The application object is made first, with a platform library that never comes
    // and with none to wait for.
    for (const std::string &library : {missing, std::string()}) {
        SCOPED_TRACE("the application object is made first; platform library: " + library);
        std::atomic<bool> connected{false};
        StartupOverlap overlap;
        overlap.connectSessionBus(library, [&] { connected = true; });
        EXPECT_FALSE(connectedWithin(connected, 50ms));
        overlap.applicationMade();
        overlap.wait();
        EXPECT_TRUE(connected.load());
    }
    {
        SCOPED_TRACE("neither comes");
        std::atomic<bool> connected{false};
        const auto start = std::chrono::steady_clock::now();
        {
            StartupOverlap overlap;
            overlap.connectSessionBus(missing, [&] { connected = true; });
        }
        EXPECT_FALSE(connected.load());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    }
}

// Only where Qt will start its X11 platform is there anything to wait for.
TEST(StartupOverlap, WaitsForTheX11LibrariesOnlyWhereQtWillStartX11)
{
    struct Case {
        QStringList arguments;
        std::optional<QByteArray> platform, display, sessionType, waylandDisplay;
        bool x11;
    };
    const std::nullopt_t unset = std::nullopt;
    const std::vector<Case> cases = {
        {{}, unset, QByteArray(":0"), unset, unset, true},
        {{}, unset, unset, unset, unset, false},
        {{}, QByteArray("offscreen"), QByteArray(":0"), unset, unset, false},
        {{}, QByteArray("xcb"), unset, unset, unset, true},
        {{}, QByteArray("xcb:nograb"), QByteArray(":0"), unset, unset, true},
        {{}, QByteArray("wayland;xcb"), QByteArray(":0"), unset, unset, false},
        {{}, unset, QByteArray(":0"), QByteArray("wayland"), QByteArray("wayland-0"), false},
        {{}, unset, QByteArray(":0"), QByteArray("x11"), QByteArray("wayland-0"), true},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen")}, QByteArray("xcb"), QByteArray(":0"), unset, unset, false},
        {{QStringLiteral("--platform"), QStringLiteral("xcb")}, QByteArray("offscreen"), unset, unset, unset, true},
        {{QStringLiteral("--lang"), QStringLiteral("de"), QStringLiteral("-platform")}, unset, QByteArray(":0"), unset, unset, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString() + " / QT_QPA_PLATFORM=" + c.platform.value_or("(unset)").toStdString()
                     + " DISPLAY=" + c.display.value_or("(unset)").toStdString() + " XDG_SESSION_TYPE="
                     + c.sessionType.value_or("(unset)").toStdString());
        EnvironmentCase env({{"QT_QPA_PLATFORM", c.platform},
                             {"DISPLAY", c.display},
                             {"XDG_SESSION_TYPE", c.sessionType},
                             {"WAYLAND_DISPLAY", c.waylandDisplay}});
        const auto cues = StartupOverlap::platformLoadCues(c.arguments);
        if (!c.x11) {
            EXPECT_TRUE(cues.empty());
            continue;
        }
        ASSERT_EQ(cues.size(), 2u);
        EXPECT_EQ(cues[0].library, "libQt6XcbQpa.so.6");
        EXPECT_EQ(cues[1].library, "libXcursor.so.1");
    }
}
