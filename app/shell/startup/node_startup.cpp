#include "chain/node/local_ledger_engine.h"
#include "shell/startup/startup_steps.h"

namespace zarn {
namespace {

// The demo seeder runs without being awaited; this build seeds nothing and any
// error it might raise is ignored.
QCoro::Task<void> runDemoSeeder()
{
    try {
        auto seeding = ZarnTestnetDemoAccountSeeder::seedFromEnvironmentIfEnabled();
        co_await seeding;
    } catch (...) {
    }
}

const bool kRegistered = ZarnStartupSteps::registerStep(ZarnStartupStep::DemoSeeder, [] {
    auto task = runDemoSeeder();
    Q_UNUSED(task);
});

} // namespace
} // namespace zarn
