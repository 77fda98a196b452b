/*
 * Tests EntityOverlap::resolve, which keeps a set of non-overlapping detections chosen greedily by
 * rank and returns it ordered by start. A manual detection outranks every other. After that a
 * longer span wins. Detections from one source are then ordered by higher confidence, earlier
 * start and smaller surface, while different sources are ordered by the source alone. The tests
 * are a table of hand-picked cases, a full-tie case, a coverage check on a large input, and a
 * comparison against a plain quadratic reference on random inputs.
 */
#include "core/entity_overlap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace inkshade;

namespace {

// Surface defaults to "x" and kind to person, so most cases differ only in span, source and
// confidence. The DetectedEntity constructor takes surface, span, kind, confidence and source in
// that order.
DetectedEntity det(std::int64_t start, std::int64_t end, DetectorSource source, double confidence,
                   const char16_t* surface = u"x", EntityKind kind = EntityKind::person) {
    return DetectedEntity(QString::fromUtf16(surface), Span{start, end}, kind, confidence, source);
}

// "start..end/source/confidence/surface" of each detection, to compare whole results.
QStringList describe(const QList<DetectedEntity>& list) {
    QStringList out;
    for (const auto& d : list) {
        out << toString(d.span()) + QLatin1Char('/') + valueName(d.source()) + QLatin1Char('/') +
                   QString::number(d.confidence()) + QLatin1Char('/') + d.surface();
    }
    return out;
}

}  // namespace

TEST(EntityOverlap, KeepsTheBestRankedDetectionOfEachOverlap) {
    using S = DetectorSource;
    struct Row {
        const char* what;
        QList<DetectedEntity> input;
        QStringList kept;
    };
    // Spans are half-open, so 0..3 and 3..6 share no unit. In the first greedy row, 2..8 is
    // longest and is kept first, which drops 0..3 and 7..10. Then 0..2 only touches 2..8 and is
    // kept, and 9..11 overlaps just the dropped 7..10, so it is kept too.
    const std::vector<Row> rows{
        {"empty", {}, {}},
        {"disjoint ones come back ordered by start",
         {det(10, 12, S::ner, 0.5), det(0, 3, S::rule, 0.9), det(5, 6, S::ner, 0.1)},
         {"0..3/rule/0.9/x", "5..6/ner/0.1/x", "10..12/ner/0.5/x"}},
        {"touching spans do not overlap",
         {det(0, 3, S::ner, 0.5), det(3, 6, S::ner, 0.5)},
         {"0..3/ner/0.5/x", "3..6/ner/0.5/x"}},
        {"a longer model span removes a shorter pattern hit whatever the confidences",
         {det(2, 14, S::rule, 0.9), det(0, 15, S::ner, 0.1)},
         {"0..15/ner/0.1/x"}},
        {"same length, different sources: rule beats ner however confident the model is",
         {det(0, 4, S::ner, 0.99), det(0, 4, S::rule, 0.4)},
         {"0..4/rule/0.4/x"}},
        {"overlapping spans of equal length: the source decides, not the start",
         {det(0, 4, S::ner, 0.99), det(2, 6, S::rule, 0.4)},
         {"2..6/rule/0.4/x"}},
        {"manual first, even when shorter",
         {det(0, 10, S::rule, 1.0), det(4, 5, S::manual, 0.1)},
         {"4..5/manual/0.1/x"}},
        {"one source, equal length: the higher confidence",
         {det(0, 4, S::rule, 0.4), det(2, 6, S::rule, 0.9)},
         {"2..6/rule/0.9/x"}},
        {"one source, equal length and confidence: the earlier start",
         {det(2, 6, S::rule, 0.9), det(0, 4, S::rule, 0.9)},
         {"0..4/rule/0.9/x"}},
        {"same span, source and confidence: the smaller surface in code-unit order",
         {det(0, 2, S::ner, 0.5, u"b"), det(0, 2, S::ner, 0.5, u"B"), det(0, 2, S::ner, 0.5, u"\uFF21")},
         {"0..2/ner/0.5/B"}},
        {"greedy: a dropped detection removes nothing",
         {det(0, 3, S::rule, 0.9), det(2, 8, S::ner, 0.5), det(7, 10, S::rule, 0.9), det(0, 2, S::rule, 0.4),
          det(9, 11, S::ner, 0.1)},
         {"0..2/rule/0.4/x", "2..8/ner/0.5/x", "9..11/ner/0.1/x"}},
        {"greedy the other way",
         {det(0, 3, S::rule, 0.9), det(1, 8, S::ner, 0.1), det(4, 7, S::rule, 0.9), det(8, 9, S::rule, 0.9)},
         {"1..8/ner/0.1/x", "8..9/rule/0.9/x"}},
    };
    // The row's description is printed with any mismatch, so a failure names its case.
    for (const auto& r : rows) {
        EXPECT_EQ(describe(EntityOverlap::resolve(r.input)), r.kept) << r.what;
    }
}

