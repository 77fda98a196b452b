/*
 * Assigns replacement tokens to entity groups and writes masked text. `TokenAssigner::assign`
 * draws tokens from `Candidates` and uses `ContainedIn` to reject any token already present in the
 * text. `SurfaceRoles::of` splits the groups' surfaces into masked and protecting lists.
 * `Masker::replaceAll` finds every surface through `SurfaceMatcher`, ranks the occurrences and
 * lets `GreedySpans` keep the ones that do not overlap, then rebuilds the text around them.
 */
#include "core/masking.h"

#include "core/greedy_spans.h"
#include "core/surface_matcher.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace inkshade {

namespace {

// By EntityKind index.
constexpr std::array<QStringView, kEntityKindCount> kBracketedLabels{
    u"人物", u"会社", u"地名", u"メール", u"電話", u"郵便番号", u"URL", u"法人番号", u"口座", u"機密",
};
constexpr std::array<QStringView, kEntityKindCount> kGenericLabels{
    u"PERSON", u"COMPANY", u"PLACE", u"EMAIL", u"PHONE", u"POSTAL", u"URL", u"CORPNUM", u"ACCOUNT", u"CUSTOM",
};
constexpr std::array<QStringView, 10> kPartyNames{
    u"甲", u"乙", u"丙", u"丁", u"戊", u"己", u"庚", u"辛", u"壬", u"癸",
};
constexpr QStringView kBlackoutToken = u"■■■";

// The candidate tokens of one call of `assign`, drawn kind by kind.
class Candidates {
public:
    explicit Candidates(TokenScheme scheme) : scheme_(scheme) {}

    // Under `legal`, persons and organizations share one series of party names; once all ten are
    // used, both fall back to the bracketed form.
    QString next(EntityKind kind) {
        const bool party = kind == EntityKind::person || kind == EntityKind::organization;
        if (scheme_ == TokenScheme::legal && party && partyCounter_ < qsizetype(kPartyNames.size())) {
            return kPartyNames[size_t(partyCounter_++)].toString();
        }
        auto& counter = counters_[size_t(indexOf(kind))];
        // Counters start on first use: organizations at 0, shown as letters, and other kinds at 1.
        // Generic draws therefore give PERSON_1, PERSON_2 and COMPANY_A, COMPANY_B.
        if (!counter) counter = kind == EntityKind::organization ? 0 : 1;
        const qint64 v = (*counter)++;
        const QString suffix = kind == EntityKind::organization ? TokenAssigner::letters(v) : QString::number(v);
        if (scheme_ == TokenScheme::generic) {
            return kGenericLabels[size_t(indexOf(kind))].toString() + QLatin1Char('_') + suffix;
        }
        return QLatin1Char('[') + kBracketedLabels[size_t(indexOf(kind))].toString() + suffix + QLatin1Char(']');
    }

private:
    TokenScheme scheme_;
    qsizetype partyCounter_ = 0;
    std::array<std::optional<qint64>, kEntityKindCount> counters_{};
};

// Whether a text contains strings, as plain substrings. The strings given to `prepare` are
// looked for all at once, one pass over the text per distinct length (a rolling hash, checked
// character by character on a hit); any other string is searched when asked. Answers are kept.
class ContainedIn {
public:
    explicit ContainedIn(QStringView text) : text_(text) {}

    void prepare(const QStringList& needles) {
        std::map<qsizetype, QList<QString>> byLength;
        for (const QString& needle : needles) {
            if (!needle.isEmpty() && !known_.contains(needle)) byLength[needle.size()].append(needle);
        }
        for (const auto& [length, list] : byLength) findAll(length, list);
    }

    bool operator()(const QString& needle) {
        auto it = known_.constFind(needle);
        // A needle that was not prepared is searched once with a plain substring search, and its
        // answer is stored.
        if (it == known_.constEnd()) it = known_.insert(needle, text_.contains(needle));
        return *it;
    }

private:
    static constexpr std::uint64_t kBase = 1000003;

