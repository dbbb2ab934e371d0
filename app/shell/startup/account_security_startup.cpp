// Start-up constructs one account security service to prove it can be built; the
// home screen keeps its own. Construction touches neither the store nor the network.
#include "shell/startup/startup_steps.h"
#include "signin/account_security_service.h"

namespace zarn {
namespace {

const bool registered = ZarnStartupSteps::registerStep(ZarnStartupStep::AccountSecurityService, [] {
    ZarnAccountSecurityService service;
    (void)service;
});

} // namespace
} // namespace zarn