// The two inputs differ only in kind, which takes no part in ranking. The expected result is the
// first in input order, and the const input list must be unchanged afterwards.
TEST(EntityOverlap, FullTiesKeepTheEarlierInputAndLeaveTheInputAlone) {
    const QList<DetectedEntity> input{
        det(0, 2, DetectorSource::ner, 0.5, u"山田", EntityKind::organization),
        det(0, 2, DetectorSource::ner, 0.5, u"山田", EntityKind::person),
    };
    const auto out = EntityOverlap::resolve(input);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].kind(), EntityKind::organization);
    EXPECT_EQ(input.size(), 2);
    EXPECT_EQ(input[1].kind(), EntityKind::person);
}

TEST(EntityOverlap, ManyDetectionsResolveToADisjointSortedCover) {
    // Every window of 1..7 units over 2000 positions: the result must be disjoint, sorted, and
    // every dropped detection must overlap a kept one.
    QList<DetectedEntity> input;
    for (int i = 0; i < 2000; ++i) {
        // Span lengths run from 1 to 7 via (i * 7919) % 7 + 1. Every third detection is rule and
        // the rest are ner, with confidences in tenths from 0 to 0.9.
        input.append(det(i, i + 1 + (i * 7919) % 7, i % 3 ? DetectorSource::ner : DetectorSource::rule,
                         double((i * 31) % 10) / 10));
    }
    const auto out = EntityOverlap::resolve(input);
    // Each kept span must end at or before the next one starts, which checks both disjointness and
    // start order.
    for (qsizetype i = 1; i < out.size(); ++i) EXPECT_LE(out[i - 1].span().end, out[i].span().start);
    for (const auto& d : input) {
        bool covered = false;
        // This is the half-open overlap test. Every input, kept ones included, must meet at least
        // one kept span.
        for (const auto& k : out) covered |= d.span().start < k.span().end && k.span().start < d.span().end;
        ASSERT_TRUE(covered) << qPrintable(toString(d.span()));
    }
}

namespace {

// The greedy choice written plainly: rank, then keep what overlaps nothing kept, then order by
// start. Quadratic, for comparing on small random inputs.
QList<DetectedEntity> plainResolve(const QList<DetectedEntity>& input) {
    std::vector<qsizetype> order(size_t(input.size()));
    for (qsizetype i = 0; i < input.size(); ++i) order[size_t(i)] = i;
    // The sort is stable, so detections the comparator treats as equal keep their input order.
    // This is what makes full ties keep the earlier input.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const auto& a = input[x];
        const auto& b = input[y];
        const bool am = a.source() == DetectorSource::manual, bm = b.source() == DetectorSource::manual;
        // Manual wins before length is looked at, so a short manual hit beats a longer pattern or
        // model span.
        if (am != bm) return am;
        const auto al = a.span().end - a.span().start, bl = b.span().end - b.span().start;
        if (al != bl) return al > bl;
        // Confidence, start and surface break ties only within one source. Across sources, indexOf
        // of the source decides, even when the model is far more confident.
        if (a.source() == b.source()) {
            if (a.confidence() != b.confidence()) return a.confidence() > b.confidence();
            if (a.span().start != b.span().start) return a.span().start < b.span().start;
            return a.surface() < b.surface();
        }
        return indexOf(a.source()) < indexOf(b.source());
    });
    std::vector<qsizetype> kept;
    for (const qsizetype i : order) {
        const Span s = input[i].span();
        // Overlap is checked only against spans already kept, so a dropped detection never blocks
        // a later one.
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](qsizetype k) {
            return s.start < input[k].span().end && input[k].span().start < s.end;
        });
        if (!overlaps) kept.push_back(i);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [&](qsizetype x, qsizetype y) { return input[x].span().start < input[y].span().start; });
    QList<DetectedEntity> out;
    for (const qsizetype i : kept) out.append(input[i]);
    return out;
}

}  // namespace

// Uses a fixed-seed linear congruential generator taking bits above the lowest eight. Lengths from
// next(6) include 0, so empty spans occur. Confidences are 0, 0.5 or 1, which produces many ties.
TEST(EntityOverlap, AgreesWithThePlainGreedyChoiceOnRandomInput) {
    // Dense, tied and empty spans from all three sources; the index in the surface tells
    // detections apart.
    std::uint32_t state = 7;
    const auto next = [&](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return std::int64_t((state >> 8) % n);
    };
    const DetectorSource sources[] = {DetectorSource::manual, DetectorSource::rule, DetectorSource::ner};
    for (int round = 0; round < 400; ++round) {
        QList<DetectedEntity> input;
        const int count = int(next(40));
        for (int i = 0; i < count; ++i) {
            // Odd rounds crowd up to 39 spans into 30 positions, making one big overlapping group.
            // Even rounds spread them over 150 positions.
            const std::int64_t start = next(round % 2 ? 30 : 150);  // one large group, or many small ones
            const std::int64_t length = next(6);
            // The letter a to c plus the index i makes every surface distinct, so the surface
            // tie-break always decides.
            input.append(DetectedEntity(QString(QChar(u'a' + int(next(3)))) + QString::number(i), Span{start, start + length},
                                        EntityKind::person, double(next(3)) / 2, sources[next(3)]));
        }
        ASSERT_EQ(describe(EntityOverlap::resolve(input)), describe(plainResolve(input))) << "round " << round;
    }
}
