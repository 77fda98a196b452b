/*
 * Tests of SerialWorker: awaited work runs on a thread other than the caller's, queued jobs run in
 * the order they were submitted, and exceptions thrown by the work reach the awaiting coroutine.
 * They also check that captures are released once the task is awaited, and that a blocking call
 * waits behind posted work on the worker's thread. The coroutine tests drive their tasks to
 * completion with runTask.
 */
#include "core/serial_worker.h"
#include "support/coro.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace inkshade;

TEST(SerialWorker, RunsOffTheCallersThreadInOrderAndRethrows) {
    SerialWorker worker;
    QThread* const caller = QThread::currentThread();
    std::vector<int> order;
    auto run = [&]() -> QCoro::Task<int> {
        QThread* seen = co_await worker.run([] { return QThread::currentThread(); });
        EXPECT_NE(seen, caller);
        // Both a and b are queued before either is awaited; their sum, 1 + 2 = 3, is the value
        // checked below.
        auto a = worker.run([&] { order.push_back(1); return 1; });
        auto b = worker.run([&] { order.push_back(2); return 2; });
        int sum = co_await std::move(a) + co_await std::move(b);
        co_await worker.run([&] { order.push_back(3); });
        try {
            co_await worker.run([]() -> int { throw std::runtime_error("boom"); });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "boom");
        }
        co_return sum;
    };
    EXPECT_EQ(runTask(run()), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialWorker, WorkOwningItsCapturesReleasesThemOnce) {
    SerialWorker worker;
    auto shared = std::make_shared<int>(7);
    auto run = [&]() -> QCoro::Task<int> {
        QCoro::Task<int> task = worker.run([shared] { return *shared; });
        co_return co_await std::move(task);
    };
    EXPECT_EQ(runTask(run()), 7);
    // Only the test's own pointer remains, so the worker keeps no copy of the lambda after the
    // task finishes.
    EXPECT_EQ(shared.use_count(), 1);
}

// Waiting for work without a coroutine never runs it on the waiting thread, beside the work the
// worker is busy with (the PDF engine's context must only ever be used by one thread at a time).
TEST(SerialWorker, BlockingRunWaitsItsTurnOnTheWorkersThread) {
    SerialWorker worker;
    std::atomic<bool> busy{false};
    std::atomic<bool> overlapped{false};
    QThread* ranOn = nullptr;
    worker.post([&] {
        busy = true;
        QThread::msleep(100);
        busy = false;
    });
    while (!busy) QThread::msleep(1);
    worker.runBlocking([&] {
        // This is true only if the work ran while the posted job was still sleeping.
        overlapped = busy.load();
        ranOn = QThread::currentThread();
    });
    EXPECT_FALSE(overlapped);
    EXPECT_NE(ranOn, QThread::currentThread());
}
