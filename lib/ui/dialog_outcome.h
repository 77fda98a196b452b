#pragma once

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace inkshade {

// Carries a dialog's result to the coroutine that waits for it.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    void settle(int result) { emit settled(result); }

signals:
    void settled(int result);
};

// Waits for the dialog's `finished(int)` and gives its result; a dialog destroyed before it
// finished (its window closed under it) gives 0, so the waiting coroutine always goes on. The
// waiting coroutine resumes from the event loop, never inside the dialog's own signal or
// destructor.
template <typename Dialog>
QCoro::Task<int> finishedOrGone(Dialog* dialog) {
    DialogOutcome outcome;
    QObject::connect(dialog, &Dialog::finished, &outcome, &DialogOutcome::settle, Qt::QueuedConnection);
    QObject::connect(dialog, &QObject::destroyed, &outcome, [&outcome] { outcome.settle(0); }, Qt::QueuedConnection);
    co_return co_await qCoro(&outcome, &DialogOutcome::settled);
}

}  // namespace inkshade
