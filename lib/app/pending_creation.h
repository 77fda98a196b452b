#pragma once

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace inkshade {

// The creation of one object that several callers wait for together: the first caller starts it
// with `fill`, and every caller, during the creation or after it, awaits `get`, which gives the
// object or rethrows the creation's failure. The object is shared, so a caller that still uses it
// keeps it alive after the creation has been forgotten.
template <typename T>
class PendingCreation : public std::enable_shared_from_this<PendingCreation<T>> {
public:
    PendingCreation() {
        future_ = promise_.future();
        promise_.start();
    }
    virtual ~PendingCreation() = default;

    // Waits for `creation` in the background and keeps its outcome; `onFailure` runs when the
    // creation fails, before any caller learns of it. Called once.
    void fill(QCoro::Task<std::unique_ptr<T>> creation, std::function<void()> onFailure = {}) {
        QCoro::Task<void> filling = _fill(this->shared_from_this(), std::move(creation), std::move(onFailure));
        (void)filling;
    }

    // The created object, once the creation is done; its failure otherwise.
    QCoro::Task<std::shared_ptr<T>> get() { return _get(this->shared_from_this()); }

    // Disposes of the object once the creation is done, in the background; a failed creation or
    // disposal is ignored.
    void disposeWhenCreated() {
        QCoro::Task<void> disposing = _dispose(this->shared_from_this());
        (void)disposing;
    }

private:
    static QCoro::Task<void> _fill(std::shared_ptr<PendingCreation> self, QCoro::Task<std::unique_ptr<T>> creation,
                                   std::function<void()> onFailure) {
        try {
            std::unique_ptr<T> made = co_await std::move(creation);
            self->value_ = std::shared_ptr<T>(std::move(made));
        } catch (...) {
            self->error_ = std::current_exception();
        }
        self->done_ = true;
        if (self->error_ && onFailure) onFailure();
        self->promise_.finish();
    }

    static QCoro::Task<std::shared_ptr<T>> _get(std::shared_ptr<PendingCreation> self) {
        if (!self->done_) co_await self->future_;
        if (self->error_) std::rethrow_exception(self->error_);
        // A copy: QCoro moves from what `co_return` names, even a member.
        co_return std::shared_ptr<T>(self->value_);
    }

    static QCoro::Task<void> _dispose(std::shared_ptr<PendingCreation> self) {
        try {
            QCoro::Task<std::shared_ptr<T>> getting = _get(self);
            std::shared_ptr<T> object = co_await std::move(getting);
            if (object) {
                QCoro::Task<void> disposing = object->dispose();
                co_await std::move(disposing);
            }
        } catch (...) {
        }
    }

    QPromise<void> promise_;
    QFuture<void> future_;
    std::shared_ptr<T> value_;
    std::exception_ptr error_;
    bool done_ = false;
};

}  // namespace inkshade
