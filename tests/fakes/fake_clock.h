#pragma once

#include "platform/clock.h"

#include <coroutine>
#include <map>

namespace zarn::test {

// Time moves only when the test says so. Sleepers wake in deadline order when
// advance() passes their deadline; with auto-advance a sleep moves time itself and
// returns at once (for tests that only need the pauses not to wait).
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime startUtc = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));

    QDateTime nowUtc() const override { return m_wall; }
    // Whole milliseconds unless microsecond wall time is switched on (then nowUtc()
    // shows the whole milliseconds of it).
    qint64 nowUtcUs() const override { return m_wall.toMSecsSinceEpoch() * 1000 + m_wallSubMsUs; }
    void setMicrosecondWall(bool on) { m_microsecondWall = on; }
    qint64 monotonicMs() const override { return m_monoUs / 1000; }
    qint64 monotonicUs() const override { return m_monoUs; }
    qint64 suspendAwareMs() const override { return (m_monoUs + m_suspendedUs) / 1000; }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override;

    void advance(std::chrono::milliseconds by);
    void advanceUs(qint64 us);
    // Moves only the wall clock (a user or NTP changing it); the monotonic clock stays.
    void setWallClock(const QDateTime &utc)
    {
        m_wall = utc;
        m_wallSubMsUs = 0;
    }
    // The machine sleeps: wall and suspend-aware time move on, the monotonic clock
    // and every sleeper stand still (as timers do during a real suspend).
    void suspend(std::chrono::milliseconds by)
    {
        m_wall = m_wall.addMSecs(by.count());
        m_suspendedUs += qint64(by.count()) * 1000;
    }
    void setAutoAdvance(bool on) { m_autoAdvance = on; }
    std::size_t sleeperCount() const { return m_sleepers.size(); }
    // Every sleep that was asked for, in order (ms).
    const std::vector<qint64> &sleepLog() const { return m_sleepLog; }

private:
    struct Awaiter;
    void wakeDue();

    void moveWallUs(qint64 us);

    QDateTime m_wall;
    qint64 m_wallSubMsUs = 0; // 0..999 µs beyond m_wall
    bool m_microsecondWall = false;
    qint64 m_monoUs = 1'000'000'000;
    qint64 m_suspendedUs = 0;
    bool m_autoAdvance = false;
    std::multimap<qint64, std::coroutine_handle<>> m_sleepers;
    std::vector<qint64> m_sleepLog;
};

} // namespace zarn::test