    // The hash is a polynomial in kBase modulo 2^64 through unsigned wraparound, so equal hashes
    // are only a hint and every hit is compared in full.
    static std::uint64_t hashOf(QStringView s) {
        std::uint64_t h = 0;
        for (const QChar c : s) h = h * kBase + c.unicode();
        return h;
    }

    void findAll(qsizetype length, const QList<QString>& needles) {
        QHash<std::uint64_t, QList<QString>> byHash;
        std::vector<bool> filter(1 << 16);  // a quick first test on the hash's low bits
        for (const QString& needle : needles) {
            // Every needle starts as false, so one that never matches, or is longer than the text,
            // is still answered from the cache.
            known_.insert(needle, false);
            const std::uint64_t h = hashOf(needle);
            byHash[h].append(needle);
            filter[h & 0xFFFF] = true;
        }
        if (length > text_.size()) return;
        std::uint64_t top = 1;  // kBase ^ (length - 1)
        for (qsizetype i = 1; i < length; ++i) top *= kBase;
        const char16_t* t = text_.utf16();
        std::uint64_t h = hashOf(text_.first(length));
        for (qsizetype i = 0;; ++i) {
            if (filter[h & 0xFFFF]) {
                if (const auto it = byHash.constFind(h); it != byHash.constEnd()) {
                    for (const QString& needle : *it) {
                        if (text_.sliced(i, length) == needle) known_[needle] = true;
                    }
                }
            }
            if (i + length >= text_.size()) break;
            // Drops the term of t[i] and appends t[i + length], giving the hash of window i + 1.
            // For a text of size 5 and length 2, windows 0 to 3 are tested and the loop breaks at
            // i = 3.
            h = (h - t[i] * top) * kBase + t[i + length];
        }
    }

    QStringView text_;
    QHash<QString, bool> known_;
};

}  // namespace

QString TokenAssigner::letters(qint64 n) {
    QString out;
    // Each step takes the lowest digit as (m - 1) % 26. For n = 26: m = 27 gives A, then m = 1
    // gives A, then m = 0 ends the loop, so the result is AA.
    for (qint64 m = n + 1; m > 0; m = (m - 1) / 26) out.prepend(QChar(u'A' + int((m - 1) % 26)));
    return out;
}

QList<EntityGroupPtr> TokenAssigner::assign(const QList<EntityGroupPtr>& groups, const QString& text,
                                            TokenScheme scheme) {
    QList<EntityGroupPtr> out;
    out.reserve(groups.size());
    // Blackout ignores carried tokens and the text: every copy gets the same token.
    if (scheme == TokenScheme::blackout) {
        for (const auto& g : groups) {
            auto copy = g->copy();
            copy->token = kBlackoutToken.toString();
            out.append(std::move(copy));
        }
        return out;
    }

    // Every carried token is reserved, so a fresh draw never takes a token that another input
    // group carries, even one that group later keeps.
    QSet<QString> used;
    for (const auto& g : groups) {
        if (!g->token.isEmpty()) used.insert(g->token);
    }
    QSet<QString> kept;
    Candidates candidates(scheme);

    // Looks in the text, in one go, for the carried tokens and for as many candidates of each
    // kind as there are groups of it, with some to spare; rarer ones are looked for when drawn.
    ContainedIn inText(text);
    QStringList likely = used.values();
    std::array<qsizetype, kEntityKindCount> perKind{};
    for (const auto& g : groups) ++perKind[size_t(indexOf(g->kind()))];
    for (int k = 0; k < kEntityKindCount; ++k) {
        // A copy, so the lookahead draws the same sequence the real draws will make without
        // advancing their counters.
        Candidates ahead = candidates;
        for (qsizetype i = 0; perKind[size_t(k)] > 0 && i < perKind[size_t(k)] + 16; ++i) {
            likely.append(ahead.next(static_cast<EntityKind>(k)));
        }
    }
    inText.prepare(likely);

    for (const auto& g : groups) {
        auto copy = g->copy();
        // A token carried by two groups is kept by the first; the second draws a fresh one.
        if (!copy->token.isEmpty() && !kept.contains(copy->token) && !inText(copy->token)) {
            kept.insert(copy->token);
        } else {
            QString token;
            do {
                token = candidates.next(copy->kind());
            } while (used.contains(token) || inText(token));
            used.insert(token);
            copy->token = token;
        }
        out.append(std::move(copy));
    }
    return out;
}

