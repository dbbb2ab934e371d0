#include "accounts/session/single_device_session_guard.h"
#include "frame/tasks/async_errors.h"
#include "shell/startup/startup_steps.h"

namespace zarn {
namespace {

// Start-up starts the restore and does not wait for it; every check awaits it anyway.
const bool kRegistered = ZarnStartupSteps::registerStep(ZarnStartupStep::SessionGuardRestore, [] {
    zarnStartDetached(ZarnSingleDeviceSessionGuard::shared().restorePersistedState(), QStringLiteral("session guard restore"));
});

} // namespace
} // namespace zarn
