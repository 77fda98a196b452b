#pragma once

#include "core/model.h"
#include "core/regex.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace inkshade {

// The whitespace set used throughout: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF. Trimming removes it from
// both ends, and the surface matcher lets any run of it stand between a surface's characters.
constexpr bool isWhitespace(char32_t c) {
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// `text` without whitespace-set characters at either end.
QStringView trimWhitespace(QStringView text);
// Whether nothing remains of `text` after trimming.
inline bool isBlank(QStringView text) { return trimWhitespace(text).isEmpty(); }

// Finds a surface in a text with any run of whitespace allowed between its characters. Text is
// not normalized here: width variants do not match each other.
class SurfaceMatcher {
public:
    // The pattern that finds `surface`: its non-whitespace characters as literals, joined by
    // runs of whitespace. None when the surface holds nothing but whitespace.
    static std::optional<Regex> regexFor(QStringView surface);
    // The pattern's source text, as regexFor compiles it.
    static std::optional<QString> patternFor(QStringView surface);

    // Every occurrence, left to right, never overlapping; empty without a pattern.
    static QList<Span> ranges(QStringView surface, QStringView text);
    static bool contains(QStringView surface, QStringView text);
    // Whether `contains` holds for any of the surfaces, tried in the set's order.
    static bool containsAny(const SurfaceSet& surfaces, QStringView text);

    // `ranges` of each surface, in the surfaces' order, found in one pass over the text: a trie
    // of all surfaces is walked from every position instead of scanning the text once per
    // surface. The results equal those of `ranges`, one call per surface.
    static QList<QList<Span>> rangesOfEach(const QStringList& surfaces, QStringView text);
};

}  // namespace inkshade
