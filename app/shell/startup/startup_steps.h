#pragma once

#include <functional>

namespace zarn {

// The start-up steps of the subsystems. Each is registered from its own file beside
// this one (a static registration object), so the entry runs the steps in the fixed
// order without knowing who fills them; an unregistered step is skipped. Tests
// replace steps to inject failures.
enum class ZarnStartupStep {
    SecurityRuntime,          // start the live security runtime
    RuntimeContainer,         // build the production runtime container
    LanguageLoad,             // start loading the UI language service (not awaited)
    SessionGuardRestore,      // start restoring the single-device session guard (not awaited)
    VaultService,             // construct one vault service
    AccountSecurityService,   // construct one account security service
    DemoSeeder,               // start the test-network demo seeder (not awaited)
};

class ZarnStartupSteps {
public:
    using Step = std::function<void()>;

    static bool registerStep(ZarnStartupStep which, Step step);
    static Step step(ZarnStartupStep which);
    // For tests: replace (or clear with an empty function) and restore.
    static void setStep(ZarnStartupStep which, Step step);
};

} // namespace zarn
