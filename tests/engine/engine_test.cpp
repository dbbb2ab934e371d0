/*
 * Checks how an engine goes from a project description to a running module: path resolution, the
 * entry's first run, load failures, plug-in registrars and message delivery. The Engine tests
 * build a ViewController from echoProject(), whose module reports back through a QLabel and a
 * method channel. The entry and its frames come with turns of the event loop, so a test sets
 * things up first and then pumps events through processEventsUntil or runTask.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/view_controller.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QLabel>

using namespace zarn::engine;
using namespace zarn::test;

namespace {

EngineProject echoProject(QStringList arguments = {})
{
    EngineProject p(QStringLiteral(ZARN_TEST_ECHO_MODULE_DATA));
    p.entrypointArguments = std::move(arguments);
    return p;
}

} // namespace

TEST(EngineProject, PathsStayRelativeToTheDataFolderUntilResolved)
{
    const EngineProject p;
    EXPECT_EQ(p.assetsPath, "data/assets");
    EXPECT_EQ(p.dataFilePath, "data/icudtl.dat");
    EXPECT_EQ(p.modulePath, "data/app.so");
    EXPECT_TRUE(p.entrypointArguments.isEmpty());
    // A relative path is joined to the folder of the running executable, not to the working
    // directory.
    EXPECT_EQ(EngineProject::resolve(p.modulePath), QCoreApplication::applicationDirPath() + "/data/app.so");
    // An absolute path gets no prefix but is still normalised: /opt/x/../y becomes /opt/y.
    EXPECT_EQ(EngineProject::resolve(QStringLiteral("/opt/x/../y")), "/opt/y");
}

TEST(Engine, RunsTheModuleEntryOnTheNextTurnWithItsContext)
{
    // The empty middle argument must survive as an entry of its own, so the three arrive joined as
    // "--exchange||ü"; the last one also covers non-ASCII text.
    ViewController controller(800, 600, echoProject({QStringLiteral("--exchange"), QString(), QStringLiteral("ü")}));
    ASSERT_NE(controller.engine(), nullptr) << controller.errorString().toStdString();
    ASSERT_NE(controller.view(), nullptr);
    EXPECT_EQ(controller.view()->size(), QSize(800, 600));
    EXPECT_FALSE(controller.engine()->entryHasRun()) << "plug-ins register before the module runs";

    int frames = 0;
    controller.engine()->setNextFrameCallback([&] { ++frames; });
    controller.forceRedraw();
    ASSERT_TRUE(processEventsUntil([&] { return frames == 1; }));
    auto *label = controller.view()->findChild<QLabel *>(QStringLiteral("echo-arguments"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("--exchange||ü"));
    EXPECT_EQ(label->property("assetsPath").toString(), QStringLiteral(ZARN_TEST_ECHO_MODULE_DATA "/assets"));
    EXPECT_TRUE(label->property("defaultMessengerIsEngines").toBool());
    EXPECT_EQ(label->property("frames").toInt(), 1) << "the module's own callback ran with the same frame";

    // One-shot: a later frame does not call them again.
    controller.forceRedraw();
    // The predicate is never true, so this pumps events for the whole 50 ms and gives a repeated
    // callback time to show itself.
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(label->property("frames").toInt(), 1);

    const MethodResult echoed = runTask(MethodChannel(QStringLiteral("echo")).invokeMethod(QStringLiteral("m"), 42));
    EXPECT_EQ(echoed.value.toInt(), 42);
}

TEST(Engine, AModuleThatCannotBeLoadedLeavesNoEngineAndNoView)
{
    struct Case {
        const char *name;
        QString modulePath;
    };
    // The second path names a real library, so that case is about the missing entry symbol and not
    // a missing file.
    const std::vector<Case> cases = {
        {"missing file", QStringLiteral("/nonexistent/app.so")},
        {"library without the entry", QStringLiteral(ZARN_RUNTIME_DIR "/libzarn_engine.so")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EngineProject p = echoProject();
        p.modulePath = c.modulePath;
        ViewController controller(100, 100, p);
        EXPECT_EQ(controller.engine(), nullptr);
        EXPECT_EQ(controller.view(), nullptr);
        EXPECT_FALSE(controller.errorString().isEmpty());
    }
}

TEST(Engine, RegistrarsAreLookedUpByNameAndTheMessengerIsDefaultOnlyWhileRunning)
{
    // Kept past the controller's life for the address comparison only; it must not be dereferenced
    // once the inner scope has ended.
    BinaryMessenger *seen = nullptr;
    {
        ViewController controller(10, 10, echoProject());
        Engine *engine = controller.engine();
        ASSERT_NE(engine, nullptr);
        PluginRegistrar *a = engine->registrarForPlugin(QStringLiteral("b_plugin"));
        PluginRegistrar *b = engine->registrarForPlugin(QStringLiteral("a_plugin"));
        EXPECT_EQ(engine->registrarForPlugin(QStringLiteral("b_plugin")), a);
        EXPECT_NE(a, b);
        EXPECT_EQ(&a->messenger(), &engine->messenger());
        // Names come in the order of first request, not sorted, and the repeated lookup of
        // b_plugin adds no second entry.
        EXPECT_EQ(engine->pluginNames(), (QStringList{QStringLiteral("b_plugin"), QStringLiteral("a_plugin")}));
        seen = &defaultMessenger();
        EXPECT_EQ(seen, &engine->messenger());
    }
    EXPECT_NE(&defaultMessenger(), seen);
}

TEST(BinaryMessenger, AHandlerRegisteredInTheSameTurnAsTheCallAnswersIt)
{
    BinaryMessenger messenger;
    MethodChannel channel(QStringLiteral("late"), &messenger);
    // The call starts before a handler exists; it can still be answered because delivery waits for
    // a later turn, which runTask provides.
    auto call = channel.invokeMethod(QStringLiteral("ping"));
    channel.setMethodCallHandler([](MethodCall) -> QCoro::Task<MethodResult> { co_return MethodResult::success(QStringLiteral("pong")); });
    const MethodResult r = runTask(std::move(call));
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.value.toString(), "pong");
    // An empty handler removes the registration, so the same call now ends as NotImplemented.
    messenger.setHandler(QStringLiteral("late"), {});
    EXPECT_EQ(runTask(channel.invokeMethod(QStringLiteral("ping"))).kind, MethodResult::Kind::NotImplemented);
}
