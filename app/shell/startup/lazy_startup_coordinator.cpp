/*
 * Drains the process-wide queue of deferred start-up tasks and counts those that finished.
 */
#include "shell/startup/lazy_startup_coordinator.h"

namespace zarn {

ZarnLazyStartupCoordinator &ZarnLazyStartupCoordinator::shared()
{
    static ZarnLazyStartupCoordinator instance;
    return instance;
}

void ZarnLazyStartupCoordinator::runDeferredPostFrame()
{
    while (!m_deferred.empty()) {
        // Taken off the queue before it runs, so a task that throws is not run again by a later
        // drain.
        Task task = std::move(m_deferred.front());
        m_deferred.pop_front();
        task();
        ++m_deferredRun;
    }
}

} // namespace zarn
