#pragma once

#include "core/exception.h"
#include "core/serial_worker.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace inkshade {

// A failure reported by the inference runtime: a model that cannot be loaded, a run that fails.
class InferenceException : public Exception {
public:
    explicit InferenceException(QString message) : Exception(QStringLiteral("InferenceException"), std::move(message)) {}
};

// Session options shared by every model of the application. The only execution provider is the
// CPU. The intra-op thread count is set to the machine's cores rather than left to the runtime,
// which picks a single thread on some virtual machines.
struct InferenceOptions {
    QStringList executionProviders;
    int intraOpThreads = 0;  // 0: the runtime's default

    // A new value: the CPU provider alone, one intra-op thread per core.
    static InferenceOptions cpu();
};

// The values of one input tensor, row-major, with its shape; the element count must match the
// shape.
struct TensorValues {
    std::variant<std::vector<std::int32_t>, std::vector<float>> values;
    std::vector<std::int64_t> shape;
};

// The one place that talks to ONNX Runtime. Sessions and tensors live here, owned natively and
// known to callers only by string ids. Every operation runs on one background thread, one call at
// a time in the order of submission, and is awaited as a coroutine by the caller.
//
// Callers release what they create on every path. Sessions are held through `InferenceSession`
// (inference_session.h), which closes its session itself. `TensorScope` helps with tensors: it
// remembers the ids of one run and releases whatever is left when it goes out of scope. Releasing
// an id that is not held is a no-op; using an unknown id in any other operation is a programming error
// (std::invalid_argument). Failures of the runtime are `InferenceException`s; a failed operation
// creates nothing.
//
// A bridge has one owner, which hands it by reference to every user and destroys it once they are
// gone and before static destruction: the runtime's threads must not be torn down while the
// process exits. The application's host owns the application's bridge.
class InferenceBridge {
public:
    InferenceBridge();
    // Waits for queued calls, then releases every tensor and session still held.
    ~InferenceBridge();

    InferenceBridge(const InferenceBridge&) = delete;
    InferenceBridge& operator=(const InferenceBridge&) = delete;

    // A session of the model in `model` (the bytes of an .onnx file); completes with its id.
    QCoro::Task<QString> createSession(QByteArray model, InferenceOptions options);
    // The session's input names in the model's order.
    QCoro::Task<QStringList> inputNames(QString session);
    // The session's output names in the model's order (`run` gives the outputs by name).
    QCoro::Task<QStringList> outputNames(QString session);
    // A tensor of the values with the given shape; the element count must match the shape.
    QCoro::Task<QString> createTensor(std::vector<std::int32_t> values, std::vector<std::int64_t> shape);
    QCoro::Task<QString> createTensor(std::vector<float> values, std::vector<std::int64_t> shape);
    // Runs the session with the tensors named by input name; completes with every output of the
    // model, by output name, as new tensors. The input tensors stay held.
    QCoro::Task<std::map<QString, QString>> run(QString session, std::map<QString, QString> inputs);
    // A tensor's values flattened in row-major order (float, double and integer tensors).
    QCoro::Task<std::vector<double>> readFlat(QString tensor);
    // A whole inference in one call: tensors of the inputs' values (by input name), one run of the
    // session, and the values of the output named `output`, flattened as `readFlat` gives them.
    // The tensors it makes on the way are never held: all are gone when it completes, whether it
    // succeeded or failed. Completes with no value when the model has no output of that name; the
    // session still runs then, so a failing run fails this call all the same.
    QCoro::Task<std::optional<std::vector<double>>> infer(QString session, std::map<QString, TensorValues> inputs,
                                                         QString output);
    QCoro::Task<void> releaseTensor(QString tensor);
    QCoro::Task<void> releaseTensors(QStringList tensors);
    QCoro::Task<void> closeSession(QString session);

    // Queues a release without waiting for it (for destructors and unwinding paths).
    void releaseLater(QStringList tensors);
    void closeLater(QString session);

    struct Counts {
        int sessions = 0;
        int tensors = 0;
    };
    // How many sessions and tensors are held (after the calls queued before this one).
    QCoro::Task<Counts> counts();

private:
    // The names of a session's inputs (or outputs) in the model's order.
    QCoro::Task<QStringList> ioNames(QString session, bool inputs);

    struct Native;
    std::unique_ptr<Native> native_;
    SerialWorker worker_;
};

// The tensors of one run. Ids are added as they are created; `release` releases them all in one
// call (`releaseNow` queues that call without awaiting it), and whatever is still held when the
// scope ends (a failure, a cancellation) is released in the background.
class TensorScope {
public:
    explicit TensorScope(InferenceBridge& bridge) : bridge_(bridge) {}
    ~TensorScope() {
        if (!ids_.isEmpty()) bridge_.releaseLater(ids_);
    }
    TensorScope(const TensorScope&) = delete;
    TensorScope& operator=(const TensorScope&) = delete;

    const QString& add(const QString& id) {
        ids_.append(id);
        return id;
    }
    void add(const std::map<QString, QString>& ids) {
        for (const auto& [name, id] : ids) ids_.append(id);
    }
    QCoro::Task<void> release() {
        QStringList ids = std::exchange(ids_, {});
        if (!ids.isEmpty()) co_await bridge_.releaseTensors(std::move(ids));
    }
    // Queues the release without waiting for it: the bridge's calls run in order, so the tensors
    // are gone before any call made after this one.
    void releaseNow() {
        if (!ids_.isEmpty()) bridge_.releaseLater(std::exchange(ids_, {}));
    }

private:
    InferenceBridge& bridge_;
    QStringList ids_;
};

}  // namespace inkshade
