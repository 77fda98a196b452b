#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a coroutine to completion on the test's thread, driving the event loop meanwhile. A failure
// of the coroutine is rethrown here (QCoro's own waitFor never returns when the task throws).
template <typename T>
T runTask(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto guarded = [](QCoro::Task<T> t, std::exception_ptr& e) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                e = std::current_exception();
            }
        };
        QCoro::waitFor(guarded(std::move(task), error));
        if (error) std::rethrow_exception(error);
    } else {
        auto guarded = [](QCoro::Task<T> t, std::exception_ptr& e) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(t);
            } catch (...) {
                e = std::current_exception();
            }
            co_return std::nullopt;
        };
        std::optional<T> value = QCoro::waitFor(guarded(std::move(task), error));
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
}
