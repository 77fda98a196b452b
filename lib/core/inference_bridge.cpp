#include "core/inference_bridge.h"

#include <QThread>

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace inkshade {

InferenceOptions InferenceOptions::cpu() {
    InferenceOptions options;
    options.executionProviders = {QStringLiteral("CPU")};
    options.intraOpThreads = std::max(1, QThread::idealThreadCount());
    return options;
}

namespace {

QString fromUtf8(const char* s) { return QString::fromUtf8(s); }

// Runs one native operation, turning the runtime's failures into `InferenceException`.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const Ort::Exception& e) {
        throw InferenceException(fromUtf8(e.what()));
    }
}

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
    for (const QString& provider : options.executionProviders) {
        if (provider != QLatin1String("CPU")) throw std::invalid_argument("only the CPU execution provider exists");
    }
}

}  // namespace

// Each operation below names its work before awaiting it: GCC 12 destroys the captures of a
// lambda written inside a co_await expression twice.

// Everything here is touched on the worker thread only, except at construction and destruction.
struct InferenceBridge::Native {
    Ort::Env env{ORT_LOGGING_LEVEL_WARNING, "inkshade"};
    Ort::AllocatorWithDefaultOptions allocator;
    std::unordered_map<QString, Ort::Session> sessions;
    std::unordered_map<QString, Ort::Value> tensors;
    std::uint64_t nextId = 0;

    QString newId(char kind) { return QChar::fromLatin1(kind) + QString::number(++nextId); }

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
        if (elementCount(shape) != static_cast<std::int64_t>(values.size())) {
            throw std::invalid_argument("tensor values do not match the shape");
        }
        Ort::Value value = guarded([&] {
            Ort::Value v = Ort::Value::CreateTensor<T>(allocator, shape.data(), shape.size());
            std::copy(values.begin(), values.end(), v.GetTensorMutableData<T>());
            return v;
        });
        QString id = newId('t');
        tensors.emplace(id, std::move(value));
        return id;
    }

    template <typename T>
    static void append(const Ort::Value& v, size_t n, std::vector<double>& out) {
        const T* data = v.GetTensorData<T>();
        out.insert(out.end(), data, data + n);
    }
};

InferenceBridge::InferenceBridge() : native_(std::make_unique<Native>()) {}

InferenceBridge::~InferenceBridge() {
    worker_.runBlocking([] {});
}

InferenceBridge& InferenceBridge::shared() {
    static InferenceBridge bridge;
    return bridge;
}

QCoro::Task<QString> InferenceBridge::createSession(QByteArray model, InferenceOptions options) {
    checkProviders(options);
    auto work = [n = native_.get(), model = std::move(model), options] {
        Ort::Session session = guarded([&] {
            Ort::SessionOptions so;
            if (options.intraOpThreads > 0) so.SetIntraOpNumThreads(options.intraOpThreads);
            return Ort::Session(n->env, model.constData(), static_cast<size_t>(model.size()), so);
        });
        QString id = n->newId('s');
        n->sessions.emplace(id, std::move(session));
        return id;
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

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

QCoro::Task<QString> InferenceBridge::createTensor(std::vector<std::int32_t> values, std::vector<std::int64_t> shape) {
    auto work = [n = native_.get(), values = std::move(values), shape = std::move(shape)] {
        return n->createTensor(values, shape);
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<QString> InferenceBridge::createTensor(std::vector<float> values, std::vector<std::int64_t> shape) {
    auto work = [n = native_.get(), values = std::move(values), shape = std::move(shape)] {
        return n->createTensor(values, shape);
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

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
        for (const QByteArray& name : inputNames) inputNamePtrs.push_back(name.constData());

        std::vector<QString> outputNames;
        std::vector<Ort::Value> outputs = guarded([&] {
            std::vector<Ort::AllocatedStringPtr> owned;
            std::vector<const char*> ptrs;
            const size_t count = s.GetOutputCount();
            for (size_t i = 0; i < count; ++i) {
                owned.push_back(s.GetOutputNameAllocated(i, n->allocator));
                ptrs.push_back(owned.back().get());
                outputNames.push_back(fromUtf8(owned.back().get()));
            }
            std::vector<OrtValue*> raw(count, nullptr);
            OrtStatus* status = Ort::GetApi().Run(s, nullptr, inputNamePtrs.data(), inputValues.data(),
                                                  inputValues.size(), ptrs.data(), count, raw.data());
            // Take ownership of whatever the runtime handed out before looking at the status.
            std::vector<Ort::Value> values;
            for (OrtValue* v : raw) values.emplace_back(v);
            Ort::ThrowOnError(status);
            return values;
        });

        std::map<QString, QString> result;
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
    auto work = [n = native_.get(), tensor] {
        const Ort::Value& v = n->tensor(tensor);
        return guarded([&] {
            if (!v.IsTensor()) throw InferenceException(QStringLiteral("not a tensor"));
            auto info = v.GetTensorTypeAndShapeInfo();
            const size_t count = info.GetElementCount();
            std::vector<double> out;
            out.reserve(count);
            switch (info.GetElementType()) {
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: Native::append<float>(v, count, out); break;
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: Native::append<double>(v, count, out); break;
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: Native::append<std::int32_t>(v, count, out); break;
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: Native::append<std::int64_t>(v, count, out); break;
            default: throw InferenceException(QStringLiteral("unsupported tensor element type"));
            }
            return out;
        });
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<void> InferenceBridge::releaseTensor(QString tensor) {
    QStringList tensors;
    tensors.append(std::move(tensor));
    co_await releaseTensors(std::move(tensors));
}

QCoro::Task<void> InferenceBridge::releaseTensors(QStringList tensors) {
    auto work = [n = native_.get(), tensors = std::move(tensors)] {
        for (const QString& id : tensors) n->tensors.erase(id);
    };
    auto task = worker_.run(std::move(work));
    co_await std::move(task);
}

QCoro::Task<void> InferenceBridge::closeSession(QString session) {
    auto work = [n = native_.get(), session] { n->sessions.erase(session); };
    auto task = worker_.run(std::move(work));
    co_await std::move(task);
}

void InferenceBridge::releaseLater(QStringList tensors) {
    worker_.post([n = native_.get(), tensors = std::move(tensors)] {
        for (const QString& id : tensors) n->tensors.erase(id);
    });
}

void InferenceBridge::closeLater(QString session) {
    worker_.post([n = native_.get(), session = std::move(session)] { n->sessions.erase(session); });
}

QCoro::Task<InferenceBridge::Counts> InferenceBridge::counts() {
    auto work = [n = native_.get()] {
        return Counts{static_cast<int>(n->sessions.size()), static_cast<int>(n->tensors.size())};
    };
    auto task = worker_.run(std::move(work));
    co_return co_await std::move(task);
}

}  // namespace inkshade
