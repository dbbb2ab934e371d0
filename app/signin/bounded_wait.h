#pragma once

#include "platform/clock.h"
#include "platform/platform.h"

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// The first of "the task finished" and "the limit passed on the platform clock";
// whichever comes first resumes the waiter at once.
struct _ZarnBoundedRace {
    bool done = false;
    std::coroutine_handle<> waiter;

    void finish()
    {
        if (done)
            return;
        done = true;
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }

    struct Awaiter {
        _ZarnBoundedRace *race;
        bool await_ready() const noexcept { return race->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
};

// Nullopt when the limit passed first or the task threw (an exception counts as no
// answer). A task that loses the race runs on detached and its result is dropped,
// so it must not capture anything that may be gone by then.
template<typename T>
QCoro::Task<std::optional<T>> boundedWait(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<_ZarnBoundedRace>();
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> work, std::shared_ptr<_ZarnBoundedRace> r, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<void> {
        try {
            T value = co_await std::move(work);
            if (!r->done)
                out->emplace(std::move(value));
        } catch (...) {
            // no answer
        }
        r->finish();
    }(std::move(task), race, result);
    if (!race->done) {
        [](std::chrono::milliseconds ms, std::shared_ptr<_ZarnBoundedRace> r) -> QCoro::Task<void> {
            co_await Platform::clock().sleep(ms);
            r->finish();
        }(limit, race);
    }
    co_await race->wait();
    std::optional<T> copy = *result;
    co_return copy;
}

} // namespace zarn
