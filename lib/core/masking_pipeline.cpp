#include "core/masking_pipeline.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace inkshade {

namespace {

std::int64_t lengthOf(const Span& s) { return s.end - s.start; }

// Whether `a` ranks before `b`.
bool ranksBefore(const DetectedEntity& a, const DetectedEntity& b) {
    const bool aManual = a.source() == DetectorSource::manual;
    const bool bManual = b.source() == DetectorSource::manual;
    if (aManual != bManual) return aManual;
    const auto aLength = lengthOf(a.span()), bLength = lengthOf(b.span());
    if (aLength != bLength) return aLength > bLength;
    if (a.source() == b.source()) {
        if (a.confidence() != b.confidence()) return a.confidence() > b.confidence();
        if (a.span().start != b.span().start) return a.span().start < b.span().start;
        return a.surface() < b.surface();
    }
    return indexOf(a.source()) < indexOf(b.source());
}

}  // namespace

QList<DetectedEntity> EntityOverlap::resolve(const QList<DetectedEntity>& detections) {
    std::vector<const DetectedEntity*> ranked;
    ranked.reserve(detections.size());
    for (const auto& d : detections) ranked.push_back(&d);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const DetectedEntity* a, const DetectedEntity* b) { return ranksBefore(*a, *b); });

    // Kept spans ordered by (start, end). Kept spans do not overlap, so their ends never decrease
    // in that order and only the last one that starts before a span's end can overlap the span.
    std::multimap<std::pair<std::int64_t, std::int64_t>, const DetectedEntity*> index;
    std::vector<const DetectedEntity*> kept;
    for (const DetectedEntity* d : ranked) {
        const Span s = d->span();
        auto after = index.lower_bound({s.end, std::numeric_limits<std::int64_t>::min()});
        if (after != index.begin() && std::prev(after)->first.second > s.start) continue;
        index.emplace(std::pair(s.start, s.end), d);
        kept.push_back(d);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const DetectedEntity* a, const DetectedEntity* b) {
        return a->span().start < b->span().start;
    });
    QList<DetectedEntity> out;
    out.reserve(static_cast<qsizetype>(kept.size()));
    for (const DetectedEntity* d : kept) out.append(*d);
    return out;
}

}  // namespace inkshade
