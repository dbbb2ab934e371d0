/*
 * Brings the application up from the host's module entry. The entry turns the host's context into
 * callbacks for placing the root widget and for running work after a frame, then calls zarnMain.
 * That picks the first tab, installs the error hooks, runs the registered steps under guards,
 * builds and shows the root, and last asks for the deferred queue to be drained after a frame.
 */
#include "shell/ui/module_entry.h"

#include "wallet/store/windows_secure_store.h"

#include "engine/engine_application.h"
#include "engine/engine_context.h"
#include "frame/tasks/async_errors.h"
#include "shell/startup/initial_tab.h"
#include "shell/startup/lazy_startup_coordinator.h"
#include "shell/ui/startup_resource_optimizer.h"
#include "shell/startup/startup_steps.h"
#include "shell/ui/x_app.h"
#include "platform/module_assets.h"
#include "wallet/ui/coin_logo.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>

namespace zarn {
namespace {

// Sends Qt's log output to the console. The text is written before the abort, so a fatal message
// is not lost with the process.
void consoleMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    zarnWriteConsole(qFormatLogMessage(type, context, message));
    if (type == QtFatalMsg)
        std::abort();
}

// Rethrowing is how the type behind an exception_ptr is recovered. The pointer must not be null;
// the caller passes the exception it is handling.
QString describe(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A failing step is skipped; start-up goes on. The failure is still printed.
template<typename F>
bool guarded(const char *what, F &&f)
{
    try {
        f();
        return true;
    } catch (...) {
        zarnWriteConsole(QStringLiteral("Start-up step skipped (%1): %2").arg(QLatin1String(what), describe(std::current_exception())));
        return false;
    }
}

void runStep(ZarnStartupStep which)
{
    // A step without a registration comes back as an empty function, and calling that would throw
    // std::bad_function_call.
    if (auto step = ZarnStartupSteps::step(which))
        step();
}

} // namespace

void zarnInstallErrorHooks()
{
    // Installed before the start-up steps run, so that messages they log already go through the
    // console handler.
    qInstallMessageHandler(consoleMessageHandler);
    engine::setUnhandledExceptionHandler([](std::exception_ptr e) { return zarnReportUncaughtAsyncError(e, QStringLiteral("event loop")); });
}

void zarnMain(const QStringList &arguments, const std::optional<QUrl> &startAddress, const ZarnStartupHost &host)
{
    // 1. The toolkit must exist before anything is built.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // 2-3. A start address that cannot be read counts as absent.
    std::optional<QUrl> start;
    // The start address is copied only when valid, so the tab choice falls back to the wallet for
    // an unreadable one.
    if (startAddress && startAddress->isValid())
        start = startAddress;
    const int initialTab = resolveZarnInitialTabIndex(arguments, start);
    // 4-5.
    zarnInstallErrorHooks();
    // 6-13.
    ZarnLazyStartupCoordinator::shared().runCritical([&] {
        // Separate guards keep these steps independent: if the security runtime throws, its name
        // and error are printed and the runtime container is still started.
        guarded("image cache budget", [] { ZarnStartupResourceOptimizer::applyStartupBudget(); });
        guarded("security runtime", [] { runStep(ZarnStartupStep::SecurityRuntime); });
        guarded("runtime container", [] { runStep(ZarnStartupStep::RuntimeContainer); });
        guarded("language load", [] { runStep(ZarnStartupStep::LanguageLoad); });
        guarded("session guard restore", [] { runStep(ZarnStartupStep::SessionGuardRestore); });
        // One guard: a failing vault service skips the account security service and
        // the seeder; a failing account security service skips the seeder.
        guarded("vault and account services", [] {
            runStep(ZarnStartupStep::VaultService);
            runStep(ZarnStartupStep::AccountSecurityService);
            runStep(ZarnStartupStep::DemoSeeder);
        });
        // Coin logos read the public market's logo map in the running product only.
        CoinLogo::useMarketLogoMap(true);
        // Built after the steps, so the language wiring finds no current root during them and a
        // later change finds this one. runCritical calls the lambda before it returns, which keeps
        // the captured references valid.
        auto *root = new ZarnXApp(initialTab, ZarnXApp::Options{.styleSheetAfterFirstPaint = true}, host.parent);
        if (host.show)
            host.show(root);
    });
    // 14.
    if (host.addPostFrameCallback) {
        // Registered after the root has been handed to the host. The catch keeps a task's
        // exception from travelling into the host's frame callback.
        host.addPostFrameCallback([] {
            try {
                ZarnLazyStartupCoordinator::shared().runDeferredPostFrame();
            } catch (...) {
            }
        });
    }
}

} // namespace zarn

// Sets the asset directory and registers the secure store before zarnMain, so both are in place
// when the steps and the root are built. An empty start address is passed on as absent.
ZARN_MODULE_ENTRY
{
    zarn::ModuleAssets::setDirectory(context->assetsPath);
    // The module serves the secure store itself; a failure is reported and start-up goes on.
    zarn::WindowsSecureStore::registerWith();
    zarn::ZarnStartupHost host;
    QWidget *rootHost = context->rootHost;
    host.parent = rootHost;
    host.show = [rootHost](QWidget *root) {
        // A host with a layout gets the root placed and sized by that layout; without one the root
        // only becomes its child. With no host at all, the root is shown as a window of its own.
        if (rootHost && rootHost->layout())
            rootHost->layout()->addWidget(root);
        else if (rootHost)
            root->setParent(rootHost);
        else
            root->show();
    };
    auto setNextFrame = context->setNextFrameCallback;
    host.addPostFrameCallback = [setNextFrame](std::function<void()> cb) {
        if (setNextFrame)
            setNextFrame(std::move(cb));
    };
    std::optional<QUrl> start;
    if (!context->startAddress.isEmpty())
        start = QUrl(context->startAddress);
    zarn::zarnMain(context->arguments, start, host);
    if (context->scheduleFrame)
        context->scheduleFrame();
}
