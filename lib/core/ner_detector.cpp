#include "core/ner_detector.h"

#include "core/greedy_spans.h"
#include "core/serial_worker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>

namespace inkshade {

namespace {

const QString kModelKey = QStringLiteral("assets/ner/DevoROR.onnx");
const QString kVocabKey = QStringLiteral("assets/ner/vocab.txt");
const QString kLabelsKey = QStringLiteral("assets/ner/labels.json");
const QString kInputIds = QStringLiteral("input_ids");
const QString kAttentionMask = QStringLiteral("attention_mask");
const QString kLogits = QStringLiteral("logits");

// The model's two inputs for one window, each of shape [1, 256].
std::map<QString, TensorValues> windowInputs(std::vector<std::int32_t> ids, std::vector<std::int32_t> mask) {
    const std::vector<std::int64_t> shape{1, NERDetector::kSequenceLength};
    std::map<QString, TensorValues> inputs;
    inputs.emplace(kInputIds, TensorValues{std::move(ids), shape});
    inputs.emplace(kAttentionMask, TensorValues{std::move(mask), shape});
    return inputs;
}

// Messages are made outside the coroutines (GCC 12 coroutines: see serial_worker.h).
[[noreturn]] void throwAssetsMissing() { throw StateError(QStringLiteral("NER のアセットが見つかりません")); }
[[noreturn]] void throwNoLogits() { throw NERException(QStringLiteral("モデル出力に logits がありません")); }
[[noreturn]] void throwOutputSize() {
    throw NERException(QStringLiteral("モデル出力の大きさがラベルの数と合いません"));
}

// The text's code points; a well-formed surrogate pair is one, a lone surrogate one of its own.
// `offsets` receives the UTF-16 offset of every code point index, plus the text's length.
std::vector<char32_t> codePointsOf(const QString& text, std::vector<qsizetype>& offsets) {
    std::vector<char32_t> cps;
    cps.reserve(text.size());
    offsets.clear();
    offsets.reserve(text.size() + 1);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        offsets.push_back(i);
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            cps.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            i += 2;
        } else {
            cps.push_back(c.unicode());
            i += 1;
        }
    }
    offsets.push_back(n);
    return cps;
}

QStringList labelsFromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw AssetException(kLabelsKey + QStringLiteral(": ") + error.errorString());
    }
    if (!doc.isArray()) throw AssetException(kLabelsKey + QStringLiteral(": not a JSON array"));
    QStringList labels;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) throw AssetException(kLabelsKey + QStringLiteral(": not a list of strings"));
        labels.append(v.toString());
    }
    // Every position's class is chosen among the labels: with none there is nothing to choose.
    if (labels.isEmpty()) throw AssetException(kLabelsKey + QStringLiteral(": no labels"));
    return labels;
}

}  // namespace

NERDetector::NERDetector(InferenceSession session, CharTokenizer tokenizer, QStringList labels)
    : session_(std::move(session)), tokenizer_(std::move(tokenizer)), labels_(std::move(labels)) {}

QCoro::Task<QString> NERDetector::resolveAssetPrefix(TextLoader loadText) {
    // Named before it is awaited (GCC 12 coroutines: see serial_worker.h).
    auto probe = AssetLoader::probePrefix(std::move(loadText), kLabelsKey);
    const std::optional<QString> prefix = co_await std::move(probe);
    if (!prefix) throwAssetsMissing();
    co_return *prefix;
}

QCoro::Task<std::unique_ptr<NERDetector>> NERDetector::fromAssets(AssetLoader assets, InferenceBridge& bridge) {
    const std::optional<QString> kept = co_await assets.keptPrefix(kLabelsKey);
    if (!kept) throwAssetsMissing();
    const QString prefix = *kept;
    QByteArray model = co_await assets.loadBytes(prefix + kModelKey);
    // The session closes itself when a later step fails.
    InferenceSession session = co_await InferenceSession::open(bridge, std::move(model), InferenceOptions::cpu());
    CharTokenizer tokenizer = CharTokenizer::fromVocab(co_await assets.loadText(prefix + kVocabKey));
    QStringList labels = labelsFromJson(co_await assets.loadBytes(prefix + kLabelsKey));
    co_return std::unique_ptr<NERDetector>(new NERDetector(std::move(session), std::move(tokenizer), std::move(labels)));
}

