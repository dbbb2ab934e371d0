// Start-up steps of the live security runtime and the production runtime container.
#include "security/runtime/live_security_runtime.h"
#include "security/runtime/production_runtime_container.h"
#include "shell/startup/startup_steps.h"

namespace zarn {
namespace {

const bool kSecurityRuntimeRegistered = ZarnStartupSteps::registerStep(
    ZarnStartupStep::SecurityRuntime, [] { ZarnV24LiveSecurityRuntime::shared().initializeAtStartup(); });

const bool kRuntimeContainerRegistered = ZarnStartupSteps::registerStep(
    ZarnStartupStep::RuntimeContainer, [] { ZarnMobileProductionRuntimeContainer::shared().initializeAtStartup(); });

} // namespace
} // namespace zarn