SurfaceRoles SurfaceRoles::of(const QList<EntityGroupPtr>& groups) {
    SurfaceRoles roles;
    for (const auto& g : groups) {
        if (g->decision == MaskDecision::mask) {
            for (const QString& s : g->surfaces) roles.masked.append({s, g->token});
        }
    }
    // The second pass keeps the protecting list in group order, separate from the masked one.
    for (const auto& g : groups) {
        if (g->decision != MaskDecision::mask) roles.protecting.append(g->surfaces.items());
    }
    return roles;
}

QString Masker::mask(const QString& text, const QList<EntityGroupPtr>& groups) {
    const SurfaceRoles roles = SurfaceRoles::of(groups);
    return replaceAll(text, roles.protecting, roles.masked);
}

QString Masker::replaceAll(const QString& text, const QStringList& protectedSurfaces,
                           const QList<Replacement>& replacements) {
    struct Candidate {
        Span range;
        const QString* repl;  // null: a protected occurrence
    };
    // Every distinct surface of both lists is searched once, all of them in one pass.
    QStringList distinct;
    QHash<QString, qsizetype> slotOf;
    const auto note = [&](const QString& surface) {
        if (!surface.isEmpty() && !slotOf.contains(surface)) {
            slotOf.insert(surface, distinct.size());
            distinct.append(surface);
        }
    };
    for (const auto& r : replacements) note(r.needle);
    for (const QString& surface : protectedSurfaces) note(surface);
    // `found[i]` lists the occurrences of `distinct[i]`.
    const QList<QList<Span>> found = SurfaceMatcher::rangesOfEach(distinct, text);

    std::vector<Candidate> candidates;
    for (const auto& r : replacements) {
        // An empty needle has no slot, and `slotOf.value` would then give slot 0 and another
        // surface's occurrences, so empty needles are skipped.
        if (r.needle.isEmpty()) continue;
        for (const Span& s : found[slotOf.value(r.needle)]) candidates.push_back({s, &r.repl});
    }
    for (const QString& surface : protectedSurfaces) {
        if (surface.isEmpty()) continue;
        for (const Span& s : found[slotOf.value(surface)]) candidates.push_back({s, nullptr});
    }
    if (candidates.empty()) return text;

    // Suppose needle "Acme Corp" is replaced and "Acme" is protected, both at the same start. The
    // nine-character occurrence ranks first and is replaced whole, and the overlapping protection
    // is dropped. At equal length and start a replacement beats a protection, so a surface listed
    // both ways is masked.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        const auto aLength = a.range.end - a.range.start, bLength = b.range.end - b.range.start;
        if (aLength != bLength) return aLength > bLength;
        if (a.range.start != b.range.start) return a.range.start < b.range.start;
        if ((a.repl != nullptr) != (b.repl != nullptr)) return a.repl != nullptr;
        // Ties keep their insertion order because the sort is stable.
        return a.repl && *a.repl < *b.repl;
    });

    GreedySpans<const Candidate*> taken;
    for (const Candidate& c : candidates) taken.offer(c.range.start, c.range.end, &c);

    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    // Taken spans do not overlap and arrive by start, so `at` only moves forward; the text between
    // them is copied unchanged.
    taken.forEachByStart([&](std::int64_t start, std::int64_t end, const Candidate* c) {
        out += QStringView(text).sliced(at, qsizetype(start) - at);
        if (c->repl) {
            out += *c->repl;
        } else {
            out += QStringView(text).sliced(qsizetype(start), qsizetype(end - start));
        }
        at = qsizetype(end);
    });
    out += QStringView(text).sliced(at);
    return out;
}

}  // namespace inkshade
