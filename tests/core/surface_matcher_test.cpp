#include "core/surface_matcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace inkshade;

namespace {

QString s(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

TEST(SurfaceMatcher, ToleratesWhitespaceRunsBetweenCharactersOnly) {
    struct Row {
        const char16_t* surface;
        const char16_t* text;
        QList<Span> ranges;
    };
    const std::vector<Row> rows{
        {u"山田 太郎", u"山田太郎", {{0, 4}}},
        {u"山田 太郎", u"山田\u3000太郎", {{0, 5}}},
        {u"山田 太郎", u"山田\r\n 太郎", {{0, 7}}},
        {u"山田太郎", u"山 田太郎", {{0, 5}}},
        {u"山田太郎", u"山\u0085\uFEFF\u2007田太郎", {{0, 7}}},
        // A match begins and ends at a surface character, never at the whitespace around it.
        {u" 山田 ", u" 山田 ", {{1, 3}}},
        // Non-overlapping, left to right.
        {u"aa", u"aaa", {{0, 2}}},
        {u"aa", u"aaaa a", {{0, 2}, {2, 4}}},
        // Literal and case-sensitive: no width folding, metacharacters match only themselves.
        {u"ABC", u"abc", {}},
        {u"ＡＢＣ", u"ABC", {}},
        {u"(株)", u"株 (株) ( 株 )", {{2, 5}, {6, 11}}},
        {u"a.b", u"axb a.b", {{4, 7}}},
        {u"[人物1]", u"人物1 [人物1]", {{4, 9}}},
        {u"\\", u"a\\b", {{1, 2}}},
        {u"$^*+?{}|/-", u"x$^*+?{}|/-", {{1, 11}}},
        // Characters other than the whitespace set separate (U+200B is not whitespace here).
        {u"山田", u"山\u200B田", {}},
        // A character above U+FFFF is its two units in a row, with no whitespace inside it.
        {u"𠮷 野", u"𠮷野 𠮷 野", {{0, 3}, {4, 8}}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(SurfaceMatcher::ranges(s(r.surface), s(r.text)), r.ranges)
            << qPrintable(s(r.surface)) << " in " << qPrintable(s(r.text));
        EXPECT_EQ(SurfaceMatcher::contains(s(r.surface), s(r.text)), !r.ranges.isEmpty());
    }
}

TEST(SurfaceMatcher, BlankSurfacesHaveNoPattern) {
    for (const char16_t* blank : {u"", u" ", u"\r\n\t", u"\u3000\uFEFF\u0085"}) {
        EXPECT_FALSE(SurfaceMatcher::regexFor(s(blank)).has_value());
        EXPECT_FALSE(SurfaceMatcher::patternFor(s(blank)).has_value());
        EXPECT_TRUE(SurfaceMatcher::ranges(s(blank), s(u"a  b\r\n")).isEmpty());
        EXPECT_FALSE(SurfaceMatcher::contains(s(blank), s(u"a  b\r\n")));
        EXPECT_FALSE(SurfaceMatcher::containsAny(SurfaceSet{s(blank)}, s(u"a  b\r\n")));
    }
}

TEST(SurfaceMatcher, LoneSurrogatesAreCharactersOfTheirOwn) {
    const QString high(QChar(0xD842));
    // A lone surrogate in the surface is separated from its neighbours like any character.
    EXPECT_EQ(SurfaceMatcher::ranges(high + QStringLiteral("a"), high + QStringLiteral(" a")), (QList<Span>{{0, 3}}));
    // In the text, it is one unit: the surface's high surrogate matches the first half of a pair.
    EXPECT_EQ(SurfaceMatcher::ranges(high, QStringLiteral("𠮷")), (QList<Span>{{0, 1}}));
    // A pair in the surface takes no whitespace between its units.
    EXPECT_TRUE(SurfaceMatcher::ranges(QStringLiteral("𠮷"), high + QStringLiteral(" ") + QChar(0xDFB7)).isEmpty());
}

TEST(SurfaceMatcher, ContainsAnyTestsTheSetInOrder) {
    const SurfaceSet set{s(u" "), s(u"鈴木"), s(u"田中")};
    EXPECT_TRUE(SurfaceMatcher::containsAny(set, s(u"担当：田\n中")));
    EXPECT_FALSE(SurfaceMatcher::containsAny(set, s(u"担当：佐藤")));
    EXPECT_FALSE(SurfaceMatcher::containsAny(SurfaceSet{}, s(u"田中")));
}

TEST(SurfaceMatcher, TrimmingUsesTheWhitespaceSet) {
    EXPECT_EQ(trimWhitespace(s(u"\uFEFF\u3000 山田\u0085\u00A0")), s(u"山田"));
    EXPECT_EQ(trimWhitespace(s(u"\u200B山田")), s(u"\u200B山田"));
    EXPECT_TRUE(isBlank(s(u"\u2028\u2029\u205F")));
    EXPECT_FALSE(isBlank(s(u"\u200B")));
}

TEST(SurfaceMatcher, LargeTextsAndLongSurfacesFinishQuickly) {
    // 10 MB of text made mostly of whitespace and near-misses.
    QString text;
    text.reserve(5'000'000);
    while (text.size() < 5'000'000) text += QStringLiteral("山 田  山\n田太 ");
    text += QStringLiteral("山田太郎");
    const auto found = SurfaceMatcher::ranges(s(u"山田太郎"), text);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().end, text.size());
    EXPECT_EQ(SurfaceMatcher::ranges(s(u"山"), text).size(), text.count(QChar(u'山')));
    const QString spaces(1'000'000, QLatin1Char(' '));
    EXPECT_EQ(SurfaceMatcher::ranges(s(u"a b"), QStringLiteral("a") + spaces + QStringLiteral("b")),
              (QList<Span>{{0, 1'000'002}}));
}

TEST(SurfaceMatcher, OnePassOverAllSurfacesFindsWhatEachPatternFinds) {
    // Random texts and surfaces over a small alphabet rich in whitespace, shared prefixes and
    // surrogates (pairs and lone halves), compared with one pattern search per surface.
    const QList<QChar> alphabet{u'a', u'b', u'山', u'田', u' ', u'\n', QChar(0x3000), QChar(0x0085),
                                QChar(0xD842), QChar(0xDFB7), QChar(0xFEFF), u'.', u'('};
    std::uint32_t state = 12345;
    const auto next = [&](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    const auto word = [&](int maxLength) {
        QString w;
        const int length = int(next(std::uint32_t(maxLength))) + 1;
        for (int i = 0; i < length; ++i) w += alphabet[qsizetype(next(std::uint32_t(alphabet.size())))];
        return w;
    };
    for (int round = 0; round < 300; ++round) {
        const QString text = word(200);
        QStringList surfaces{QString(), QStringLiteral(" \n")};
        for (int i = 0; i < 12; ++i) surfaces << word(5);
        surfaces << surfaces[2];  // a repeated surface
        const auto all = SurfaceMatcher::rangesOfEach(surfaces, text);
        ASSERT_EQ(all.size(), surfaces.size());
        for (qsizetype i = 0; i < surfaces.size(); ++i) {
            ASSERT_EQ(all[i], SurfaceMatcher::ranges(surfaces[i], text))
                << "round " << round << " surface " << i;
        }
    }
}
