#include "accounts/single_device_session_guard.h"
#include "frame/async_errors.h"
#include "frame/startup_steps.h"

namespace zarn {
namespace {

// Start-up starts the restore and does not wait for it; every check awaits it anyway.
const bool kRegistered = ZarnStartupSteps::registerStep(ZarnStartupStep::SessionGuardRestore, [] {
    zarnStartDetached(ZarnSingleDeviceSessionGuard::shared().restorePersistedState(), QStringLiteral("session guard restore"));
});

} // namespace
} // namespace zarn
