/*
 * Implements the owning handle over the bridge's string ids. `open` creates the session and reads
 * its names. Every path that empties a handle (a move, `close` or destruction) clears the bridge
 * pointer first, so each session is closed once, either awaited by `close` or queued by
 * `closeLater`.
 */
#include "core/inference_session.h"

#include <utility>

namespace inkshade {

// The source is left with no bridge, so its destructor queues nothing.
InferenceSession::InferenceSession(InferenceSession&& other) noexcept
    : bridge_(std::exchange(other.bridge_, nullptr)), id_(std::exchange(other.id_, {})),
      inputNames_(std::exchange(other.inputNames_, {})), outputNames_(std::exchange(other.outputNames_, {})) {}

InferenceSession& InferenceSession::operator=(InferenceSession&& other) noexcept {
    if (this != &other) {
        // Queues the close of the session this handle held before it takes over the other's.
        closeLater();
        bridge_ = std::exchange(other.bridge_, nullptr);
        id_ = std::exchange(other.id_, {});
        inputNames_ = std::exchange(other.inputNames_, {});
        outputNames_ = std::exchange(other.outputNames_, {});
    }
    return *this;
}

QCoro::Task<InferenceSession> InferenceSession::open(InferenceBridge& bridge, QByteArray model,
                                                     InferenceOptions options) {
    InferenceSession session;
    // The bridge pointer is still null here, so if the create fails the local handle has nothing
    // to close.
    session.id_ = co_await bridge.createSession(std::move(model), std::move(options));
    // From here on the handle owns the session: a failure below closes it as the handle goes.
    session.bridge_ = &bridge;
    session.inputNames_ = co_await bridge.inputNames(session.id_);
    session.outputNames_ = co_await bridge.outputNames(session.id_);
    co_return std::move(session);
}

QCoro::Task<std::optional<std::vector<double>>> InferenceSession::infer(std::map<QString, TensorValues> inputs,
                                                                        QString output) const {
    Q_ASSERT(bridge_);
    return bridge_->infer(id_, std::move(inputs), std::move(output));
}

QCoro::Task<void> InferenceSession::close() {
    if (!bridge_) co_return;
    // State is cleared before the await, so a second call, or the destructor during the wait,
    // finds the handle empty.
    InferenceBridge* bridge = std::exchange(bridge_, nullptr);
    const QString id = std::exchange(id_, {});
    inputNames_.clear();
    outputNames_.clear();
    co_await bridge->closeSession(id);
}

void InferenceSession::closeLater() noexcept {
    if (!bridge_) return;
    std::exchange(bridge_, nullptr)->closeLater(std::exchange(id_, {}));
    inputNames_.clear();
    outputNames_.clear();
}

}  // namespace inkshade
