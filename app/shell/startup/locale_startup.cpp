#include "frame/tasks/async_errors.h"
#include "frame/l10n/locale.h"
#include "shell/ui/locale_root_binding.h"
#include "shell/startup/startup_steps.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace zarn {
namespace {

// Start-up starts the language load and does not wait for it: until it finishes the
// service follows the device with the built-in tables.
const bool kRegistered = ZarnStartupSteps::registerStep(ZarnStartupStep::LanguageLoad, [] {
    ZarnLocaleRootBinding::connectProcessRootView();
    // The load reads the stored choice and parses a bundle of some 1,500 texts. Its
    // first step waits one turn of the event loop, behind the first frame (the vault
    // gate's loading page, which shows no text); the root view is rebuilt when the
    // load is done. Not awaited; anything that escapes is printed, not lost.
    auto load = []() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        auto loading = ZarnLocale::instance().load();
        co_await std::move(loading);
    }();
    zarnStartDetached(std::move(load), QStringLiteral("language load"));
});

} // namespace
} // namespace zarn
