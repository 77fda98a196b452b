/*
 * Gives asynchronous access to ONNX Runtime: each public operation packs its native work into a
 * lambda that captures the raw Native pointer and hands it to worker_, whose task the coroutine
 * awaits. Sessions and tensors live only in Native and reach callers as string ids. The usual
 * order is createSession, createTensor, run, readFlat, then releaseTensor(s) and closeSession,
 * since nothing is released on its own. infer is the shortcut that keeps nothing: it borrows the
 * caller's values and returns one flattened output. Runtime failures arrive as InferenceException,
 * while unknown ids, mismatched shapes and other providers arrive as std::invalid_argument.
 */
#include "core/inference_bridge.h"

#include "core/large_buffer.h"

#include <QThread>

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace inkshade {

InferenceOptions InferenceOptions::cpu() {
    InferenceOptions options;
    options.executionProviders = {QStringLiteral("CPU")};
    // idealThreadCount can report less than one, so the count is clamped to at least one intra-op
    // thread.
    options.intraOpThreads = std::max(1, QThread::idealThreadCount());
    return options;
}

namespace {

QString fromUtf8(const char* s) { return QString::fromUtf8(s); }

// Runs one native operation, turning the runtime's failures into `InferenceException`.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
    // Only Ort::Exception is translated; std::invalid_argument and InferenceException thrown
    // inside f pass through unchanged.
    try {
        return f();
    } catch (const Ort::Exception& e) {
        throw InferenceException(fromUtf8(e.what()));
    }
}

// Product of the dimensions: {2, 3} gives 6, an empty shape (a scalar) gives 1, and any zero
// dimension gives 0; a dynamic -1 is refused.
std::int64_t elementCount(const std::vector<std::int64_t>& shape) {
    std::int64_t n = 1;
    for (std::int64_t d : shape) {
        if (d < 0) throw std::invalid_argument("negative tensor dimension");
        n *= d;
    }
    return n;
}

// The runtime here has the CPU provider only; asking for another is a programming error.
void checkProviders(const InferenceOptions& options) {
    // An empty provider list passes, as does {"CPU", "CPU"}.
    for (const QString& provider : options.executionProviders) {
        if (provider != QLatin1String("CPU")) throw std::invalid_argument("only the CPU execution provider exists");
    }
}

}  // namespace

// Each operation below names its task before awaiting it (GCC 12 coroutines: see serial_worker.h).

// Everything here is touched on the worker thread only, except at construction and destruction.
struct InferenceBridge::Native {
    // Declared first, so it is destroyed after every session and tensor below it.
    Ort::Env env{ORT_LOGGING_LEVEL_WARNING, "inkshade"};
    Ort::AllocatorWithDefaultOptions allocator;
    std::unordered_map<QString, Ort::Session> sessions;
    std::unordered_map<QString, Ort::Value> tensors;
    // One counter serves sessions and tensors alike and is never reset, so no id is reused: a
    // session and then a tensor get "s1" and "t2".
    std::uint64_t nextId = 0;

    QString newId(char kind) { return QChar::fromLatin1(kind) + QString::number(++nextId); }

    // An unknown or already closed id is a caller error, reported as std::invalid_argument rather
    // than InferenceException.
    Ort::Session& session(const QString& id) {
        auto it = sessions.find(id);
        if (it == sessions.end()) throw std::invalid_argument("unknown inference session id");
        return it->second;
    }
    Ort::Value& tensor(const QString& id) {
        auto it = tensors.find(id);
        if (it == tensors.end()) throw std::invalid_argument("unknown tensor id");
        return it->second;
    }

    template <typename T>
    QString createTensor(const std::vector<T>& values, const std::vector<std::int64_t>& shape) {
        // Checked before allocating: 5 values for shape {2, 3} (6 elements) are refused.
        if (elementCount(shape) != static_cast<std::int64_t>(values.size())) {
            throw std::invalid_argument("tensor values do not match the shape");
        }
        Ort::Value value = guarded([&] {
            Ort::Value v = Ort::Value::CreateTensor<T>(allocator, shape.data(), shape.size());
            adviseHugePages(v.GetTensorMutableData<T>(), values.size() * sizeof(T));
            std::copy(values.begin(), values.end(), v.GetTensorMutableData<T>());
            return v;
        });
        // The id is drawn only after the tensor exists, so a failed creation leaves no entry
        // behind.
        QString id = newId('t');
        tensors.emplace(id, std::move(value));
        return id;
    }

