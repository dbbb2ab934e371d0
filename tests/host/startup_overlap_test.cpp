#include <gtest/gtest.h>

#include "host/program_layout.h"
#include "host/startup_overlap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>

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

// A module that is missing, or named relative to the working folder, is left to the
// engine's load, which reports it; the session bus warm-up ends on its own without a bus.
TEST(StartupOverlap, WhatCannotBeDoneAheadIsLeftToTheEngine)
{
    for (const QString &module : {QStringLiteral("/nonexistent/app.so"), QStringLiteral("data/app.so"), QString()}) {
        SCOPED_TRACE(module.toStdString());
        StartupOverlap overlap;
        overlap.loadModule(module);
        overlap.connectSessionBus();
        overlap.wait();
        overlap.wait();
    }
}
