#pragma once

#include "core/exception.h"

#include <functional>

namespace inkshade {

// Ends a long operation when the user asks to stop. Every catch-all below the application model
// rethrows it.
class Cancelled : public Exception {
public:
    Cancelled() : Exception(QStringLiteral("Cancelled"), QString()) {}
};

// Progress and cancellation of one long operation. Both callbacks are optional and run
// synchronously on the caller's thread.
class Progress {
public:
    using OnProgress = std::function<void(double)>;
    using IsCancelled = std::function<bool()>;

    Progress() = default;
    Progress(OnProgress onProgress, IsCancelled isCancelled)
        : onProgress_(std::move(onProgress)), isCancelled_(std::move(isCancelled)) {}

    const OnProgress& onProgress() const { return onProgress_; }
    const IsCancelled& isCancelled() const { return isCancelled_; }

    // Passes the fraction on unchanged, when there is a callback.
    void report(double fraction) const;
    // Throws `Cancelled` once the cancel test returns true.
    void throwIfCancelled() const;
    // A child whose fraction f reaches this one as from + (to - from) * f; it shares the cancel test.
    Progress slice(double from, double to) const;

private:
    OnProgress onProgress_;
    IsCancelled isCancelled_;
};

}  // namespace inkshade
