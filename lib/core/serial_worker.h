#pragma once

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace inkshade {

// Coroutines under GCC 12 (the compiler of this project's platform). It mishandles a few things
// in coroutine bodies, so every layer writes its coroutines to these rules; a place that follows
// one for a reason that is not plain says "(GCC 12 coroutines: see serial_worker.h)".
//  1. A lambda with captures, a `std::function` or a handle (an object that releases something
//     when destroyed) made inside a `co_await` expression, also as an argument of the awaited
//     call, can be destroyed twice. The task is made into a named local first and then awaited:
//     `auto task = worker.run(std::move(work)); co_await std::move(task);`. (Plain values such as
//     strings and byte arrays are not affected.)
//  2. A lambda passed by value to a coroutine has its captures destroyed twice. Operations that
//     take work to run elsewhere (`runOnPool`, `SerialWorker::run`) are plain functions that
//     start the work and return a coroutine that awaits only its future.
//  3. A braced list (`std::initializer_list`) in a coroutine body can dangle, and `std::array`
//     parameters of a coroutine are miscompiled: braced lists are built in plain helpers or in a
//     statement of their own outside any `co_await`, and a function that takes arrays is a plain
//     function returning the task of a helper.
//  4. Some string literals (`QStringLiteral`, which is a lambda) are rejected in coroutine
//     bodies: messages are made in plain functions (`throwAssetsMissing()` and the like).
// Tests drive tasks with `runTask`; application code never waits with `QCoro::waitFor`.

namespace detail {

// The result of work done on a pool thread, or the failure it threw (QtConcurrent would wrap a
// failure that is not a QException).
template <typename R>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

template <typename R>
QCoro::Task<R> awaitOutcome(QFuture<Outcome<R>> future) {
    co_await QFuture<void>(future);
    Outcome<R> outcome = future.takeResult();
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

}  // namespace detail

// Runs `work` on `pool`; the task completes with its result on the awaiting thread, or rethrows
// what the work threw. The result is taken out of its future, never copied (results can be
// page-sized buffers). Not a coroutine itself (rule 2 above): the work is handed to the pool here
// and only the future is awaited.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> runOnPool(QThreadPool* pool, F work) {
    using R = std::invoke_result_t<F>;
    return detail::awaitOutcome(QtConcurrent::run(pool, [w = std::move(work)]() mutable {
        detail::Outcome<R> o;
        try {
            if constexpr (std::is_void_v<R>) {
                w();
            } else {
                o.value.emplace(w());
            }
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    }));
}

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

    // Runs the work on the worker's thread after the work submitted before it.
    template <typename F>
    QCoro::Task<std::invoke_result_t<F>> run(F work) {
        return runOnPool(&pool_, std::move(work));
    }

    // Runs the work and waits for it, without a coroutine (for destructors and shutdown paths).
    // The wait is on a semaphore, not on the future: a future's wait may take a task that has not
    // started yet and run it on the waiting thread, beside the work the worker is doing.
    template <typename F>
    void runBlocking(F work) {
        QSemaphore done;
        (void)QtConcurrent::run(&pool_, [&work, &done] {
            struct Release {
                QSemaphore& semaphore;
                ~Release() { semaphore.release(); }
            } release{done};
            work();
        });
        done.acquire();
    }

    // Queues the work without waiting for it (for destructors and unwinding paths). The work must
    // not throw.
    template <typename F>
    void post(F work) {
        (void)QtConcurrent::run(&pool_, std::move(work));
    }

private:
    QThreadPool pool_;
};

}  // namespace inkshade
