/*
 * Implements the system clock on three time sources: the wall clock for dates, the steady clock
 * for intervals and, on Linux, the boot-time clock for intervals that include a suspend. Both
 * interval readings are relative to origins taken in the constructor, so they start near zero and
 * mean nothing outside this instance.
 */
#include "platform/clock.h"

#include <qcoro/qcorotimer.h>

#if defined(__linux__)
#include <time.h>
#endif

namespace zarn {

namespace {

qint64 suspendAwareNowMs()
{
#if defined(__linux__)
    // CLOCK_MONOTONIC (steady_clock) stops while the machine sleeps; BOOTTIME does not.
    timespec ts{};
    // 12 s and 345678901 ns give 12345 ms. If the call fails, the steady clock below answers.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    // Elsewhere the steady clock already counts a suspend.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

SystemClock::SystemClock() : m_origin(std::chrono::steady_clock::now()), m_suspendAwareOriginMs(suspendAwareNowMs()) {}

qint64 SystemClock::suspendAwareMs() const { return suspendAwareNowMs() - m_suspendAwareOriginMs; }

QDateTime SystemClock::nowUtc() const { return QDateTime::currentDateTimeUtc(); }

qint64 SystemClock::nowUtcUs() const
{
    // Read straight from the system clock, because the base version multiplies whole milliseconds
    // by 1000 and loses the last three digits.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

qint64 SystemClock::monotonicMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_origin).count();
}

qint64 SystemClock::monotonicUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_origin).count();
}

QCoro::Task<void> SystemClock::sleep(std::chrono::milliseconds duration)
{
    // A zero or negative pause finishes at once, without a timer or a turn of the event loop.
    if (duration.count() <= 0)
        co_return;
    co_await QCoro::sleepFor(duration);
}

} // namespace zarn
