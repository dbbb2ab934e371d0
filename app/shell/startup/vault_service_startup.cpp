// Start-up constructs one vault service; construction touches no storage, so the
// step cannot delay the first screen.
#include "shell/startup/startup_steps.h"
#include "wallet/vault/vault_service.h"

namespace zarn {
namespace {

const bool registered = ZarnStartupSteps::registerStep(ZarnStartupStep::VaultService, [] {
    static VaultService service;
    (void)service;
});

} // namespace
} // namespace zarn
