#pragma once

#include <qcoro/qcorotask.h>

// Runs a coroutine to completion on the test's thread, driving the event loop meanwhile.
template <typename T>
T runTask(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
