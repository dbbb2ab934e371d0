#include "frame/locale.h"
#include "frame/locale_root_binding.h"
#include "frame/startup_steps.h"

namespace zarn {
namespace {

// Start-up starts the language load and does not wait for it: until it finishes the
// service follows the device with the built-in tables.
const bool kRegistered = ZarnStartupSteps::registerStep(ZarnStartupStep::LanguageLoad, [] {
    ZarnLocaleRootBinding::connectProcessRootView();
    auto task = ZarnLocale::instance().load();
    Q_UNUSED(task); // runs on; the task frees itself when it completes
});

} // namespace
} // namespace zarn