    // A tensor over `values` itself, without a copy: it must not outlive them.
    template <typename T>
    Ort::Value view(std::vector<T>& values, const std::vector<std::int64_t>& shape) const {
        // Same shape check as createTensor, but the tensor borrows values.data() through the CPU
        // memory info instead of owning a copy.
        if (elementCount(shape) != static_cast<std::int64_t>(values.size())) {
            throw std::invalid_argument("tensor values do not match the shape");
        }
        return guarded([&] {
            return Ort::Value::CreateTensor<T>(memory, values.data(), values.size(), shape.data(), shape.size());
        });
    }

    template <typename T>
    static void append(const Ort::Value& v, size_t n, std::vector<double>& out) {
        const T* data = v.GetTensorData<T>();
        out.insert(out.end(), data, data + n);
    }

    // The values of a float, double or integer tensor, flattened in row-major order.
    static std::vector<double> flatten(const Ort::Value& v) {
        // Both the non-tensor and the unsupported-type failures are InferenceException, which
        // guarded lets through as they are; every supported element type is converted to double.
        return guarded([&] {
            if (!v.IsTensor()) throw InferenceException(QStringLiteral("not a tensor"));
            auto info = v.GetTensorTypeAndShapeInfo();
            const size_t count = info.GetElementCount();
            std::vector<double> out;
            out.reserve(count);
            adviseHugePages(out.data(), count * sizeof(double));
            switch (info.GetElementType()) {
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: append<float>(v, count, out); break;
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: append<double>(v, count, out); break;
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: append<std::int32_t>(v, count, out); break;
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: append<std::int64_t>(v, count, out); break;
            default: throw InferenceException(QStringLiteral("unsupported tensor element type"));
            }
            return out;
        });
    }

    // The names of every output of the session, in the model's order.
    std::vector<Ort::AllocatedStringPtr> outputNames(Ort::Session& s) {
        std::vector<Ort::AllocatedStringPtr> names;
        const size_t count = s.GetOutputCount();
        names.reserve(count);
        // Each name is runtime-allocated and freed when its AllocatedStringPtr goes, so the
        // returned vector must outlive any const char* taken from it.
        for (size_t i = 0; i < count; ++i) names.push_back(s.GetOutputNameAllocated(i, allocator));
        return names;
    }

    // One run of the session with the named inputs, computing the named outputs. Whatever the
    // runtime hands out is owned by the result (or freed) before a failure is thrown.
    static std::vector<Ort::Value> run(Ort::Session& s, const std::vector<const char*>& inputNames,
                                       const std::vector<const OrtValue*>& inputs,
                                       const std::vector<const char*>& outputNames) {
        // The outputs start as null so that a failed run still leaves only valid pointers (or
        // nulls) for the wrappers below.
        std::vector<OrtValue*> raw(outputNames.size(), nullptr);
        OrtStatus* status = Ort::GetApi().Run(s, nullptr, inputNames.data(), inputs.data(), inputs.size(),
                                              outputNames.data(), outputNames.size(), raw.data());
        std::vector<Ort::Value> values;
        values.reserve(raw.size());
        for (OrtValue* v : raw) values.emplace_back(v);
        // Thrown only after every raw output has been wrapped, so values frees them while the
        // exception leaves.
        Ort::ThrowOnError(status);
        return values;
    }

    // Used by view; it is constructed once here and shared by every borrowed tensor.
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
};

InferenceBridge::InferenceBridge() : native_(std::make_unique<Native>()) {}

InferenceBridge::~InferenceBridge() {
    // The destructor body runs before any member is destroyed, so native_, which every handed-over
    // lambda points into, still exists while this empty job runs blocking on worker_.
    worker_.runBlocking([] {});
}

