#pragma once

#include "core/asset_loader.h"
#include "core/char_tokenizer.h"
#include "core/exception.h"
#include "core/inference_session.h"
#include "core/model.h"
#include "core/ner_exception.h"
#include "core/progress.h"
#include "core/test_access.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace inkshade {

// Finds persons, organisations and places with a character-level token-classification model.
// The text is read in windows of 254 code points advanced by 206; the spans the labels form in
// every window are merged once at the end, longer and more probable ones first. No span is
// dropped for its score.
//
// Owns its inference session: `dispose` closes it; a detector destroyed without `dispose` closes
// it in the background. Two `detect` calls may be in progress at once.
class NERDetector {
public:
    static constexpr int kSequenceLength = 256;
    static constexpr int kWindow = kSequenceLength - 2;  // without [CLS] and [SEP]
    static constexpr int kStride = 206;

    // A span of one window's labels, in characters of that window.
    struct DecodedSpan {
        qsizetype start = 0;
        qsizetype end = 0;  // exclusive
        QString label;

        friend bool operator==(const DecodedSpan&, const DecodedSpan&) = default;
    };

    using TextLoader = AssetLoader::TextLoader;

    NERDetector(const NERDetector&) = delete;
    NERDetector& operator=(const NERDetector&) = delete;

    // Loads the model, vocabulary and labels under the asset prefix (found on the first call and
    // kept for the process) and opens the model on `bridge`. Nothing stays open when it fails.
    static QCoro::Task<std::unique_ptr<NERDetector>> fromAssets(AssetLoader assets, InferenceBridge& bridge);

    // The first of "" and "packages/inkshade/" under which "assets/ner/labels.json" loads;
    // `StateError` when neither does.
    static QCoro::Task<QString> resolveAssetPrefix(TextLoader loadText);

    // The entities of `text`, ordered by start, none overlapping. Tests `progress` for cancellation
    // and reports its fraction before every window.
    QCoro::Task<QList<DetectedEntity>> detect(QString text, Progress progress);

    // The spans that B-/I- labels form, in the order they close.
    static std::vector<DecodedSpan> decodeSpans(const QStringList& labels);

    // The kind an entity type stands for: PER, ORG, LOC, anything else `custom`.
    static EntityKind kindOf(const QString& type);

    // Closes the session. The detector is not used afterwards.
    QCoro::Task<void> dispose();

    const InferenceSession& session() const { return session_; }
    const CharTokenizer& tokenizer() const { return tokenizer_; }
    const QStringList& labels() const { return labels_; }

private:
    friend struct TestAccess<NERDetector>;

    // One candidate of one window, in code points of the whole text.
    struct ScoredSpan {
        qsizetype start = 0;
        qsizetype end = 0;  // exclusive
        QString label;      // the entity type, without "B-" / "I-"
        double score = 0;   // mean probability of its characters
    };

    // One model run over at most 254 code points: the label and its probability per character.
    QCoro::Task<std::pair<QStringList, std::vector<double>>> _predict(std::vector<char32_t> window);

    // Keeps the longest spans (then the more probable, then the earlier) that overlap none kept
    // before them; the result is ordered by start.
    static std::vector<ScoredSpan> _merge(std::vector<ScoredSpan> spans);

    NERDetector(InferenceSession session, CharTokenizer tokenizer, QStringList labels);

    // The model's run over a window of at most 254 code points, queued on the bridge at once; it
    // completes with the flattened "logits", or none when the model has no such output. The task
    // holds nothing of the detector, so it may be left behind unawaited.
    QCoro::Task<std::optional<std::vector<double>>> _startRun(const std::vector<char32_t>& window) const;
    // The label and its probability per character of a window of `m` code points, from its run.
    std::pair<QStringList, std::vector<double>> _labelsOf(const std::optional<std::vector<double>>& logits, qsizetype m) const;

    InferenceSession session_;
    CharTokenizer tokenizer_;
    QStringList labels_;
};

}  // namespace inkshade
