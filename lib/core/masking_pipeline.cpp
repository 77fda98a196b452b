#include "core/masking_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace inkshade {

namespace {

// The fields the ranking reads, side by side; the surface is read only for full ties.
struct Key {
    std::int64_t start;
    std::int64_t end;
    double confidence;
    int source;
    std::uint32_t index;
};

bool overlap(const Key& a, const Key& b) { return a.start < b.end && b.start < a.end; }

// The greedy choice within one group of detections, given in rank order: a detection is kept
// when it overlaps none kept before it. Appends the kept ones to `kept`, in rank order.
void keepGreedily(const std::vector<const Key*>& ranked, std::vector<const Key*>& kept) {
    const size_t first = kept.size();
    if (ranked.size() <= 16) {
        for (const Key* d : ranked) {
            if (std::none_of(kept.begin() + std::ptrdiff_t(first), kept.end(),
                             [&](const Key* k) { return overlap(*d, *k); })) {
                kept.push_back(d);
            }
        }
        return;
    }
    // Kept spans ordered by (start, end): they do not overlap, so their ends never decrease in
    // that order, and of those that start before a span's end only the last can overlap it.
    std::multimap<std::pair<std::int64_t, std::int64_t>, const Key*> index;
    for (const Key* d : ranked) {
        const auto after = index.lower_bound({d->end, std::numeric_limits<std::int64_t>::min()});
        if (after != index.begin() && std::prev(after)->first.second > d->start) continue;
        index.emplace(std::pair(d->start, d->end), d);
        kept.push_back(d);
    }
}

}  // namespace

QList<DetectedEntity> EntityOverlap::resolve(const QList<DetectedEntity>& detections) {
    const size_t n = size_t(detections.size());
    std::vector<Key> keys(n);
    for (size_t i = 0; i < n; ++i) {
        const DetectedEntity& d = detections[qsizetype(i)];
        keys[i] = {d.span().start, d.span().end, d.confidence(), indexOf(d.source()), std::uint32_t(i)};
    }
    constexpr int manual = indexOf(DetectorSource::manual);
    const auto ranksBefore = [&](const Key& a, const Key& b) {
        if ((a.source == manual) != (b.source == manual)) return a.source == manual;
        const auto aLength = a.end - a.start, bLength = b.end - b.start;
        if (aLength != bLength) return aLength > bLength;
        if (a.source != b.source) return a.source < b.source;
        if (a.confidence != b.confidence) return a.confidence > b.confidence;
        if (a.start != b.start) return a.start < b.start;
        return detections[qsizetype(a.index)].surface() < detections[qsizetype(b.index)].surface();
    };

    // Detections only compete with those they overlap, directly or through others: sorted by
    // start, such a group is a run in which every span starts before the furthest end so far.
    // Each group is settled on its own, in rank order; most are a single detection. Ties sort
    // the longer span first and then by rank (input order last, as the stable sorts keep it),
    // so equal starts leave every group in rank order, as the final order by start wants.
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end > b.end;
        return ranksBefore(a, b);
    });
    QList<DetectedEntity> result;
    result.reserve(qsizetype(n));
    std::vector<const Key*> group, kept;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        for (std::int64_t reach = keys[i].end; j < n && keys[j].start < reach; ++j) reach = std::max(reach, keys[j].end);
        if (j == i + 1) {
            result.append(detections[qsizetype(keys[i].index)]);
            i = j;
            continue;
        }
        group.clear();
        for (size_t k = i; k < j; ++k) group.push_back(&keys[k]);
        std::stable_sort(group.begin(), group.end(), [&](const Key* a, const Key* b) { return ranksBefore(*a, *b); });
        kept.clear();
        keepGreedily(group, kept);
        std::stable_sort(kept.begin(), kept.end(), [](const Key* a, const Key* b) { return a->start < b->start; });
        for (const Key* k : kept) result.append(detections[qsizetype(k->index)]);
        i = j;
    }
    return result;
}

QCoro::Task<std::unique_ptr<MaskingPipeline>> MaskingPipeline::fromAssets(AssetLoader assets, InferenceBridge& bridge) {
    std::unique_ptr<NERDetector> ner = co_await NERDetector::fromAssets(std::move(assets), bridge);
    co_return std::unique_ptr<MaskingPipeline>(new MaskingPipeline(std::move(ner)));
}

QCoro::Task<QList<DetectedEntity>> MaskingPipeline::detect(QString text, bool ocr, QList<Span> ocrSpans,
                                                            Progress progress) {
    QList<DetectedEntity> found = co_await ruleDetector_.detect(text, ocr, std::move(ocrSpans));
    const QList<DetectedEntity> named = co_await nerDetector_->detect(text, std::move(progress));
    found.append(named);
    co_return EntityOverlap::resolve(found);
}

QCoro::Task<void> MaskingPipeline::dispose() {
    co_await nerDetector_->dispose();
}

}  // namespace inkshade
