/*
 * Checks how the application comes up: which tab it opens on, which start-up steps still run when
 * one of them throws, when deferred work is drained, and what becomes of errors that nothing
 * catches. The fixture swaps the registered steps and the console sink for recorders, runs
 * zarnMain against a host made of plain callbacks, and leaves it to the test when the first frame
 * happens. Steps, sink, redactor and Qt's message handler are process-wide, so a test that
 * installs one has to put it back. Uncaught errors need an event loop of their own and are
 * provoked in a child process whose output is then read.
 */
#include <gtest/gtest.h>

#include "frame/tasks/async_errors.h"
#include "shell/startup/initial_tab.h"
#include "shell/startup/lazy_startup_coordinator.h"
#include "shell/ui/module_entry.h"
#include "shell/ui/startup_resource_optimizer.h"
#include "shell/startup/startup_steps.h"
#include "shell/ui/x_app.h"
#include "home/ui/home.h"
#include "support/async.h"
#include "support/qt_printers.h"
#include "support/subprocess.h"

#include <QLabel>
#include <QPixmapCache>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <array>
#include <memory>

using namespace zarn;
using namespace zarn::test;

TEST(InitialTab, ArgumentsFirstThenTheStartAddress)
{
    struct Case {
        const char *name;
        QStringList args;
        const char *start; // nullptr: no start address
        int expected;
    };
    // Index 1 is the exchange; 0 is the wallet and also the answer when nothing matches. A tab
    // parameter that is present decides even when empty: "?tab=&screen=exchange" gives 0, while
    // "?screen=Borsa" has no tab at all and gives 1. Words match whole, so a path ending in
    // "exchanges" stays at 0.
    const std::vector<Case> cases = {
        {"padded upper case", {QStringLiteral("  --EXCHANGE  ")}, nullptr, 1},
        {"first hit wins", {"--wallet", "--exchange"}, nullptr, 0},
        {"initial-tab=Borsa", {"--initial-tab=Borsa"}, nullptr, 1},
        {"turkish wallet word", {"--cuzdan", "--borsa"}, nullptr, 0},
        {"single dash ignored", {"-exchange"}, nullptr, 0},
        {"unknown args skipped", {"--verbose", "--borsa"}, nullptr, 1},
        {"nothing at all", {}, nullptr, 0},
        {"argument beats address", {"--wallet"}, "app://x/?tab=exchange", 0},
        {"tab before screen", {}, "app://x/?tab=wallet&screen=exchange", 0},
        {"empty tab does not read screen", {}, "app://x/?tab=&screen=exchange", 0},
        {"screen when tab absent", {}, "app://x/?screen=Borsa", 1},
        {"form-encoded tab", {}, "app://x/?tab=+exchange+", 1},
        {"fragment anywhere", {}, "app://x/#/home/exchange-view", 1},
        {"path ends with the word", {}, "app://x/home/exchange", 1},
        {"plural path", {}, "app://x/home/exchanges", 0},
        {"path shorter than the word", {}, "app://x/ex", 0},
        {"host", {}, "app://borsa/", 1},
        {"wallet words give wallet", {}, "app://x/?tab=cuzdan#wallet", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QUrl> start;
        if (c.start)
            start = QUrl(QString::fromUtf8(c.start));
        EXPECT_EQ(resolveZarnInitialTabIndex(c.args, start), c.expected);
    }
}

namespace {

// Replaces every start-up step for one test and puts the registered ones back.
class StartupFixture : public ::testing::Test {
protected:
    // kSteps and kNames are parallel: entry i of one names entry i of the other. A new step must
    // go into both at the same position, or the recorded names stop matching the steps that ran.
    static constexpr std::array kSteps = {ZarnStartupStep::SecurityRuntime, ZarnStartupStep::RuntimeContainer, ZarnStartupStep::LanguageLoad,
                                          ZarnStartupStep::SessionGuardRestore, ZarnStartupStep::VaultService,
                                          ZarnStartupStep::AccountSecurityService, ZarnStartupStep::DemoSeeder};
    static constexpr std::array kNames = {"security", "container", "language", "session", "vault", "account", "seeder"};

    void SetUp() override
    {
        // Saved in kSteps order before anything is replaced, because TearDown restores by the same
        // index.
        for (auto s : kSteps)
            m_saved.push_back(ZarnStartupSteps::step(s));
        for (std::size_t i = 0; i < kSteps.size(); ++i)
            ZarnStartupSteps::setStep(kSteps[i], [this, i] {
                // Recorded before the throw, so a failing step still shows up in m_ran; the
                // expected lists below rely on that.
                m_ran << QString::fromLatin1(kNames[i]);
                if (m_failing.contains(QString::fromLatin1(kNames[i])))
                    throw std::runtime_error("injected failure");
            });
        setZarnConsoleSink([this](const QString &line) { m_console << line; });
    }
    void TearDown() override
    {
        // The recording steps and the sink capture this fixture. Left installed, they would call
        // into a destroyed object as soon as a later test started the application.
        for (std::size_t i = 0; i < kSteps.size(); ++i)
            ZarnStartupSteps::setStep(kSteps[i], m_saved[i]);
        setZarnConsoleSink({});
        qInstallMessageHandler(nullptr);
    }

    // Runs the entry; returns the root view it showed (owned by the caller).
    std::unique_ptr<ZarnXApp> start(QStringList args = {})
    {
        ZarnXApp *shown = nullptr;
        ZarnStartupHost host;
        // Writes to a local by reference, so it works only while start() is still on the stack:
        // the host has to show the root before zarnMain returns.
        host.show = [&](QWidget *root) { shown = qobject_cast<ZarnXApp *>(root); };
        // Callbacks are only collected, never called here. A test plays the first frame by
        // invoking them itself, which makes "before" and "after" the frame observable.
        host.addPostFrameCallback = [this](std::function<void()> cb) { m_postFrame.push_back(std::move(cb)); };
        zarnMain(args, std::nullopt, host);
        return std::unique_ptr<ZarnXApp>(shown);
    }

    QStringList m_ran, m_failing, m_console;
    std::vector<std::function<void()>> m_postFrame;
    std::vector<ZarnStartupSteps::Step> m_saved;
};

} // namespace

// A throw in security, container, language or seeder costs that step alone. The later services
// form a chain instead: without the vault neither account nor seeder runs, and without account the
// seeder does not. With "vault" failing the record therefore ends security, container, language,
// session, vault.
TEST_F(StartupFixture, GuardsSkipOnlyWhatTheFailureOwns)
{
    struct Case {
        const char *name;
        QStringList failing;
        QStringList expectedRan;
    };
    const QStringList all = {"security", "container", "language", "session", "vault", "account", "seeder"};
    const std::vector<Case> cases = {
        {"nothing fails", {}, all},
        {"security runtime fails", {"security"}, all},
        {"container and language fail", {"container", "language"}, all},
        {"vault service fails", {"vault"}, {"security", "container", "language", "session", "vault"}},
        {"account service fails", {"account"}, {"security", "container", "language", "session", "vault", "account"}},
        {"seeder fails", {"seeder"}, all},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves the whole table, so the previous row's records must go before the
        // next start.
        m_ran.clear();
        m_console.clear();
        m_failing = c.failing;
        auto root = start({QStringLiteral(" --EXCHANGE ")});
        EXPECT_EQ(m_ran, c.expectedRan);
        ASSERT_NE(root, nullptr) << "the root view is always shown";
        // The home is built with it once the wallet is unlocked.
        EXPECT_EQ(root->initialTabIndex(), 1);
        // Only steps that threw are printed: container and language together give two lines, while
        // a failing vault gives one although account and seeder were left out as well.
        EXPECT_EQ(m_console.size(), c.failing.size()) << "each skipped step is printed once";
    }
}

TEST_F(StartupFixture, UnregisteredStepsAreSkippedAndTheDeferredQueueDrainsAfterTheFirstFrame)
{
    // An empty function stands for a step nobody registered. TearDown puts the real ones back.
    for (auto s : kSteps)
        ZarnStartupSteps::setStep(s, {});
    QStringList order;
    // This is the instance shared by the process, and the tasks refer to the local list, so the
    // queue has to be drained before the test ends. Calling the post-frame callback below does
    // that.
    auto &coordinator = ZarnLazyStartupCoordinator::shared();
    coordinator.enqueueDeferred([&] { order << "a"; });
    coordinator.enqueueDeferred([&] { order << "b"; });
    auto root = start({QStringLiteral("--wallet")});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->initialTabIndex(), 0);
    EXPECT_TRUE(order.isEmpty()) << "nothing deferred runs before the first frame";
    ASSERT_EQ(m_postFrame.size(), 1u);
    m_postFrame[0]();
    EXPECT_EQ(order, (QStringList{"a", "b"}));
    // QPixmapCache counts in kilobytes, hence the division of the byte limit by 1024.
    EXPECT_EQ(QPixmapCache::cacheLimit(), ZarnStartupResourceOptimizer::kMaxBytes / 1024);
}

