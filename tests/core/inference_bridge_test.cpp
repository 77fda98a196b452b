/*
 * Tests InferenceBridge, which runs ONNX models through string ids for sessions and tensors. Each
 * call is a QCoro task that a test drives to completion with runTask. Calls run on one background
 * thread in submission order. counts reports how many sessions and tensors the bridge still holds,
 * which is how each test checks that success, failure, TensorScope and bridge destruction leave
 * nothing behind. infer bundles tensor creation, a run and one readout into a single call.
 */
#include "core/inference_bridge.h"
#include "support/coro.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <stdexcept>

using namespace inkshade;

namespace {

// Loads a model fixture by name from the NER fixture tree. An open failure is recorded as a test
// failure, but the test carries on with whatever is read.
QByteArray fixtureModel(const char* name) {
    QFile f(QStringLiteral(INKSHADE_FIXTURES "/ner/%1/assets/ner/DevoROR.onnx").arg(QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// 256 values match kShape, one sequence of 256 tokens.
std::vector<std::int32_t> filled(std::int32_t value) { return std::vector<std::int32_t>(256, value); }

const std::vector<std::int64_t> kShape{1, 256};

// Braced lists are built here, outside the coroutines (GCC 12 coroutines: see serial_worker.h).
template <typename... S>
QStringList strings(S... s) { return QStringList{QString(s)...}; }
// Each argument is cast to T, so mixed literals such as 0.5 and 3 build one vector<float>.
template <typename T, typename... V>
std::vector<T> values(V... v) { return std::vector<T>{static_cast<T>(v)...}; }
// Maps model input names to tensor ids. attention_mask is added only for a non-empty mask id, so
// namedInputs(t) feeds input_ids alone.
std::map<QString, QString> namedInputs(const QString& ids, const QString& mask = {}) {
    std::map<QString, QString> inputs{{QStringLiteral("input_ids"), ids}};
    if (!mask.isEmpty()) inputs.emplace(QStringLiteral("attention_mask"), mask);
    return inputs;
}

}  // namespace

TEST(InferenceOptions, CpuProviderOnlyAndOneThreadPerCore) {
    const InferenceOptions options = InferenceOptions::cpu();
    EXPECT_EQ(options.executionProviders, QStringList{QStringLiteral("CPU")});
    EXPECT_EQ(options.intraOpThreads, QThread::idealThreadCount());
}

TEST(InferenceBridge, RunsAModelAndReleasesEverything) {
    InferenceBridge bridge;
    auto test = [&]() -> QCoro::Task<void> {
        const QString session = co_await bridge.createSession(fixtureModel("tagging"), InferenceOptions::cpu());
        EXPECT_EQ(co_await bridge.inputNames(session), strings("input_ids", "attention_mask"));
        EXPECT_EQ(co_await bridge.outputNames(session), strings("logits"));

        // Token 4 scores B-PER (class 1) with 5; the mask zeroes the scores of position 1.
        std::vector<std::int32_t> ids = filled(4);
        std::vector<std::int32_t> mask = filled(1);
        mask[1] = 0;
        // createTensor takes the values by value, so they are moved in.
        const QString idsTensor = co_await bridge.createTensor(std::move(ids), kShape);
        const QString maskTensor = co_await bridge.createTensor(std::move(mask), kShape);
        // run returns output name to id of a newly created tensor. That tensor is held until
        // released, just like the inputs.
        const std::map<QString, QString> outputs = co_await bridge.run(session, namedInputs(idsTensor, maskTensor));
        EXPECT_EQ(outputs.size(), 1u);
        EXPECT_TRUE(outputs.contains(QStringLiteral("logits")));
        const std::vector<double> logits = co_await bridge.readFlat(outputs.at(QStringLiteral("logits")));
        // Logits are flattened position-major, 256 positions by 8 classes, so index pos * 8 +
        // class. For example, position 1, class 1 is 9.
        EXPECT_EQ(logits.size(), 256u * 8u);
        EXPECT_EQ(logits[0 * 8 + 1], 5.0);
        EXPECT_EQ(logits[1 * 8 + 1], 0.0);
        EXPECT_EQ(logits[2 * 8 + 0], 0.0);

        auto counts = co_await bridge.counts();
        EXPECT_EQ(counts.sessions, 1);
        // The three tensors are ids, mask and the logits output.
        EXPECT_EQ(counts.tensors, 3);
        co_await bridge.releaseTensor(idsTensor);
        // maskTensor is listed twice. The test expects the duplicate to be accepted and the count
        // to reach zero.
        co_await bridge.releaseTensors(strings(maskTensor, outputs.at(QStringLiteral("logits")), maskTensor));
        co_await bridge.closeSession(session);
        counts = co_await bridge.counts();
        EXPECT_EQ(counts.sessions, 0);
        EXPECT_EQ(counts.tensors, 0);
    };
    runTask(test());
}

TEST(InferenceBridge, FloatTensorsReadBackFlattened) {
    InferenceBridge bridge;
    auto test = [&]() -> QCoro::Task<void> {
        // Six floats under shape 1x2x3 read back as doubles in the same flat order.
        const QString t = co_await bridge.createTensor(values<float>(0.5, -1.25, 3, 4, 5, 6), values<std::int64_t>(1, 2, 3));
        EXPECT_EQ(co_await bridge.readFlat(t), values<double>(0.5, -1.25, 3, 4, 5, 6));
        co_await bridge.releaseTensor(t);
    };
    runTask(test());
}

// Failures create nothing; programming errors (shape mismatch, unknown ids) are not runtime failures.
TEST(InferenceBridge, FailuresLeaveNothingHeld) {
    InferenceBridge bridge;
    auto test = [&]() -> QCoro::Task<void> {
        try {
            co_await bridge.createSession(QByteArray("not a model"), InferenceOptions::cpu());
            ADD_FAILURE() << "a broken model loaded";
        } catch (const InferenceException& e) {
            // Runtime failures are InferenceException, and their text carries a fixed prefix.
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("InferenceException: ")));
        }
        try {
            // 256 values against shape 1x255, which holds only 255 elements, is a programming
            // error (std::invalid_argument), not an InferenceException.
            co_await bridge.createTensor(filled(0), values<std::int64_t>(1, 255));
            ADD_FAILURE() << "shape mismatch accepted";
        } catch (const std::invalid_argument&) {
        }
        try {
            co_await bridge.readFlat(QStringLiteral("t999"));
            ADD_FAILURE() << "unknown tensor read";
        } catch (const std::invalid_argument&) {
        }

        // A model whose input is "ids": a run fed "input_ids" fails and produces no outputs.
        const QString session = co_await bridge.createSession(fixtureModel("bad_input"), InferenceOptions::cpu());
        const QString t = co_await bridge.createTensor(filled(0), kShape);
        try {
            co_await bridge.run(session, namedInputs(t));
            ADD_FAILURE() << "run with a wrong input name succeeded";
        } catch (const InferenceException&) {
        }
        // After the failed run, only the session and its one input tensor are held. No output
        // tensor was created.
        auto counts = co_await bridge.counts();
        EXPECT_EQ(counts.sessions, 1);
        EXPECT_EQ(counts.tensors, 1);
        co_await bridge.releaseTensor(t);
        co_await bridge.closeSession(session);
        co_await bridge.releaseTensor(t);  // releasing twice is harmless
    };
    runTask(test());
}

TEST(InferenceBridge, TensorScopeReleasesWhatIsLeftWhenItEnds) {
    InferenceBridge bridge;
    auto test = [&]() -> QCoro::Task<void> {
        try {
            // The scope lives inside the try, so its destructor runs when the exception leaves the
            // block. The counts call queued after it then reports zero.
            TensorScope scope(bridge);
            scope.add(co_await bridge.createTensor(filled(1), kShape));
            scope.add(co_await bridge.createTensor(filled(2), kShape));
            EXPECT_EQ((co_await bridge.counts()).tensors, 2);
            throw std::runtime_error("failure between two calls");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ((co_await bridge.counts()).tensors, 0);

        TensorScope scope(bridge);
        scope.add(co_await bridge.createTensor(filled(1), kShape));
        // release is the awaited path, after which nothing is held.
        co_await scope.release();
        EXPECT_EQ((co_await bridge.counts()).tensors, 0);
    };
    runTask(test());
}

TEST(InferenceBridge, CallsRunOnOneBackgroundThreadInOrder) {
    InferenceBridge bridge;
    auto test = [&]() -> QCoro::Task<void> {
        // Started together, completed in submission order: the release queued second sees the
        // tensor created first.
        auto create = bridge.createTensor(filled(1), kShape);
        auto counted = bridge.counts();
        const QString t = co_await std::move(create);
        EXPECT_EQ((co_await std::move(counted)).tensors, 1);
        co_await bridge.releaseTensor(t);
    };
    runTask(test());
}

TEST(InferenceBridge, DestructionReleasesWhatIsStillHeld) {
    auto bridge = std::make_unique<InferenceBridge>();
    runTask([&]() -> QCoro::Task<void> {
        co_await bridge->createSession(fixtureModel("tagging"), InferenceOptions::cpu());
        co_await bridge->createTensor(filled(1), kShape);
    }());
    // The session and tensor are never released by the test. Destroying the bridge must free them.
    bridge.reset();  // LeakSanitizer reports anything the bridge kept
}

namespace {

QByteArray ocrModel(const char* name) {
    QFile f(QStringLiteral(INKSHADE_FIXTURES "/ocr/%1").arg(QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// A line 16 pixels wide whose first 8 columns are black (-1) and the rest white (1).
std::vector<float> halfInkedLine() {
    // Layout is 3 channels by 48 rows by 16 columns. Since i % 16 is the column, columns 0 to 7
    // are ink (-1) and 8 to 15 are white (1).
    std::vector<float> x(3 * 48 * 16);
    for (size_t i = 0; i < x.size(); ++i) x[i] = i % 16 < 8 ? -1.0f : 1.0f;
    return x;
}

}  // namespace

// One call makes the input tensors, runs the model and reads one output; whatever the outcome,
// no tensor is left held.
TEST(InferenceBridge, InferRunsAWholeInferenceInOneCall) {
    std::vector<std::int32_t> mask = filled(1);
    mask[1] = 0;
    std::map<QString, TensorValues> tagging;
    // TensorValues pairs a value vector with its shape. Here the values are int32 token ids and
    // the mask, the same inputs as the run test above.
    tagging.emplace(QStringLiteral("input_ids"), TensorValues{filled(4), kShape});
    tagging.emplace(QStringLiteral("attention_mask"), TensorValues{mask, kShape});
    std::map<QString, TensorValues> line;
    line.emplace(QStringLiteral("x"), TensorValues{halfInkedLine(), values<std::int64_t>(1, 3, 48, 16)});
    std::map<QString, TensorValues> wrongShape;
    // This is the same 256-versus-255 mismatch, which infer must report as a programming error.
    wrongShape.emplace(QStringLiteral("input_ids"), TensorValues{filled(4), values<std::int64_t>(1, 255)});

    enum class Outcome { values, noOutput, runtimeFailure, programmingError };
    struct Case {
        const char* what;
        QByteArray model;
        std::map<QString, TensorValues> inputs;
        QString output;
        Outcome outcome;
        // In the line case, the six values are two steps by three classes. Step 0 over ink gives
        // (-1, 1, -10) and step 1 over white gives (1, -1, -10).
        std::vector<std::pair<size_t, double>> expected;  // (flat index, value), with the size first
    };
    // Token 4 scores B-PER (class 1) with 5; the mask zeroes the scores of position 1. The line
    // model scores one step per 8 columns: (blank, ink, space) = (-1, 1, -10) over ink, else (1, -1, -10).
    const std::vector<Case> cases{
        {"integer inputs", fixtureModel("tagging"), tagging, QStringLiteral("logits"), Outcome::values,
         {{256 * 8, 0}, {0 * 8 + 1, 5}, {1 * 8 + 1, 0}, {2 * 8 + 1, 5}, {2 * 8 + 0, 0}}},
        {"float input", ocrModel("rec_ink.onnx"), line, QStringLiteral("scores"), Outcome::values,
         {{6, 0}, {0, -1}, {1, 1}, {2, -10}, {3, 1}, {4, -1}, {5, -10}}},
        {"no output of that name", fixtureModel("no_logits"), tagging, QStringLiteral("logits"), Outcome::noOutput, {}},
        {"a failing run (no input of that name)", fixtureModel("bad_input"), tagging, QStringLiteral("logits"),
         Outcome::runtimeFailure, {}},
        {"a failing run (the model's own reshape)", ocrModel("rec_fail.onnx"), line, QStringLiteral("scores"),
         Outcome::runtimeFailure, {}},
        {"values that do not match the shape", fixtureModel("bad_input"), wrongShape, QStringLiteral("logits"),
         Outcome::programmingError, {}},
    };

    InferenceBridge bridge;
    auto test = [&](const Case& c) -> QCoro::Task<void> {
        const QString session = co_await bridge.createSession(c.model, InferenceOptions::cpu());
        // Stays values unless infer returns no result (noOutput) or throws one of the two
        // exception kinds.
        Outcome outcome = Outcome::values;
        std::optional<std::vector<double>> result;
        try {
            result = co_await bridge.infer(session, c.inputs, c.output);
            if (!result) outcome = Outcome::noOutput;
        } catch (const InferenceException&) {
            outcome = Outcome::runtimeFailure;
        } catch (const std::invalid_argument&) {
            outcome = Outcome::programmingError;
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
        if (result && !c.expected.empty()) {
            EXPECT_EQ(result->size(), c.expected.front().first) << c.what;
            // The loop runs only when the size matched, so the indexed reads stay in range.
            for (size_t i = 1; i < c.expected.size() && c.expected.front().first == result->size(); ++i) {
                EXPECT_EQ((*result)[c.expected[i].first], c.expected[i].second) << c.what << " at " << c.expected[i].first;
            }
        }
        // Whatever the outcome, infer must leave no tensor held while the session stays open. The
        // session is then closed, so each case starts with nothing held.
        const auto counts = co_await bridge.counts();
        EXPECT_EQ(counts.tensors, 0) << c.what;
        EXPECT_EQ(counts.sessions, 1) << c.what;
        co_await bridge.closeSession(session);
    };
    for (const Case& c : cases) runTask(test(c));
}
