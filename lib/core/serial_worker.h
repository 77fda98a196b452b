#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace inkshade {

// One background thread that runs submitted work one call at a time, in submission order.
// Callers await the result as a coroutine on their own thread; an exception thrown by the work
// is rethrown to the awaiting caller. Used for work that would block the user-interface thread
// or that must stay on one thread at a time (the PDF engine, the inference runtime).
class SerialWorker {
public:
    SerialWorker() {
        pool_.setMaxThreadCount(1);
        pool_.setExpiryTimeout(-1);
    }
    // Waits for the work already submitted.
    ~SerialWorker() { pool_.waitForDone(); }

    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    template <typename F>
    QCoro::Task<std::invoke_result_t<F>> run(F work) {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            std::exception_ptr error = co_await QtConcurrent::run(&pool_, [w = std::move(work)]() mutable {
                try {
                    w();
                    return std::exception_ptr();
                } catch (...) {
                    return std::current_exception();
                }
            });
            if (error) std::rethrow_exception(error);
        } else {
            struct Outcome {
                std::optional<R> value;
                std::exception_ptr error;
            };
            Outcome outcome = co_await QtConcurrent::run(&pool_, [w = std::move(work)]() mutable {
                Outcome o;
                try {
                    o.value.emplace(w());
                } catch (...) {
                    o.error = std::current_exception();
                }
                return o;
            });
            if (outcome.error) std::rethrow_exception(outcome.error);
            co_return std::move(*outcome.value);
        }
    }

    // Runs the work and waits for it, without a coroutine (for destructors and shutdown paths).
    template <typename F>
    void runBlocking(F work) {
        QtConcurrent::run(&pool_, std::move(work)).waitForFinished();
    }

private:
    QThreadPool pool_;
};

}  // namespace inkshade
