#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrent>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace zarn::record_tasks {

// The end of one queued job. Later jobs wait on it; it carries no error, because
// a failed job must not stop the ones behind it.
class Completion {
public:
    bool done() const { return m_done; }
    void finish()
    {
        m_done = true;
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto h : waiters) {
            // Resumed from the event loop, so a long queue never nests on the stack.
            if (auto *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [h]() { h.resume(); }, Qt::QueuedConnection);
            else
                h.resume();
        }
    }

    struct Awaiter {
        std::shared_ptr<Completion> completion;
        bool await_ready() const noexcept { return completion->m_done; }
        void await_suspend(std::coroutine_handle<> h) { completion->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    static std::shared_ptr<Completion> finished()
    {
        auto c = std::make_shared<Completion>();
        c->m_done = true;
        return c;
    }

private:
    bool m_done = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

inline Completion::Awaiter waitFor(std::shared_ptr<Completion> completion) { return {std::move(completion)}; }

// A write's place in its store's queue, taken at once behind every earlier write;
// the next write starts when this one ends, failed or not (when the turn goes away).
class WriteTurn {
public:
    explicit WriteTurn(std::shared_ptr<Completion> &tail) : m_previous(tail), m_mine(std::make_shared<Completion>()) { tail = m_mine; }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;
    ~WriteTurn() { m_mine->finish(); }

    // Resumes once every earlier write has ended.
    Completion::Awaiter earlierWrites() const { return waitFor(m_previous); }

private:
    std::shared_ptr<Completion> m_previous;
    std::shared_ptr<Completion> m_mine;
};

template<typename T>
struct WorkerOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs a pure step on a worker of the global pool and hands back its value or
// rethrows its error on the caller's thread. The step must only touch its copies.
template<typename T, typename F>
QCoro::Task<T> onWorker(F step)
{
    QFuture<WorkerOutcome<T>> future = QtConcurrent::run([step = std::move(step)]() mutable {
        WorkerOutcome<T> out;
        try {
            out.value.emplace(step());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    WorkerOutcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    T value = std::move(*outcome.value);
    co_return value;
}

} // namespace zarn::record_tasks
