/*
 * Tests PendingCreation, where one creation task is filled into a slot and any number of get calls
 * await it. Every caller receives the same shared object, or the same exception, and
 * disposeWhenCreated disposes of the object once it exists.
 */
#include "app/pending_creation.h"

#include "app/fake_services.h"
#include "support/coro.h"

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

struct Thing {
    int n = 0;
    int disposed = 0;
    QCoro::Task<void> dispose() {
        ++disposed;
        co_return;
    }
};

// Waits at the gate, which a null gate skips. It then throws or yields a Thing with n set to 7, so
// callers can tell it apart from a default one.
QCoro::Task<std::unique_ptr<Thing>> make(GatePtr gate, bool fail) {
    co_await passGate(gate);
    if (fail) throw Exception(QStringLiteral("creation failed"));
    auto t = std::make_unique<Thing>();
    t->n = 7;
    co_return t;
}

}  // namespace

TEST(PendingCreation, EveryCallerSharesTheOneObject) {
    // Runs once with no gate and once with creation held until both gets are waiting, covering
    // both paths of get.
    for (const bool gated : {false, true}) {
        GatePtr gate = gated ? std::make_shared<Gate>() : nullptr;
        auto slot = std::make_shared<PendingCreation<Thing>>();
        slot->fill(make(gate, false));
        QCoro::Task<std::shared_ptr<Thing>> first = slot->get();
        QCoro::Task<std::shared_ptr<Thing>> second = slot->get();
        if (gate) gate->open();
        const std::shared_ptr<Thing> a = runTask(std::move(first));
        const std::shared_ptr<Thing> b = runTask(std::move(second));
        ASSERT_TRUE(a);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->n, 7);
        EXPECT_EQ(runTask(slot->get()), a);
        slot->disposeWhenCreated();
        // Disposal may finish later, so the test runs the event loop until the count reaches 1.
        EXPECT_TRUE(waitUntil([&] { return a->disposed == 1; }));
    }
}

TEST(PendingCreation, AFailureReachesEveryCaller) {
    GatePtr gate = std::make_shared<Gate>();
    auto slot = std::make_shared<PendingCreation<Thing>>();
    slot->fill(make(gate, true));
    QCoro::Task<std::shared_ptr<Thing>> first = slot->get();
    gate->open();
    EXPECT_THROW(runTask(std::move(first)), Exception);
    EXPECT_THROW(runTask(slot->get()), Exception);
    slot->disposeWhenCreated();  // ignored
}
