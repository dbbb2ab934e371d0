#pragma once

#include <deque>
#include <functional>

namespace zarn {

// Runs the critical start-up at once and keeps a queue of tasks deferred until the
// first frame has been drawn.
class ZarnLazyStartupCoordinator {
public:
    using Task = std::function<void()>;

    static ZarnLazyStartupCoordinator &shared();

    void runCritical(const Task &task) { task(); }
    void enqueueDeferred(Task task) { m_deferred.push_back(std::move(task)); }
    // First in, first out; a failing task ends the drain and rethrows, leaving the
    // tasks behind it queued.
    void runDeferredPostFrame();

    std::size_t deferredCount() const { return m_deferred.size(); }
    int deferredRun() const { return m_deferredRun; }

private:
    std::deque<Task> m_deferred;
    int m_deferredRun = 0;
};

} // namespace zarn
