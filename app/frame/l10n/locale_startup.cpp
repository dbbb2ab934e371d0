#include "frame/startup/async_errors.h"
#include "frame/l10n/locale.h"
#include "frame/ui/locale_root_binding.h"
#include "frame/startup/startup_steps.h"

namespace zarn {
namespace {

// Start-up starts the language load and does not wait for it: until it finishes the
// service follows the device with the built-in tables.
const bool kRegistered = ZarnStartupSteps::registerStep(ZarnStartupStep::LanguageLoad, [] {
    ZarnLocaleRootBinding::connectProcessRootView();
    // Not awaited; anything that escapes the load is printed, not lost.
    zarnStartDetached(ZarnLocale::instance().load(), QStringLiteral("language load"));
});

} // namespace
} // namespace zarn
