#include "core/entity_overlap.h"

#include "core/greedy_spans.h"

#include <algorithm>
#include <cstdint>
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
    std::vector<const Key*> group;
    GreedySpans<std::uint32_t> kept;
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
        for (const Key* k : group) kept.offer(k->start, k->end, k->index);
        kept.forEachByStart([&](std::int64_t, std::int64_t, std::uint32_t index) {
            result.append(detections[qsizetype(index)]);
        });
        i = j;
    }
    return result;
}

}  // namespace inkshade
