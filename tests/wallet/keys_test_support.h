#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace zarn::test {

// Runs a task to completion and rethrows its exception here. QCoro's waitFor
// never returns when the awaited task throws, so the exception is caught inside.
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [](QCoro::Task<T> inner, std::exception_ptr *out) -> QCoro::Task<> {
            try {
                co_await std::move(inner);
            } catch (...) {
                *out = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto wrapper = [](QCoro::Task<T> inner, std::exception_ptr *out) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(inner);
            } catch (...) {
                *out = std::current_exception();
                co_return std::nullopt;
            }
        };
        std::optional<T> result = QCoro::waitFor(wrapper(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace zarn::test
