#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn {

// Wall time for what users and servers see, a monotonic clock for every time-out,
// back-off and cache age (a clock set back must never serve stale data), and the
// one way to pause inside an operation so tests can move time without waiting.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime nowUtc() const = 0;
    qint64 nowUtcMs() const { return nowUtc().toMSecsSinceEpoch(); }
    // Microseconds since the Unix epoch, for receipts that need them (QDateTime keeps ms).
    virtual qint64 nowUtcUs() const { return nowUtcMs() * 1000; }

    // Milliseconds and microseconds since an arbitrary fixed point; never decreases.
    virtual qint64 monotonicMs() const = 0;
    virtual qint64 monotonicUs() const { return monotonicMs() * 1000; }
    // Like monotonicMs, but it also counts while the machine sleeps (the monotonic
    // clock and timers stop during a suspend); for deadlines a user can sleep through.
    virtual qint64 suspendAwareMs() const { return monotonicMs(); }

    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    QDateTime nowUtc() const override;
    qint64 nowUtcUs() const override;
    qint64 monotonicMs() const override;
    qint64 monotonicUs() const override;
    qint64 suspendAwareMs() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override;

private:
    std::chrono::steady_clock::time_point m_origin;
    qint64 m_suspendAwareOriginMs = 0;
};

} // namespace zarn