TEST_F(StartupFixture, TheRootViewIsBuiltInTheHostsViewThatShowsIt)
{
    QWidget view;
    QWidget *parentWhenShown = nullptr;
    ZarnStartupHost host;
    host.parent = &view;
    // The parent is read at the moment of showing; a root that was moved into the view only
    // afterwards would fail here.
    host.show = [&](QWidget *root) { parentWhenShown = root->parentWidget(); };
    zarnMain({}, std::nullopt, host);
    EXPECT_EQ(parentWhenShown, &view) << "built in place: not moved, and so not polished again, when shown";
    EXPECT_NE(view.findChild<ZarnXApp *>(), nullptr);
}

TEST(LazyStartupCoordinator, AFailingDeferredTaskStopsTheDrainAndKeepsTheRest)
{
    ZarnLazyStartupCoordinator c;
    QStringList ran;
    c.enqueueDeferred([&] { ran << "1"; });
    c.enqueueDeferred([&] { throw std::runtime_error("x"); });
    c.enqueueDeferred([&] { ran << "3"; });
    EXPECT_THROW(c.runDeferredPostFrame(), std::runtime_error);
    EXPECT_EQ(ran, QStringList{"1"});
    EXPECT_EQ(c.deferredRun(), 1);
    // Three tasks were queued: the first ran, the second was taken out although it threw, and the
    // third is left. The next drain therefore goes on with "3" instead of throwing again, and the
    // run count goes from 1 to 2.
    EXPECT_EQ(c.deferredCount(), 1u);
    c.runDeferredPostFrame();
    EXPECT_EQ(ran, (QStringList{"1", "3"}));
    EXPECT_EQ(c.deferredRun(), 2);
}

