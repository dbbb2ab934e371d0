#include "platform/clock.h"

#include <qcoro/qcorotimer.h>

namespace zarn {

SystemClock::SystemClock() : m_origin(std::chrono::steady_clock::now()) {}

QDateTime SystemClock::nowUtc() const { return QDateTime::currentDateTimeUtc(); }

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
    if (duration.count() <= 0)
        co_return;
    co_await QCoro::sleepFor(duration);
}

} // namespace zarn
