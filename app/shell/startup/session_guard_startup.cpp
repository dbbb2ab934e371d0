#include "accounts/relay/cross_device_account_client.h"
#include "accounts/session/single_device_session_guard.h"
#include "frame/seams/server_reachability.h"
#include "frame/tasks/async_errors.h"
#include "shell/startup/startup_steps.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace zarn {
namespace {

// Start-up starts the restore and does not wait for it; every check awaits it anyway.
// Its first step waits one turn of the event loop, behind the first frame: on a first
// start the restore writes the new device id into the store (lock file, staged copy,
// flush), which held the first window back by some 5 ms.
const bool kRegistered = ZarnStartupSteps::registerStep(ZarnStartupStep::SessionGuardRestore, [] {
    auto restore = []() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        auto restoring = ZarnSingleDeviceSessionGuard::shared().restorePersistedState();
        co_await std::move(restoring);
    }();
    zarnStartDetached(std::move(restore), QStringLiteral("session guard restore"));
    // A relay that stops answering is looked for again until it answers.
    ZarnServerReachability::instance().setProbe([]() -> QCoro::Task<bool> {
        auto finding = ZarnCrossDeviceAccountClient::shared().discoverActiveRelayBaseUrl();
        const auto found = co_await std::move(finding);
        co_return found.has_value();
    });
});

} // namespace
} // namespace zarn
