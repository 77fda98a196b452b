#include "pdf/pdf_text_locator.h"

#include "pdf_test_support.h"

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// A page text on a grid: every character 10 points wide and 10 high from the left edge, the first
// line's top at 500 points, a "\n" starts the next line 20 points lower with the zero rectangle.
PageText lineGrid(const QString& text) { return gridText(text, 510, 10, 0, 10); }

QList<PdfTextHit> locate(const PdfDocument& doc, const QMap<int, PageText>& ocrPages, const QStringList& surfaces) {
    return runTask(PdfTextLocator::locate(doc, ocrPages, surfaces));
}

struct Brief {
    QString surface;
    qsizetype start;
    bool fresh;
    friend bool operator==(const Brief&, const Brief&) = default;
};

QList<Brief> briefs(const QList<PdfTextHit>& hits) {
    QList<Brief> out;
    for (const PdfTextHit& h : hits) out.append(Brief{h.surface, h.start, h.fresh});
    return out;
}

void PrintTo(const Brief& b, std::ostream* os) { *os << b.surface.toStdString() << "@" << b.start << (b.fresh ? "" : "(claimed)"); }

}  // namespace

TEST(PdfTextLocator, OccurrenceAcrossLinesOfARealPageGetsOneRectanglePerLine) {
    // truetype.pdf: line 1 holds 山田太郎, line 4 ends with 山田 and line 5 starts with 太郎.
    PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));
    const QList<PdfTextHit> hits = locate(doc, {}, {QStringLiteral("山田太郎")});
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].rects.size(), 1);
    EXPECT_EQ(hits[0].missing, 0);
    const PdfTextHit& broken = hits[1];
    ASSERT_EQ(broken.rects.size(), 2);
    EXPECT_EQ(broken.missing, 0);
    EXPECT_TRUE(broken.fresh);
    // 山田 at the right end of the upper line, 太郎 at the left of the lower one.
    EXPECT_GT(broken.rects[0].bottom, broken.rects[1].top);
    EXPECT_GT(broken.rects[0].left, broken.rects[1].right);

    const PdfRawText raw = runTask(doc.page(0).text());
    EXPECT_EQ(raw.text.mid(broken.start, broken.end - broken.start), QStringLiteral("山田\n太郎"));
    // Each rectangle is the union of its characters' boxes grown by one point.
    const PageRect& first = raw.charRects[broken.start];
    EXPECT_DOUBLE_EQ(broken.rects[0].left, first.left - 1);
    EXPECT_DOUBLE_EQ(broken.rects[0].top, first.top + 1);
    EXPECT_DOUBLE_EQ(broken.rects[0].right, raw.charRects[broken.start + 1].right + 1);
}

