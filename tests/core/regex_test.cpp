#include "core/regex.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <vector>

using namespace inkshade;

namespace {

QList<Span> all(const QString& pattern, const QString& text) { return Regex(pattern).findAll(text); }

}  // namespace

TEST(Regex, FollowsEcmaScriptNonUnicodeSemantics) {
    struct Row {
        const char16_t* pattern;
        const char16_t* text;
        bool matches;
    };
    const std::vector<Row> rows{
        // "\s" is ECMAScript's set: U+3000, U+FEFF, U+2028 and NBSP are in it, U+0085 is not.
        {uR"(a\sb)", u"a\u3000b", true},
        {uR"(a\sb)", u"a\uFEFFb", true},
        {uR"(a\sb)", u"a\u2028b", true},
        {uR"(a\sb)", u"a\u00A0b", true},
        {uR"(a\sb)", u"a\u0085b", false},
        {uR"(a\Sb)", u"a\u3000b", false},
        {uR"(a\Sb)", u"a\u0085b", true},
        {uR"(a[^\s<>]b)", u"a\u3000b", false},
        {uR"(a[^\s<>]b)", u"axb", true},
        {uR"(a[\S]b)", u"a\u2003b", false},
        {uR"(a[\S]b)", u"a漢b", true},
        // "\d" and "\w" are ASCII only.
        {uR"(^\d$)", u"５", false},
        {uR"(^\d$)", u"5", true},
        {uR"(^\w$)", u"é", false},
        // "." stops at \n, \r, U+2028 and U+2029 only; a character above U+FFFF is two units.
        {uR"(a.b)", u"a\rb", false},
        {uR"(a.b)", u"a\u2029b", false},
        {uR"(a.b)", u"a\u0085b", true},
        {uR"(^.$)", u"𠮷", false},
        {uR"(^..$)", u"𠮷", true},
        {uR"(^\uD842\uDFB7$)", u"𠮷", true},
        // "\v" is U+000B alone; letters without a meaning are themselves; "[" in a class is plain.
        {uR"(^\v$)", u"\u000B", true},
        {uR"(^\v$)", u"\n", false},
        {uR"(^\p\K$)", u"pK", true},
        {uR"(^[[:alpha:]]$)", u":]", true},
        {uR"(^[[:alpha:]]$)", u"b", false},
        // Lookbehind, lazy quantifiers, empty classes, "$" only at the very end.
        {uR"((?<!\d)\d{3}(?!\d))", u"1234", false},
        {uR"((?<!\d)\d{3}(?!\d))", u"x123y", true},
        {uR"((?<![〒-])\d{3})", u"〒123", false},
        {uR"(a[]b)", u"ab", false},
        {uR"(^a[^]b$)", u"a\nb", true},
        {uR"(a$)", u"a\n", false},
        // Case-sensitive.
        {uR"(abc)", u"ABC", false},
    };
    for (const auto& r : rows) {
        const QString pattern = QString::fromUtf16(r.pattern);
        const QString text = QString::fromUtf16(r.text);
        EXPECT_EQ(Regex(pattern).matchesIn(text), r.matches) << qPrintable(pattern) << " on " << qPrintable(text);
    }
}

TEST(Regex, FindAllIsLeftToRightWithoutOverlapAndStepsOverEmptyMatches) {
    EXPECT_EQ(all(QStringLiteral("aa"), QStringLiteral("aaaaa")), (QList<Span>{{0, 2}, {2, 4}}));
    // As ECMAScript's global matching: an empty match moves the next search on by one unit.
    EXPECT_EQ(all(QStringLiteral("a*"), QStringLiteral("baa")), (QList<Span>{{0, 0}, {1, 3}, {3, 3}}));
    EXPECT_EQ(all(QStringLiteral("x"), QString()), QList<Span>{});
    // A search from an offset still sees the text before it through lookbehind.
    const Regex r(QStringLiteral("(?<=a)b"));
    EXPECT_EQ(r.findAll(QStringLiteral("abab"), 2), (QList<Span>{{3, 4}}));
    EXPECT_EQ(r.firstMatch(QStringLiteral("abab"), 2), (Span{3, 4}));
    EXPECT_FALSE(r.firstMatch(QStringLiteral("abab"), 5).has_value());
}

TEST(Regex, MatchesLoneSurrogatesAsPlainUnits) {
    const QString text = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00);
    EXPECT_EQ(Regex(QStringLiteral("\\uD800x")).findAll(text), (QList<Span>{{0, 2}}));
    EXPECT_EQ(Regex(QStringLiteral("x\\uDC00")).findAll(text), (QList<Span>{{1, 3}}));
}

TEST(Regex, EscapedLiteralsMatchOnlyThemselves) {
    for (const char16_t* s : {u"(株)", u"a.b", u"[人物1]", u"\\", u"^$.*+?()[]{}|/-", u"\\d\\s", u"]"}) {
        const QString literal = QString::fromUtf16(s);
        const Regex r(Regex::escape(literal));
        EXPECT_EQ(r.findAll(QStringLiteral("<") + literal + QStringLiteral(">")),
                  (QList<Span>{{1, 1 + literal.size()}}))
            << qPrintable(literal);
    }
    EXPECT_FALSE(Regex(Regex::escape(u"a.b")).matchesIn(u"axb"));
    EXPECT_FALSE(Regex(Regex::escape(u"(株)")).matchesIn(u"株"));
}

TEST(Regex, RejectsBadPatternsWithAnException) {
    for (const char16_t* p : {u"(", u"a{2,1}", u"[b-a]", u"(*UTF)a", u"(?<=a+)b"}) {
        EXPECT_THROW(Regex{QString::fromUtf16(p)}, RegexException) << qPrintable(QString::fromUtf16(p));
    }
    try {
        Regex r(QStringLiteral("(abc"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("(abc")));
    }
}

TEST(Regex, MatchLimitEndsRunawayBacktrackingWithAnException) {
    Regex r(QStringLiteral("^(a+)+$"));
    r.setMatchLimit(100000);
    const QString text = QString(40, QLatin1Char('a')) + QLatin1Char('b');
    EXPECT_THROW(r.findAll(text), RegexException);
}

TEST(Regex, MovedFromAndMovedToObjectsStaySound) {
    Regex a(QStringLiteral("b+"));
    Regex b(std::move(a));
    EXPECT_EQ(b.findAll(QStringLiteral("abba")), (QList<Span>{{1, 3}}));
    Regex c(QStringLiteral("x"));
    c = std::move(b);
    EXPECT_EQ(c.pattern(), QStringLiteral("b+"));
    EXPECT_EQ(c.findAll(QStringLiteral("ab")), (QList<Span>{{1, 2}}));
}
