/*
 * Drives time by hand for coroutines. sleep() parks its caller in m_sleepers under a monotonic
 * deadline, unless auto-advance moves time instead. advanceUs() walks both clocks from deadline to
 * deadline and resumes the callers through wakeDue() on the way.
 */
#include "fakes/fake_clock.h"

namespace zarn::test {

struct FakeClock::Awaiter {
    FakeClock *clock;
    qint64 deadlineUs;
    bool await_ready() const noexcept { return clock->m_monoUs >= deadlineUs; }
    void await_suspend(std::coroutine_handle<> h) { clock->m_sleepers.emplace(deadlineUs, h); }
    void await_resume() const noexcept {}
};

FakeClock::FakeClock(QDateTime startUtc) : m_wall(std::move(startUtc)) {}

QCoro::Task<void> FakeClock::sleep(std::chrono::milliseconds duration)
{
    m_sleepLog.push_back(duration.count());
    if (m_autoAdvance) {
        advance(duration);
        co_return;
    }
    co_await Awaiter{this, m_monoUs + qint64(duration.count()) * 1000};
}

void FakeClock::advance(std::chrono::milliseconds by) { advanceUs(qint64(by.count()) * 1000); }

void FakeClock::advanceUs(qint64 us)
{
    const qint64 target = m_monoUs + us;
    // Step through deadlines so each sleeper sees the time it asked for.
    while (!m_sleepers.empty() && m_sleepers.begin()->first <= target) {
        const qint64 due = m_sleepers.begin()->first;
        if (due > m_monoUs) {
            moveWallUs(due - m_monoUs);
            m_monoUs = due;
        }
        wakeDue();
    }
    // A resumed sleeper may itself have advanced the clock past target, and time must not go back.
    if (target > m_monoUs) {
        moveWallUs(target - m_monoUs);
        m_monoUs = target;
    }
}

void FakeClock::moveWallUs(qint64 us)
{
    if (!m_microsecondWall) {
        m_wall = m_wall.addMSecs(us / 1000);
        return;
    }
    // Carries the remainder: 700 µs held plus 600 makes 1300, so 1 ms is added and 300 µs are
    // kept.
    const qint64 total = m_wallSubMsUs + us;
    m_wall = m_wall.addMSecs(total / 1000);
    m_wallSubMsUs = total % 1000;
}

void FakeClock::wakeDue()
{
    while (!m_sleepers.empty() && m_sleepers.begin()->first <= m_monoUs) {
        auto h = m_sleepers.begin()->second;
        // Erased before resuming, as the coroutine may sleep again and change the map.
        m_sleepers.erase(m_sleepers.begin());
        h.resume();
    }
}

} // namespace zarn::test
