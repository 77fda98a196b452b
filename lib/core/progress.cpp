/*
 * Forwards progress fractions and cancellation checks to optional callbacks, and maps a child
 * operation's fractions into a sub-range of its parent's.
 */
#include "core/progress.h"

namespace inkshade {

void Progress::report(double fraction) const {
    if (onProgress_) onProgress_(fraction);
}

void Progress::throwIfCancelled() const {
    if (isCancelled_ && isCancelled_()) throw Cancelled();
}

Progress Progress::slice(double from, double to) const {
    OnProgress child;
    if (onProgress_) {
        // The parent callback is captured by value; for example, slice(0.5, 1) reports 0.5 as
        // 0.75.
        child = [parent = onProgress_, from, to](double f) { parent(from + (to - from) * f); };
    }
    return Progress(std::move(child), isCancelled_);
}

}  // namespace inkshade
