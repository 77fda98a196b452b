#include "core/masking_pipeline.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <vector>

namespace inkshade {

namespace {

// A set of positions 0..n-1 that only grows, answering "the largest member below p" quickly:
// one bit per position, and one summary bit per word of positions.
class GrowingSet {
public:
    explicit GrowingSet(size_t n) : words_((n + 63) / 64), summary_((words_.size() + 63) / 64) {}

    bool contains(size_t p) const { return words_[p / 64] >> (p % 64) & 1; }

    void insert(size_t p) {
        words_[p / 64] |= std::uint64_t(1) << (p % 64);
        summary_[p / 4096] |= std::uint64_t(1) << ((p / 64) % 64);
    }

    // The largest member below p, or -1.
    std::int64_t largestBelow(size_t p) const {
        if (p == 0) return -1;
        --p;  // now: the largest member at or below p
        size_t w = p / 64;
        if (const std::uint64_t bits = words_[w] & maskUpTo(p % 64)) return std::int64_t(w * 64 + top(bits));
        if (w == 0) return -1;
        --w;  // the last word that may hold a member
        size_t s = w / 64;
        std::uint64_t summary = summary_[s] & maskUpTo(w % 64);
        while (summary == 0) {
            if (s == 0) return -1;
            summary = summary_[--s];
        }
        w = s * 64 + top(summary);
        return std::int64_t(w * 64 + top(words_[w]));
    }

private:
    static std::uint64_t maskUpTo(size_t bit) { return bit == 63 ? ~std::uint64_t(0) : (std::uint64_t(2) << bit) - 1; }
    static size_t top(std::uint64_t bits) { return size_t(63 - std::countl_zero(bits)); }

    std::vector<std::uint64_t> words_;
    std::vector<std::uint64_t> summary_;
};

}  // namespace

QList<DetectedEntity> EntityOverlap::resolve(const QList<DetectedEntity>& detections) {
    const size_t n = size_t(detections.size());
    // The fields the ranking reads, side by side; the surface is read only for full ties.
    struct Key {
        std::int64_t start;
        std::int64_t end;
        double confidence;
        int source;
        std::uint32_t index;
    };
    std::vector<Key> ranked(n);
    for (size_t i = 0; i < n; ++i) {
        const DetectedEntity& d = detections[qsizetype(i)];
        ranked[i] = {d.span().start, d.span().end, d.confidence(), indexOf(d.source()), std::uint32_t(i)};
    }
    constexpr int manual = indexOf(DetectorSource::manual);
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Key& a, const Key& b) {
        if ((a.source == manual) != (b.source == manual)) return a.source == manual;
        const auto aLength = a.end - a.start, bLength = b.end - b.start;
        if (aLength != bLength) return aLength > bLength;
        if (a.source != b.source) return a.source < b.source;
        if (a.confidence != b.confidence) return a.confidence > b.confidence;
        if (a.start != b.start) return a.start < b.start;
        return detections[qsizetype(a.index)].surface() < detections[qsizetype(b.index)].surface();
    });

    // Every detection's place in the order by (start, end). Kept spans do not overlap, so their
    // ends never decrease in that order, and of the kept spans that start before a span's end
    // only the last one can overlap the span.
    struct Place {
        std::int64_t start;
        std::int64_t end;
        std::uint32_t rank;
    };
    std::vector<Place> byStart(n);
    for (size_t r = 0; r < n; ++r) byStart[r] = {ranked[r].start, ranked[r].end, std::uint32_t(r)};
    std::sort(byStart.begin(), byStart.end(), [](const Place& a, const Place& b) {
        return a.start != b.start ? a.start < b.start : a.end != b.end ? a.end < b.end : a.rank < b.rank;
    });
    std::vector<std::uint32_t> placeOfRank(n);
    for (size_t k = 0; k < n; ++k) placeOfRank[byStart[k].rank] = std::uint32_t(k);

    GrowingSet kept(n);
    for (size_t r = 0; r < n; ++r) {
        const Key& d = ranked[r];
        const auto after = std::partition_point(byStart.begin(), byStart.end(),
                                                [&](const Place& p) { return p.start < d.end; });
        const std::int64_t last = kept.largestBelow(size_t(after - byStart.begin()));
        if (last >= 0 && byStart[size_t(last)].end > d.start) continue;
        kept.insert(placeOfRank[r]);
    }

    // Kept detections by start; equal starts (possible only beside empty spans) in rank order.
    std::vector<const Place*> out;
    for (size_t k = 0; k < n; ++k) {
        if (kept.contains(k)) out.push_back(&byStart[k]);
    }
    for (auto run = out.begin(); run != out.end();) {
        const auto end = std::find_if(run, out.end(), [&](const Place* p) { return p->start != (*run)->start; });
        std::sort(run, end, [](const Place* a, const Place* b) { return a->rank < b->rank; });
        run = end;
    }
    QList<DetectedEntity> result;
    result.reserve(qsizetype(out.size()));
    for (const Place* p : out) result.append(detections[qsizetype(ranked[p->rank].index)]);
    return result;
}

}  // namespace inkshade