QCoro::Task<void> NERDetector::dispose() {
    co_await session_.close();
}

EntityKind NERDetector::kindOf(const QString& type) {
    if (type == QLatin1String("PER")) return EntityKind::person;
    if (type == QLatin1String("ORG")) return EntityKind::organization;
    if (type == QLatin1String("LOC")) return EntityKind::place;
    return EntityKind::custom;
}

QCoro::Task<QList<DetectedEntity>> NERDetector::detect(QString text, Progress progress) {
    std::vector<qsizetype> offsets;
    const std::vector<char32_t> cps = codePointsOf(text, offsets);
    const auto n = static_cast<qsizetype>(cps.size());
    if (n == 0) co_return QList<DetectedEntity>();

    // The window after the current one is queued on the bridge before the current one's labels
    // are read, so the model never waits for this thread between two windows. Cancellation and
    // progress still come before each window's labels are used; a queued run that is no longer
    // wanted completes on its own and releases its tensors.
    auto windowAt = [&](qsizetype s) {
        return std::vector<char32_t>(cps.begin() + s, cps.begin() + std::min<qsizetype>(s + kWindow, n));
    };
    std::vector<ScoredSpan> spans;
    progress.throwIfCancelled();
    QCoro::Task<std::optional<std::vector<double>>> running = _startRun(windowAt(0));
    for (qsizetype s = 0;; s += kStride) {
        if (s > 0) progress.throwIfCancelled();
        progress.report(static_cast<double>(s) / static_cast<double>(n));
        const qsizetype e = std::min<qsizetype>(s + kWindow, n);
        QCoro::Task<std::optional<std::vector<double>>> current = std::move(running);
        if (e < n) running = _startRun(windowAt(s + kStride));
        const std::optional<std::vector<double>> logits = co_await std::move(current);
        const std::pair<QStringList, std::vector<double>> predicted = _labelsOf(logits, e - s);
        const std::vector<double>& probabilities = predicted.second;
        for (const DecodedSpan& d : decodeSpans(predicted.first)) {
            double sum = 0;
            for (qsizetype i = d.start; i < d.end; ++i) sum += probabilities[i];
            spans.push_back({s + d.start, s + d.end, d.label, sum / static_cast<double>(d.end - d.start)});
        }
        if (e == n) break;
    }

    // Merging the candidates of a long text takes a while: done on the pool.
    auto merging = runOnPool(QThreadPool::globalInstance(),
                             [text = std::move(text), offsets = std::move(offsets), spans = std::move(spans)]() mutable {
                                 QList<DetectedEntity> result;
                                 const std::vector<ScoredSpan> kept = _merge(std::move(spans));
                                 result.reserve(static_cast<qsizetype>(kept.size()));
                                 for (const ScoredSpan& span : kept) {
                                     const Span range{offsets[span.start], offsets[span.end]};
                                     result.append(DetectedEntity(text.mid(range.start, range.end - range.start), range,
                                                                  kindOf(span.label), span.score, DetectorSource::ner));
                                 }
                                 return result;
                             });
    co_return co_await std::move(merging);
}

QCoro::Task<std::optional<std::vector<double>>> NERDetector::_startRun(const std::vector<char32_t>& window) const {
    const auto m = static_cast<qsizetype>(window.size());
    Q_ASSERT(m <= kWindow);
    const std::vector<std::int32_t> ids = tokenizer_.encode(window);
    std::vector<std::int32_t> inputIds(kSequenceLength, tokenizer_.padId());
    std::vector<std::int32_t> mask(kSequenceLength, 0);
    inputIds[0] = tokenizer_.clsId();
    std::copy(ids.begin(), ids.end(), inputIds.begin() + 1);
    inputIds[m + 1] = tokenizer_.sepId();
    std::fill(mask.begin(), mask.begin() + m + 2, 1);
    // One call to the bridge: it makes the tensors, runs the model, reads "logits" and releases
    // every tensor of the run before it completes, failed or not.
    return session_.infer(windowInputs(std::move(inputIds), std::move(mask)), kLogits);
}

