#pragma once

#include "platform/clock.h"
#include "platform/platform.h"

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// The step's result, or nothing when it did not finish within `limit` on the
// platform clock. A step that fails rethrows its error. A step that runs late keeps
// running on its own; its result is dropped.
template<typename T>
QCoro::Task<std::optional<T>> boundedStep(QCoro::Task<T> step, std::chrono::milliseconds limit)
{
    struct Race {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        std::coroutine_handle<> waiter;
        void finish()
        {
            done = true;
            if (auto h = std::exchange(waiter, {}))
                h.resume();
        }
    };
    auto race = std::make_shared<Race>();

    auto runStep = [](std::shared_ptr<Race> r, QCoro::Task<T> task) -> QCoro::Task<void> {
        try {
            T v = co_await std::move(task);
            if (r->done)
                co_return;
            r->value.emplace(std::move(v));
        } catch (...) {
            if (r->done)
                co_return;
            r->error = std::current_exception();
        }
        r->finish();
    };
    auto runTimer = [](std::shared_ptr<Race> r, std::shared_ptr<Clock> clock, std::chrono::milliseconds ms) -> QCoro::Task<void> {
        auto pause = clock->sleep(ms);
        co_await std::move(pause);
        if (!r->done)
            r->finish();
    };
    // Both run on by themselves; the frames free themselves when they end.
    { auto s = runStep(race, std::move(step)); (void)s; }
    if (!race->done) {
        auto t = runTimer(race, Platform::clockPtr(), limit);
        (void)t;
    }

    struct Wait {
        Race *r;
        bool await_ready() const noexcept { return r->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { r->waiter = h; }
        void await_resume() const noexcept {}
    };
    Wait wait{race.get()};
    co_await wait;
    if (race->error)
        std::rethrow_exception(race->error);
    std::optional<T> out = std::move(race->value);
    co_return out;
}

} // namespace zarn
