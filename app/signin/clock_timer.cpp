/*
 * Runs a one-shot timer on detached coroutines that sleep on the platform clock. A start moves the
 * deadline and launches a sleeper only if none is pending or the pending one would wake too late;
 * a cancel merely clears the active flag. On waking, the current sleeper emits the signal, sleeps
 * on or does nothing.
 */
#include "signin/clock_timer.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace zarn {
namespace {

QCoro::Task<void> sleepThen(QPointer<ZarnClockTimer> timer, std::shared_ptr<Clock> clock, std::chrono::milliseconds interval,
                            std::function<void()> wake)
{
    auto pause = clock->sleep(interval);
    co_await std::move(pause);
    if (timer)
        wake();
}

} // namespace

ZarnClockTimer::~ZarnClockTimer() { ++m_sleeper; }

void ZarnClockTimer::start(std::chrono::milliseconds interval)
{
    const qint64 now = Platform::clock().monotonicMs();
    m_deadlineMs = now + interval.count();
    m_active = true;
    if (!m_sleeperWakesAt || *m_sleeperWakesAt > m_deadlineMs)
        launch(m_deadlineMs);
}

void ZarnClockTimer::cancel() { m_active = false; }

void ZarnClockTimer::launch(qint64 wakeAtMs)
{
    // The new number makes older sleepers stale.
    const quint64 sleeper = ++m_sleeper;
    m_sleeperWakesAt = wakeAtMs;
    const qint64 now = Platform::clock().monotonicMs();
    QPointer<ZarnClockTimer> self(this);
    auto task = sleepThen(self, Platform::clockPtr(), std::chrono::milliseconds(std::max<qint64>(0, wakeAtMs - now)),
                          [self, sleeper] { self->woke(sleeper); });
    (void)task; // runs on by itself
}

void ZarnClockTimer::woke(quint64 sleeper)
{
    if (sleeper != m_sleeper)
        return; // superseded by an earlier deadline
    m_sleeperWakesAt.reset();
    if (!m_active)
        return;
    const qint64 now = Platform::clock().monotonicMs();
    // Started for 100 ms at 0 and again at 60, the deadline is 160: the sleeper wakes at 100 and
    // sleeps 60 more.
    if (now < m_deadlineMs) {
        launch(m_deadlineMs); // restarted meanwhile: sleep the rest
        return;
    }
    m_active = false;
    Q_EMIT timeout();
}

} // namespace zarn
