// NERDetector.detect beside a bare ONNX Runtime loop over the same windows, in one run.
//
// The bare loop builds its input tensors before the clock starts and times only Session::Run, so
// the difference is what the detector adds: tokenizing, tensors, hops to the inference worker,
// decoding and merging. Uses the model under the asset root; when it is absent, a stand-in of a
// real model's size or, without one, the tiny test fixture (whose ratio only shows fixed costs).
//
// Usage: bench_ner [characters] [rounds]
#include "core/asset_loader.h"
#include "core/inference_bridge.h"
#include "core/ner_detector.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <onnxruntime_cxx_api.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

using namespace inkshade;

namespace {

QString sampleText(qsizetype characters) {
    const std::array<const char*, 6> sentences{
        "田中太郎さんは東京都千代田区の株式会社山田商事に勤めています。",
        "昨日、佐藤花子が大阪の本社で鈴木部長と打ち合わせをしました。",
        "契約書は横浜市の法務部へ郵送してください。担当は高橋です。",
        "京都大学の中村教授が名古屋で講演を行う予定です。\n",
        "株式会社東京データの渡辺様より、見積書を受け取りました。",
        "本件については、札幌支店の伊藤までご連絡ください。\n",
    };
    QString text;
    for (size_t i = 0; text.size() < characters; ++i) text += QString::fromUtf8(sentences[i % sentences.size()]);
    text.truncate(characters);
    return text;
}

template <typename T>
T wait(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Declared before the detector: it outlives the detector's session and ends with main.
    InferenceBridge bridge;
    const qsizetype characters = argc > 1 ? QByteArray(argv[1]).toLongLong() : 20000;
    const int rounds = std::max(1, argc > 2 ? QByteArray(argv[2]).toInt() : 5);  // a median needs one

    // The real model under the asset root; else the stand-in that run.sh made (NER_BENCH_STANDIN);
    // else the test fixture.
    AssetLoader assets;
    const char* model = "real";
    if (!QFile::exists(QDir(assets.root()).filePath(QStringLiteral("assets/ner/DevoROR.onnx")))) {
        const QString standin = qEnvironmentVariable("NER_BENCH_STANDIN");
        model = standin.isEmpty() ? "fixture" : "stand-in";
        std::fprintf(stderr, "ner: assets/ner/DevoROR.onnx is absent; timing the %s model instead\n", model);
        assets = AssetLoader(standin.isEmpty() ? QStringLiteral(INKSHADE_SOURCE_DIR "/tests/fixtures/ner/tagging") : standin);
    }
    std::unique_ptr<NERDetector> detector = wait(NERDetector::fromAssets(assets, bridge));
    const QString text = sampleText(characters);

    // The same windows as the detector reads, as ready-made input tensors for the bare loop.
    std::vector<char32_t> cps;
    for (char32_t c : text.toUcs4()) cps.push_back(c);
    const auto n = static_cast<qsizetype>(cps.size());
    std::vector<std::vector<std::int32_t>> ids, masks;
    for (qsizetype s = 0;; s += NERDetector::kStride) {
        const qsizetype e = std::min<qsizetype>(s + NERDetector::kWindow, n);
        const std::vector<std::int32_t> encoded =
            detector->tokenizer().encode(std::vector<char32_t>(cps.begin() + s, cps.begin() + e));
        std::vector<std::int32_t> in(NERDetector::kSequenceLength, detector->tokenizer().padId());
        std::vector<std::int32_t> mask(NERDetector::kSequenceLength, 0);
        in[0] = detector->tokenizer().clsId();
        std::copy(encoded.begin(), encoded.end(), in.begin() + 1);
        in[encoded.size() + 1] = detector->tokenizer().sepId();
        std::fill(mask.begin(), mask.begin() + static_cast<qsizetype>(encoded.size()) + 2, 1);
        ids.push_back(std::move(in));
        masks.push_back(std::move(mask));
        if (e == n) break;
    }
    const size_t windows = ids.size();

    const QByteArray modelBytes = wait(assets.loadBytes(QStringLiteral("assets/ner/DevoROR.onnx")));
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(InferenceOptions::cpu().intraOpThreads);
    Ort::Session session(env, modelBytes.constData(), static_cast<size_t>(modelBytes.size()), options);
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::array<std::int64_t, 2> shape{1, NERDetector::kSequenceLength};
    std::vector<std::array<Ort::Value, 2>> inputs;
    for (size_t w = 0; w < windows; ++w) {
        inputs.push_back({Ort::Value::CreateTensor<std::int32_t>(memory, ids[w].data(), ids[w].size(), shape.data(), 2),
                          Ort::Value::CreateTensor<std::int32_t>(memory, masks[w].data(), masks[w].size(),
                                                                 shape.data(), 2)});
    }
    const std::array<const char*, 2> inputNames{"input_ids", "attention_mask"};
    const std::array<const char*, 1> outputNames{"logits"};
    auto bare = [&] {
        for (auto& in : inputs) {
            auto out = session.Run(Ort::RunOptions{nullptr}, inputNames.data(), in.data(), 2, outputNames.data(), 1);
            (void)out;
        }
    };
    auto ours = [&] { return wait(detector->detect(text, Progress())).size(); };

    // One untimed pass each, then timed rounds.
    qsizetype found = ours();
    bare();
    std::vector<double> oursMs, bareMs;
    // Which of the two goes first alternates, so that neither always meets the machine as the
    // other left it.
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        for (int k = 0; k < 2; ++k) {
            t.start();
            if ((r + k) % 2 == 0) {
                found = ours();
                oursMs.push_back(t.nsecsElapsed() / 1e6);
            } else {
                bare();
                bareMs.push_back(t.nsecsElapsed() / 1e6);
            }
        }
    }
    wait(detector->dispose());

    const double o = median(oursMs), b = median(bareMs);
    const double per10k = 10000.0 / static_cast<double>(characters);
    std::printf("ner (%s model, %lld chars, %zu windows, %lld entities, %d rounds, %d threads): "
                "NERDetector.detect %.1f ms/10k chars, %.1f windows/s; bare ORT %.1f ms/10k chars, %.1f windows/s; "
                "ratio %.3f (overhead %.1f %%)\n",
                model, static_cast<long long>(characters), windows, static_cast<long long>(found),
                rounds, InferenceOptions::cpu().intraOpThreads, o * per10k, windows / (o / 1000.0), b * per10k,
                windows / (b / 1000.0), o / b, (o / b - 1.0) * 100.0);
    return 0;
}
