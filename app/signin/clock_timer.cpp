#include "signin/clock_timer.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace zarn {
namespace {

QCoro::Task<void> shoot(QPointer<ZarnClockTimer> timer, std::shared_ptr<Clock> clock, std::chrono::milliseconds interval,
                        std::function<bool()> stillCurrent, std::function<void()> fire)
{
    auto pause = clock->sleep(interval);
    co_await std::move(pause);
    if (timer && stillCurrent())
        fire();
}

} // namespace

ZarnClockTimer::~ZarnClockTimer() { ++m_shot; }

void ZarnClockTimer::start(std::chrono::milliseconds interval)
{
    const quint64 shot = ++m_shot;
    m_active = true;
    QPointer<ZarnClockTimer> self(this);
    auto task = shoot(
        self, Platform::clockPtr(), interval, [self, shot] { return self && self->m_shot == shot; },
        [self] {
            self->m_active = false;
            Q_EMIT self->timeout();
        });
    (void)task; // runs on by itself
}

void ZarnClockTimer::cancel()
{
    ++m_shot;
    m_active = false;
}

} // namespace zarn