TEST(PdfTextLocator, MissingCountsNonWhitespaceUnitsWithoutUsableRectangles) {
    PdfDocument doc = blankDocument(1);
    struct Case {
        const char* name;
        PageText page;
        int missing;
        int rects;
    } cases[] = {
        // The space has the zero rectangle and is not counted.
        {"space inside", lineGrid(QStringLiteral("山田 太郎")), 0, 1},
        {"no rectangles at all", PageText(QStringLiteral("山田太郎"), {}), 4, 0},
        {"list too short", PageText(QStringLiteral("山田太郎"), lineGrid(QStringLiteral("山田")).charRects()), 2, 1},
        {"flat rectangle", PageText(QStringLiteral("山田太郎"), {PageRect{0, 10, 10, 0}, PageRect{10, 10, 20, 10},
                                                              PageRect{20, 10, 30, 0}, PageRect{30, 10, 40, 0}}),
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<PdfTextHit> hits = locate(doc, {{0, c.page}}, {QStringLiteral("山田太郎")});
        ASSERT_EQ(hits.size(), 1);
        EXPECT_EQ(hits[0].missing, c.missing);
        EXPECT_EQ(hits[0].rects.size(), c.rects);
    }
}

TEST(PdfTextLocator, LongerSurfacesClaimFirstAndLaterOccurrencesAreNotFresh) {
    PdfDocument doc = blankDocument(1);
    struct Case {
        const char* name;
        QString text;
        QStringList surfaces;
        QList<Brief> expected;
    } cases[] = {
        {"shorter inside longer", QStringLiteral("山田太郎と山田"), {QStringLiteral("山田"), QStringLiteral("山田太郎")},
         {{QStringLiteral("山田太郎"), 0, true}, {QStringLiteral("山田"), 0, false}, {QStringLiteral("山田"), 5, true}}},
        {"equal length, caller's order", QStringLiteral("ABCD"), {QStringLiteral("ABC"), QStringLiteral("BCD")},
         {{QStringLiteral("ABC"), 0, true}, {QStringLiteral("BCD"), 1, false}}},
        {"equal length, other order", QStringLiteral("ABCD"), {QStringLiteral("BCD"), QStringLiteral("ABC")},
         {{QStringLiteral("BCD"), 1, true}, {QStringLiteral("ABC"), 0, false}}},
        {"listed twice", QStringLiteral("山田と山田"), {QStringLiteral("山田"), QStringLiteral("山田")},
         {{QStringLiteral("山田"), 0, true}, {QStringLiteral("山田"), 3, true}, {QStringLiteral("山田"), 0, false},
          {QStringLiteral("山田"), 3, false}}},
        // A character above U+FFFF counts once when surfaces are ordered by length.
        {"code points", QStringLiteral("\U00020BB7野家X"), {QStringLiteral("\U00020BB7野"), QStringLiteral("野家X")},
         {{QStringLiteral("野家X"), 2, true}, {QStringLiteral("\U00020BB7野"), 0, false}}},
        {"blank and empty surfaces", QStringLiteral("a b"), {QString(), QStringLiteral(" \n"), QStringLiteral("b")},
         {{QStringLiteral("b"), 2, true}}},
        // Whitespace between the characters of a surface is allowed, and claimed.
        {"whitespace run", QStringLiteral("山田 \n太郎 山田"), {QStringLiteral("山田太郎"), QStringLiteral("田 \n太")},
         {{QStringLiteral("山田太郎"), 0, true}, {QStringLiteral("田 \n太"), 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = c.surfaces;
        EXPECT_EQ(briefs(locate(doc, {{0, lineGrid(c.text)}}, c.surfaces)), c.expected);
        EXPECT_EQ(c.surfaces, before);
    }
}

TEST(PdfTextLocator, JoinsCharactersWhoseCentresLieWithinSixTenthsOfTheRunHeight) {
    PdfDocument doc = blankDocument(1);
    auto rectsFor = [&](QList<PageRect> chars) {
        const QString text(chars.size(), QLatin1Char('x'));
        return locate(doc, {{0, PageText(text, chars)}}, {text})[0].rects;
    };
    // Height 10: a centre 5.875 lower joins, 6 lower starts a new run.
    EXPECT_EQ(rectsFor({PageRect{0, 20, 10, 10}, PageRect{10, 14.125, 20, 4.125}}),
              (QList<PageRect>{PageRect{-1, 21, 21, 3.125}}));
    EXPECT_EQ(rectsFor({PageRect{0, 20, 10, 10}, PageRect{10, 14, 20, 4}}),
              (QList<PageRect>{PageRect{-1, 21, 11, 9}, PageRect{9, 15, 21, 3}}));
    // The run's height as it has grown is the measure: after joining a lower character the run is
    // 15 high, so a centre 8.5 below the run's centre still joins (11 below the first character's).
    EXPECT_EQ(rectsFor({PageRect{0, 20, 10, 10}, PageRect{10, 15, 20, 5}, PageRect{20, 9, 30, -1}}).size(), 1);
    // Characters far apart on one line make one rectangle.
    EXPECT_EQ(rectsFor({PageRect{0, 20, 10, 10}, PageRect{300, 20, 310, 10}}), (QList<PageRect>{PageRect{-1, 21, 311, 9}}));
    // Leaving a line and coming back gives that line a second rectangle.
    EXPECT_EQ(rectsFor({PageRect{0, 20, 10, 10}, PageRect{0, 0, 10, -10}, PageRect{10, 20, 20, 10}}).size(), 3);
}

TEST(PdfTextLocator, OcrPagesTakePrecedenceOverTheTextLayer) {
    PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));
    const QStringList surfaces{QStringLiteral("山田太郎"), QStringLiteral("別人")};
    const QList<PdfTextHit> fromLayer = locate(doc, {}, surfaces);
    EXPECT_EQ(fromLayer.size(), 2);

    const QList<PdfTextHit> fromOcr = locate(doc, {{0, lineGrid(QStringLiteral("別人です"))}}, surfaces);
    ASSERT_EQ(fromOcr.size(), 1);
    EXPECT_EQ(fromOcr[0].surface, QStringLiteral("別人"));
    EXPECT_EQ(fromOcr[0].rects, (QList<PageRect>{PageRect{-1, 501, 21, 489}}));
}

TEST(PdfTextLocator, OccurrenceAcrossTheBreakBeforeOcrLinesHasARectangleOnEachSide) {
    PdfDocument doc = openFixture(QStringLiteral("picture_with_text.pdf"));
    const PageText layer = PageText::fromPdf(runTask(doc.page(0).text()));
    const PageText withOcr = layer.append(lineGrid(QStringLiteral("字画像")));
    const QList<PdfTextHit> hits = locate(doc, {{0, withOcr}}, {QStringLiteral("文字字画")});
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].start, 3);
    EXPECT_EQ(hits[0].missing, 0);
    EXPECT_EQ(hits[0].rects.size(), 2);
}

TEST(PdfTextLocator, HitsComeByPageThenSurfaceOrderThenPosition) {
    PdfDocument doc = blankDocument(3);
    const QMap<int, PageText> pages{{0, lineGrid(QStringLiteral("b a b"))}, {2, lineGrid(QStringLiteral("a b a"))}};
    const QList<PdfTextHit> hits = locate(doc, pages, {QStringLiteral("a"), QStringLiteral("b")});
    QList<std::pair<int, Brief>> got;
    for (const PdfTextHit& h : hits) got.append({h.pageIndex, Brief{h.surface, h.start, h.fresh}});
    const QList<std::pair<int, Brief>> expected{
        {0, {QStringLiteral("a"), 2, true}}, {0, {QStringLiteral("b"), 0, true}}, {0, {QStringLiteral("b"), 4, true}},
        {2, {QStringLiteral("a"), 0, true}}, {2, {QStringLiteral("a"), 4, true}}, {2, {QStringLiteral("b"), 2, true}}};
    EXPECT_EQ(got, expected);
}

TEST(PdfTextLocator, NothingToFind) {
    PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));
    EXPECT_TRUE(locate(doc, {}, {}).isEmpty());
    PdfDocument empty = runTask(PdfDocument::open(syntheticPdf({})));
    EXPECT_EQ(empty.pageCount(), 0);
    EXPECT_TRUE(locate(empty, {}, {QStringLiteral("山田")}).isEmpty());
    PdfDocument scanned = openFixture(QStringLiteral("scanned.pdf"));
    EXPECT_TRUE(locate(scanned, {}, {QStringLiteral("山田")}).isEmpty());
}
