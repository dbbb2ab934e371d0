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
#include <thread>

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
