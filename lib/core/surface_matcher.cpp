#include "core/surface_matcher.h"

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

}  // namespace inkshade