std::pair<QStringList, std::vector<double>> NERDetector::_labelsOf(const std::optional<std::vector<double>>& logits,
                                                                    qsizetype m) const {
    if (!logits) throwNoLogits();
    const auto labelCount = static_cast<size_t>(labels_.size());
    if (logits->size() != kSequenceLength * labelCount) throwOutputSize();
    QStringList labels;
    std::vector<double> probabilities;
    labels.reserve(m);
    probabilities.reserve(static_cast<size_t>(m));
    for (qsizetype k = 0; k < m; ++k) {
        const double* scores = logits->data() + static_cast<size_t>(k + 1) * labelCount;
        size_t best = 0;
        for (size_t j = 1; j < labelCount; ++j) {
            if (scores[j] > scores[best]) best = j;
        }
        // The chosen class adds exp(0) = 1 exactly; the sum keeps the class order.
        const double top = scores[best];
        double sum = 0;
        for (size_t j = 0; j < labelCount; ++j) sum += j == best ? 1.0 : std::exp(scores[j] - top);
        labels.append(labels_[static_cast<qsizetype>(best)]);
        probabilities.push_back(1.0 / sum);
    }
    return {std::move(labels), std::move(probabilities)};
}

QCoro::Task<std::pair<QStringList, std::vector<double>>> NERDetector::_predict(std::vector<char32_t> window) {
    QCoro::Task<std::optional<std::vector<double>>> running = _startRun(window);
    const std::optional<std::vector<double>> logits = co_await std::move(running);
    co_return _labelsOf(logits, static_cast<qsizetype>(window.size()));
}

std::vector<NERDetector::DecodedSpan> NERDetector::decodeSpans(const QStringList& labels) {
    std::vector<DecodedSpan> spans;
    std::optional<DecodedSpan> open;
    const auto close = [&] {
        if (open) spans.push_back(std::move(*open));
        open.reset();
    };
    // The types met so far: a new span shares its type's text instead of copying it again.
    QStringList types;
    const auto typeText = [&](QStringView type) {
        for (const QString& t : std::as_const(types)) {
            if (t == type) return t;
        }
        types.append(type.toString());
        return types.constLast();
    };
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QStringView label = labels[i];
        const bool begins = label.startsWith(u"B-");
        if (!begins && !label.startsWith(u"I-")) {
            close();
            continue;
        }
        const QStringView type = label.mid(2);
        if (!begins && open && open->label == type) {
            open->end = i + 1;
        } else {
            close();
            open = DecodedSpan{i, i + 1, typeText(type)};
        }
    }
    close();
    return spans;
}

std::vector<NERDetector::ScoredSpan> NERDetector::_merge(std::vector<ScoredSpan> spans) {
    if (spans.empty()) return spans;
    // The order is worked out on indexes, so the spans and their texts stay where they are; equal
    // keys keep the order they came in.
    std::vector<size_t> order(spans.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t i, size_t j) {
        const ScoredSpan& a = spans[i];
        const ScoredSpan& b = spans[j];
        const qsizetype la = a.end - a.start;
        const qsizetype lb = b.end - b.start;
        if (la != lb) return la > lb;
        if (a.score != b.score) return a.score > b.score;
        if (a.start != b.start) return a.start < b.start;
        return i < j;
    });
    GreedySpans<size_t> kept;
    for (size_t i : order) kept.offer(spans[i].start, spans[i].end, i);
    std::vector<ScoredSpan> result;
    result.reserve(kept.size());
    kept.forEachByStart([&](std::int64_t, std::int64_t, size_t i) { result.push_back(std::move(spans[i])); });
    return result;
}

}  // namespace inkshade
