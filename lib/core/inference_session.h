#pragma once

#include "core/inference_bridge.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

namespace inkshade {

// One model session of an inference bridge, owned: `close` closes it and waits; a handle destroyed
// while open closes it in the background (the bridge's calls run in order, so the session is gone
// before any call made after that). Carries the model's input and output names, read once when it
// opens. Move-only; a moved-from or closed handle is empty. The bridge outlives its handles.
class InferenceSession {
public:
    InferenceSession() = default;
    ~InferenceSession() { closeLater(); }
    InferenceSession(InferenceSession&& other) noexcept;
    InferenceSession& operator=(InferenceSession&& other) noexcept;
    InferenceSession(const InferenceSession&) = delete;
    InferenceSession& operator=(const InferenceSession&) = delete;

    // A session of the model in `model` (the bytes of an .onnx file) with its names. Nothing stays
    // open when it fails.
    static QCoro::Task<InferenceSession> open(InferenceBridge& bridge, QByteArray model, InferenceOptions options);

    bool isOpen() const { return bridge_ != nullptr; }
    // The bridge's id of the session; empty when the handle is.
    const QString& id() const { return id_; }
    // The model's input and output names, in the model's order.
    const QStringList& inputNames() const { return inputNames_; }
    const QStringList& outputNames() const { return outputNames_; }

    // `InferenceBridge::infer` on this session. The task holds nothing of the handle.
    QCoro::Task<std::optional<std::vector<double>>> infer(std::map<QString, TensorValues> inputs,
                                                         QString output) const;

    // Closes the session and waits until it is closed. Nothing happens on an empty handle.
    QCoro::Task<void> close();

private:
    // Queues the close of an open session; the handle is empty afterwards.
    void closeLater() noexcept;

    InferenceBridge* bridge_ = nullptr;
    QString id_;
    QStringList inputNames_;
    QStringList outputNames_;
};

}  // namespace inkshade
