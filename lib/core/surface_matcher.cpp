#include "core/surface_matcher.h"


#include <algorithm>
#include <cstdint>
#include <vector>

namespace inkshade {

namespace {

// A run of zero or more whitespace-set characters.
constexpr QStringView kSeparator =
    u"[\\t-\\r \\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF]*";

}  // namespace

QStringView trimWhitespace(QStringView text) {
    // Every whitespace-set character is a single UTF-16 unit, so trimming works on units.
    qsizetype begin = 0, end = text.size();
    while (begin < end && isWhitespace(text[begin].unicode())) ++begin;
    while (end > begin && isWhitespace(text[end - 1].unicode())) --end;
    return text.sliced(begin, end - begin);
}

std::optional<QString> SurfaceMatcher::patternFor(QStringView surface) {
    QString pattern;
    const qsizetype n = surface.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = surface[i];
        if (isWhitespace(c.unicode())) continue;
        if (!pattern.isEmpty()) pattern += kSeparator;
        // A surrogate pair is one character: its two units stand together, with no separator.
        if (c.isHighSurrogate() && i + 1 < n && surface[i + 1].isLowSurrogate()) {
            pattern += c;
            pattern += surface[++i];
        } else {
            pattern += Regex::escape(surface.sliced(i, 1));
        }
    }
    if (pattern.isEmpty()) return std::nullopt;
    return pattern;
}

std::optional<Regex> SurfaceMatcher::regexFor(QStringView surface) {
    auto pattern = patternFor(surface);
    if (!pattern) return std::nullopt;
    return std::optional<Regex>(std::in_place, *pattern);
}

QList<Span> SurfaceMatcher::ranges(QStringView surface, QStringView text) {
    const auto regex = regexFor(surface);
    return regex ? regex->findAll(text) : QList<Span>();
}

bool SurfaceMatcher::contains(QStringView surface, QStringView text) {
    const auto regex = regexFor(surface);
    return regex && regex->matchesIn(text);
}

bool SurfaceMatcher::containsAny(const SurfaceSet& surfaces, QStringView text) {
    for (const QString& s : surfaces) {
        if (contains(s, text)) return true;
    }
    return false;
}

namespace {

// All surfaces merged into one trie of their non-whitespace units. Each edge knows whether its
// unit is the second half of a surrogate pair of the surface (then it must follow at once) or
// begins a new character (then a run of whitespace may stand before it in the text).
class SurfaceTrie {
public:
    SurfaceTrie() : roots_(0x10000, -1) {}

    // Adds a surface; returns its pattern number, or -1 when it is blank. Surfaces that differ
    // only in whitespace share one pattern, and so one list of ranges.
    int add(QStringView surface) {
        int node = -1;
        const qsizetype n = surface.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = surface[i].unicode();
            if (isWhitespace(u)) continue;
            node = node < 0 ? rootFor(u) : childFor(node, key(u, false));
            if (QChar::isHighSurrogate(u) && i + 1 < n && surface[i + 1].isLowSurrogate()) {
                node = childFor(node, key(surface[++i].unicode(), true));
            }
        }
        if (node < 0) return -1;
        if (nodes_[size_t(node)].pattern < 0) nodes_[size_t(node)].pattern = patterns_++;
        return nodes_[size_t(node)].pattern;
    }

    int patternCount() const { return patterns_; }
    bool isStart(char16_t u) const { return roots_[u] >= 0; }

    // Calls found(pattern, start, end) for every pattern that matches at `start`.
    template <typename F>
    void matchAt(const char16_t* text, qsizetype n, qsizetype start, std::vector<std::pair<int, qsizetype>>& stack,
                 F&& found) const {
        stack.clear();
        stack.emplace_back(roots_[text[start]], start + 1);
        while (!stack.empty()) {
            const auto [node, pos] = stack.back();
            stack.pop_back();
            const Node& at = nodes_[size_t(node)];
            if (at.pattern >= 0) found(at.pattern, start, pos);
            if (at.children.empty()) continue;
            if (pos < n && QChar::isLowSurrogate(text[pos])) {
                const int joined = child(at, key(text[pos], true));
                if (joined >= 0) stack.emplace_back(joined, pos + 1);
            }
            qsizetype q = pos;
            while (q < n && isWhitespace(text[q])) ++q;
            if (q < n) {
                const int next = child(at, key(text[q], false));
                if (next >= 0) stack.emplace_back(next, q + 1);
            }
        }
    }

private:
    struct Node {
        int pattern = -1;
        std::vector<std::pair<std::uint32_t, int>> children;  // by key, sorted
    };

    static std::uint32_t key(char16_t unit, bool secondHalf) { return unit | (secondHalf ? 0x10000u : 0u); }

    int rootFor(char16_t u) {
        if (roots_[u] < 0) {
            roots_[u] = int(nodes_.size());
            nodes_.emplace_back();
        }
        return roots_[u];
    }

    static auto find(const std::vector<std::pair<std::uint32_t, int>>& children, std::uint32_t k) {
        return std::lower_bound(children.begin(), children.end(), k,
                                [](const std::pair<std::uint32_t, int>& c, std::uint32_t v) { return c.first < v; });
    }

    int childFor(int node, std::uint32_t k) {
        auto& children = nodes_[size_t(node)].children;
        const auto it = find(children, k);
        if (it != children.end() && it->first == k) return it->second;
        const int made = int(nodes_.size());
        children.insert(it, {k, made});
        nodes_.emplace_back();
        return made;
    }

    static int child(const Node& at, std::uint32_t k) {
        const auto it = find(at.children, k);
        return it != at.children.end() && it->first == k ? it->second : -1;
    }

    std::vector<int> roots_;
    std::vector<Node> nodes_;
    int patterns_ = 0;
};

}  // namespace

QList<QList<Span>> SurfaceMatcher::rangesOfEach(const QStringList& surfaces, QStringView text) {
    SurfaceTrie trie;
    std::vector<int> patternOf;
    patternOf.reserve(size_t(surfaces.size()));
    for (const QString& s : surfaces) patternOf.push_back(trie.add(s));

    // Each pattern's next search starts where its previous match ended, as in `ranges`.
    std::vector<QList<Span>> found(size_t(trie.patternCount()));
    std::vector<qsizetype> nextStart(size_t(trie.patternCount()), 0);
    std::vector<std::pair<int, qsizetype>> stack;
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype p = 0; p < n; ++p) {
        if (!trie.isStart(units[p])) continue;
        trie.matchAt(units, n, p, stack, [&](int pattern, qsizetype start, qsizetype end) {
            if (start < nextStart[size_t(pattern)]) return;
            found[size_t(pattern)].append(Span{start, end});
            nextStart[size_t(pattern)] = end;
        });
    }

    QList<QList<Span>> out;
    out.reserve(surfaces.size());
    for (const int pattern : patternOf) out.append(pattern < 0 ? QList<Span>() : found[size_t(pattern)]);
    return out;
}

}  // namespace inkshade
