#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace zarn::bench {

// Runs a task to its end on a local event loop (benchmarks have no test runner).
template<typename T>
T runTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    auto body = [&]() -> QCoro::Task<void> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    auto runner = body();
    if (!result)
        loop.exec();
    return std::move(*result);
}

inline void runVoid(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto runner = body();
    if (!done)
        loop.exec();
}

} // namespace zarn::bench
