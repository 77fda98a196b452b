#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace inkshade {

// The one greedy choice among ranked spans: spans are offered in rank order, and one is kept when
// it overlaps none kept before it. Spans are half-open [start, end); two overlap when each starts
// before the other ends, so spans that only touch are both kept (and an empty span overlaps the
// spans that hold its position strictly inside). Overlap resolution, the masker and the
// named-entity detector's merge of windows all choose this way.
template <typename T>
class GreedySpans {
public:
    // Keeps `item` over [start, end) when that overlaps no span kept so far; whether it did.
    bool offer(std::int64_t start, std::int64_t end, T item) {
        const std::size_t rank = size();
        if (large_.empty() && small_.size() < kSmall) {
            for (const Kept& k : small_) {
                if (k.start < end && start < k.end) return false;
            }
            small_.push_back(Kept{start, end, rank, std::move(item)});
            return true;
        }
        if (large_.empty()) {
            for (Kept& k : small_) large_.emplace(std::pair(k.start, k.end), std::move(k));
            small_.clear();
        }
        // Kept spans do not overlap: ordered by (start, end), the last one that starts before
        // `end` reaches furthest of all that do, so only it needs testing.
        const auto after = large_.lower_bound({end, std::numeric_limits<std::int64_t>::min()});
        if (after != large_.begin() && std::prev(after)->first.second > start) return false;
        large_.emplace_hint(after, std::pair(start, end), Kept{start, end, rank, std::move(item)});
        return true;
    }

    // Calls f(start, end, item) for every kept span, ordered by start; spans with the same start
    // (possible only next to empty ones) come in the order they were offered.
    template <typename F>
    void forEachByStart(F&& f) const {
        std::vector<const Kept*> order;
        order.reserve(size());
        for (const Kept& k : small_) order.push_back(&k);
        for (const auto& [key, k] : large_) order.push_back(&k);
        if (large_.empty()) {
            std::stable_sort(order.begin(), order.end(), [](const Kept* a, const Kept* b) { return a->start < b->start; });
        } else {
            // Already by start; equal starts are put back in the order they were kept.
            for (auto run = order.begin(); run != order.end();) {
                auto next = std::find_if(run, order.end(), [&](const Kept* k) { return k->start != (*run)->start; });
                if (next - run > 1) std::sort(run, next, [](const Kept* a, const Kept* b) { return a->rank < b->rank; });
                run = next;
            }
        }
        for (const Kept* k : order) f(k->start, k->end, k->item);
    }

    std::size_t size() const { return small_.size() + large_.size(); }

    // Forgets every kept span (keeping the storage, for the next choice).
    void clear() {
        small_.clear();
        large_.clear();
    }

private:
    // A few kept spans are tested one by one; more move to a tree once.
    static constexpr std::size_t kSmall = 16;

    struct Kept {
        std::int64_t start;
        std::int64_t end;
        std::size_t rank;  // how many were kept before it
        T item;
    };
    std::vector<Kept> small_;
    std::multimap<std::pair<std::int64_t, std::int64_t>, Kept> large_;
};

}  // namespace inkshade