namespace {

QCoro::Task<void> failLater(std::shared_ptr<int> steps)
{
    // The pause makes the throw happen from the event loop, after the call that started the task
    // has returned. The shared counter is held by value, so the suspended coroutine keeps it
    // alive.
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    ++*steps;
    throw std::runtime_error("detached secret=abc failed");
}

} // namespace

ZARN_TEST_SUBPROCESS(uncaught_async_errors)
{
    zarnInstallErrorHooks();
    setZarnConsoleRedactor([](const QString &t) { return QString(t).replace(QStringLiteral("secret=abc"), QStringLiteral("secret=***")); });
    auto steps = std::make_shared<int>(0);
    zarnStartDetached(failLater(steps), QStringLiteral("test task"));
    QTimer::singleShot(10, [] { throw std::runtime_error("slot failed"); });
    // Both errors are due at about 5 and 10 ms, well before this exit at 100 ms. The loop ends
    // with code 0 only if it outlives them.
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    const int code = QCoreApplication::exec();
    std::fprintf(stdout, "loop ended %d steps %d\n", code, *steps);
    return code;
}

TEST(UncaughtAsyncErrors, ArePrintedRedactedAndNeverEndTheProcess)
{
    QProcess child;
    startSubprocess(child, QStringLiteral("uncaught_async_errors"));
    ASSERT_TRUE(child.waitForFinished(20000));
    const QString err = QString::fromUtf8(child.readAllStandardError());
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
    // The 0 is the event loop's exit code and the 1 the counter, which proves that the task got as
    // far as its throw.
    EXPECT_TRUE(out.contains(QStringLiteral("loop ended 0 steps 1"))) << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Uncaught asynchronous error in test task: detached secret=*** failed"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("secret=abc")));
    EXPECT_TRUE(err.contains(QStringLiteral("slot failed"))) << err.toStdString();
}

TEST(ErrorHooks, QtMessagesReachTheConsoleThroughTheRedactor)
{
    QStringList lines;
    setZarnConsoleSink([&](const QString &l) { lines << l; });
    setZarnConsoleRedactor([](const QString &t) { return QString(t).replace(QStringLiteral("hunter2"), QStringLiteral("[gizli]")); });
    zarnInstallErrorHooks();
    qWarning("password hunter2 rejected");
    // The hooks are undone before the assertions because a failing ASSERT returns at once, and the
    // sink refers to a local list that would then be gone.
    qInstallMessageHandler(nullptr);
    setZarnConsoleRedactor({});
    setZarnConsoleSink({});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("password [gizli] rejected"))) << lines[0].toStdString();
}