QCoro::Task<QString> InferenceBridge::createSession(QByteArray model, InferenceOptions options) {
    // Checked before any work is handed over, so a bad provider never reaches the worker.
    checkProviders(options);
    auto work = [n = native_.get(), model = std::move(model), options] {
        Ort::Session session = guarded([&] {
            Ort::SessionOptions so;
            // A thread count of zero or less leaves the runtime's own default.
            if (options.intraOpThreads > 0) so.SetIntraOpNumThreads(options.intraOpThreads);
            return Ort::Session(n->env, model.constData(), static_cast<size_t>(model.size()), so);
        });
        // As with tensors, the id is drawn only once the session has been built.
        QString id = n->newId('s');
        n->sessions.emplace(id, std::move(session));
        return id;
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

// Serves both inputNames and outputNames; each name is copied into a QString before its
// runtime-allocated string is freed at the end of its iteration.
QCoro::Task<QStringList> InferenceBridge::ioNames(QString session, bool inputs) {
    auto work = [n = native_.get(), session, inputs] {
        Ort::Session& s = n->session(session);
        return guarded([&] {
            QStringList names;
            const size_t count = inputs ? s.GetInputCount() : s.GetOutputCount();
            for (size_t i = 0; i < count; ++i) {
                auto name = inputs ? s.GetInputNameAllocated(i, n->allocator) : s.GetOutputNameAllocated(i, n->allocator);
                names.append(fromUtf8(name.get()));
            }
            return names;
        });
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<QStringList> InferenceBridge::inputNames(QString session) { return ioNames(std::move(session), true); }

QCoro::Task<QStringList> InferenceBridge::outputNames(QString session) { return ioNames(std::move(session), false); }

// Copies the moved-in int32 values into a runtime-owned tensor on the worker; the returned id
// stays valid until it is released.
QCoro::Task<QString> InferenceBridge::createTensor(std::vector<std::int32_t> values, std::vector<std::int64_t> shape) {
    auto work = [n = native_.get(), values = std::move(values), shape = std::move(shape)] {
        return n->createTensor(values, shape);
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

// Float counterpart of the int32 overload, with the same copy and ownership.
QCoro::Task<QString> InferenceBridge::createTensor(std::vector<float> values, std::vector<std::int64_t> shape) {
    auto work = [n = native_.get(), values = std::move(values), shape = std::move(shape)] {
        return n->createTensor(values, shape);
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

// Inputs are passed in the map's key order; each maps an input name to a tensor id that must
// already exist, and those tensors stay owned by Native after the run.
QCoro::Task<std::map<QString, QString>> InferenceBridge::run(QString session, std::map<QString, QString> inputs) {
    auto work = [n = native_.get(), session, inputs = std::move(inputs)] {
        Ort::Session& s = n->session(session);
        std::vector<QByteArray> inputNames;
        std::vector<const char*> inputNamePtrs;
        std::vector<const OrtValue*> inputValues;
        for (const auto& [name, id] : inputs) {
            inputNames.push_back(name.toUtf8());
            inputValues.push_back(static_cast<const OrtValue*>(n->tensor(id)));
        }
        // Pointers are taken only once inputNames has stopped growing, so no reallocation can move
        // the arrays they point into.
        for (const QByteArray& name : inputNames) inputNamePtrs.push_back(name.constData());

        std::vector<QString> outputNames;
        // Every output of the model is requested, in model order, and outputNames is filled in the
        // same order, so outputs[i] belongs to outputNames[i].
        std::vector<Ort::Value> outputs = guarded([&] {
            const std::vector<Ort::AllocatedStringPtr> owned = n->outputNames(s);
            std::vector<const char*> ptrs;
            for (const Ort::AllocatedStringPtr& name : owned) {
                ptrs.push_back(name.get());
                outputNames.push_back(fromUtf8(name.get()));
            }
            return Native::run(s, inputNamePtrs, inputValues, ptrs);
        });

        std::map<QString, QString> result;
        // Each output becomes a new tensor id under its output name; the caller must release these
        // as well.
        for (size_t i = 0; i < outputs.size(); ++i) {
            QString id = n->newId('t');
            n->tensors.emplace(id, std::move(outputs[i]));
            result.emplace(outputNames[i], id);
        }
        return result;
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<double>> InferenceBridge::readFlat(QString tensor) {
    // Reading leaves the tensor in place; it still needs releasing.
    auto work = [n = native_.get(), tensor] { return Native::flatten(n->tensor(tensor)); };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<std::vector<double>>> InferenceBridge::infer(QString session,
                                                                       std::map<QString, TensorValues> inputs,
                                                                       QString output) {
    // mutable is needed because view takes a non-const vector and the captured inputs would
    // otherwise be const; the values live in the lambda for the whole run.
    auto work = [n = native_.get(), session, inputs = std::move(inputs),
                 output = output.toUtf8()]() mutable -> std::optional<std::vector<double>> {
        Ort::Session& s = n->session(session);
        // Local to this call: every tensor below is released when it returns or throws.
        std::vector<QByteArray> inputNames;
        std::vector<Ort::Value> inputValues;
        inputNames.reserve(inputs.size());
        inputValues.reserve(inputs.size());
        for (auto& [name, input] : inputs) {
            inputNames.push_back(name.toUtf8());
            // Each input's variant of value vectors picks the matching view<T>, which borrows it
            // together with input.shape.
            inputValues.push_back(std::visit([&](auto& values) { return n->view(values, input.shape); }, input.values));
        }
        std::vector<const char*> inputNamePtrs;
        std::vector<const OrtValue*> inputPtrs;
        for (const QByteArray& name : inputNames) inputNamePtrs.push_back(name.constData());
        // Built after inputValues stops growing, for the same reason as the name pointers.
        for (const Ort::Value& value : inputValues) inputPtrs.push_back(value);

        // When output is not among the model's outputs, the session still runs with every output,
        // the results are dropped and none is returned: asking for "x" of a model with outputs "a"
        // and "b" runs both.
        return guarded([&]() -> std::optional<std::vector<double>> {
            const std::vector<Ort::AllocatedStringPtr> names = n->outputNames(s);
            const bool present = std::any_of(names.begin(), names.end(),
                                             [&](const Ort::AllocatedStringPtr& name) { return output == name.get(); });
            if (present) {
                // Only the output asked for is handed out.
                const std::vector<const char*> wanted(1, output.constData());
                // The output stays owned here until flatten has copied it into doubles.
                const std::vector<Ort::Value> outputs = Native::run(s, inputNamePtrs, inputPtrs, wanted);
                return Native::flatten(outputs.front());
            }
            std::vector<const char*> all;
            for (const Ort::AllocatedStringPtr& name : names) all.push_back(name.get());
            Native::run(s, inputNamePtrs, inputPtrs, all);
            return std::nullopt;
        });
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<void> InferenceBridge::releaseTensor(QString tensor) {
    QStringList tensors;
    tensors.append(std::move(tensor));
    // Delegates to releaseTensors with a one-element list.
    co_await releaseTensors(std::move(tensors));
}

QCoro::Task<void> InferenceBridge::releaseTensors(QStringList tensors) {
    auto work = [n = native_.get(), tensors = std::move(tensors)] {
        // erase of an id that is absent does nothing, so releasing twice or releasing an unknown
        // id raises no error.
        for (const QString& id : tensors) n->tensors.erase(id);
    };
    auto task = worker_.run(std::move(work));
    co_await std::move(task);
}

QCoro::Task<void> InferenceBridge::closeSession(QString session) {
    // Only the session goes; tensors created by its runs stay in their own map until they are
    // released.
    auto work = [n = native_.get(), session] { n->sessions.erase(session); };
    auto task = worker_.run(std::move(work));
    co_await std::move(task);
}

void InferenceBridge::releaseLater(QStringList tensors) {
    // Posted without a task, so the caller gets nothing to await and learns neither when the erase
    // happens nor whether it did.
    worker_.post([n = native_.get(), tensors = std::move(tensors)] {
        for (const QString& id : tensors) n->tensors.erase(id);
    });
}

void InferenceBridge::closeLater(QString session) {
    // The fire-and-forget counterpart of closeSession.
    worker_.post([n = native_.get(), session = std::move(session)] { n->sessions.erase(session); });
}

QCoro::Task<InferenceBridge::Counts> InferenceBridge::counts() {
    auto work = [n = native_.get()] {
        // Live sessions and tensors, counted on the worker like every other access to Native.
        return Counts{static_cast<int>(n->sessions.size()), static_cast<int>(n->tensors.size())};
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

}  // namespace inkshade
