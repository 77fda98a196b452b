/*
 * Exercises PdfDocument and PdfPage against fixture PDFs and synthetic files; each call returns a
 * task that runTask drives to completion, and failures arrive as PdfEngineException with a reason.
 * The tests cover the text layer (one rectangle per UTF-16 code unit, zero rectangles at line
 * breaks, boxes that cover the rendered ink), page size and rotation as shown, and rendering to an
 * exact pixel size, as tiles and with hard glyph edges. They also cover open failures, annotation
 * strings on links, release and the process-wide open-document count, and page counts when a page
 * tree's /Count is edited.
 */
#include "pdf/pdf_engine.h"
#include "pdf_test_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QRect>
#include <QSet>

#include <cmath>
#include <string_view>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// One fixture file name and the exact text expected from its page 1.
struct TextCase {
    const char* fixture;
    const char* text;
};

// What each fixture's page 1 says, lines joined by "\n" (see tools/pdf_fixtures/make_fixtures.py).
const TextCase kTextCases[] = {
    // Its spaces are U+00A0: the font has one glyph for both spaces, and the file maps it to U+00A0.
    {"truetype.pdf", "氏名：山田太郎（やまだ\u00A0たろう）\n住所：東京都千代田区千代田１の１\n電話\u00A00312345678\u00A0gjpqy\n担当は佐藤花子と山田\n太郎です。"},
    {"cid.pdf", "株式会社サンプル商事\n代表取締役 鈴木一郎\n〒1000001 東京都\n𠮷野家"},
    {"type1.pdf", "山田太郎\n東京都"},
    {"builtin_font.pdf", "埋め込みなしの山田太郎"},
    {"vertical.pdf", "縦書きの山田太郎\n東京都千代田区"},
    {"two_columns.pdf", "左の段の一行目\n左の段の二行目\n右の段の一行目\n右の段の二行目"},
    {"rotated.pdf", "回転したページ\n山田太郎"},
    {"picture_with_text.pdf", "本文の文字"},
    {"scanned.pdf", ""},
    {"owner_password.pdf", "所有者パスワードのみ"},
};

// Index of the line every code unit belongs to (-1 for a line break).
QList<int> lineOfEachUnit(const QString& text) {
    // Walks code units, not code points, so a surrogate pair gets two entries on the same line;
    // for "ab\nc" the result is {0, 0, -1, 1}.
    QList<int> lines;
    int line = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('\n')) {
            lines.append(-1);
            ++line;
        } else {
            lines.append(line);
        }
    }
    return lines;
}

// Area shared by two page rectangles whose top is above their bottom. Rectangles that only touch
// give 0: for {0,10,5,0} and {5,10,9,0}, w is 0.
double overlapArea(const PageRect& a, const PageRect& b) {
    double w = std::min(a.right, b.right) - std::max(a.left, b.left);
    double h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

// For each fixture, the whole page-1 text must match, and every non-break code unit must have a
// usable box inside the page as shown.
TEST(PdfEngine, TextLayerHasOneUsableRectanglePerCodeUnitAndZeroRectanglesAtLineBreaks) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.fixture);
        PdfDocument doc = openFixture(QString::fromUtf8(c.fixture));
        ASSERT_EQ(doc.pageCount(), 1);
        const PdfPageInfo info = runTask(doc.page(0).info());
        const PdfRawText raw = runTask(doc.page(0).text());
        EXPECT_EQ(raw.text.toStdString(), std::string(c.text));
        // Asserted, not expected, because the loop below indexes charRects by text position and
        // would run past its end if the sizes differed.
        ASSERT_EQ(raw.charRects.size(), raw.text.size());
        for (qsizetype k = 0; k < raw.text.size(); ++k) {
            const PageRect& r = raw.charRects[k];
            if (raw.text[k] == QLatin1Char('\n')) {
                EXPECT_TRUE(r.isZero()) << k;
                continue;
            }
            EXPECT_TRUE(r.usable()) << k << " " << toString(r).toStdString();
            // Half a point of slack allows for rounding at the page edges. The bounds come from
            // info, so the rotated page is checked against its shown 120 x 300 size.
            EXPECT_GE(r.left, -0.5) << k;
            EXPECT_GE(r.bottom, -0.5) << k;
            EXPECT_LE(r.right, info.width + 0.5) << k;
            EXPECT_LE(r.top, info.height + 0.5) << k;
        }
    }
}

TEST(PdfEngine, PageSizeAndRotationAreThoseOfThePageAsShown) {
    PdfDocument upright = openFixture(QStringLiteral("truetype.pdf"));
    const PdfPageInfo a = runTask(upright.page(0).info());
    EXPECT_DOUBLE_EQ(a.width, 360);
    EXPECT_DOUBLE_EQ(a.height, 200);
    EXPECT_EQ(a.rotation, 0);

    PdfDocument rotated = openFixture(QStringLiteral("rotated.pdf"));
    const PdfPageInfo b = runTask(rotated.page(0).info());
    // Width and height are swapped relative to what the page would have without its rotation of
    // 90, so text rectangles use the shown orientation.
    EXPECT_DOUBLE_EQ(b.width, 120);
    EXPECT_DOUBLE_EQ(b.height, 300);
    EXPECT_EQ(b.rotation, 90);
    // The text of the rotated page runs top to bottom as shown, on the right of the page.
    const PdfRawText raw = runTask(rotated.page(0).text());
    ASSERT_GE(raw.charRects.size(), 2);
    // Running down the page means the first character's top has a larger y than the second's; left
    // > 60 puts it in the right half of the 120-point width.
    EXPECT_GT(raw.charRects[0].top, raw.charRects[1].top);
    EXPECT_GT(raw.charRects[0].left, 60);
}

TEST(PdfEngine, CharacterBoxesCoverTheirInkAndStayOffOtherLines) {
    // Several real fonts: embedded TrueType, CID-keyed CFF, a Type1 font that claims a bounding box
    // of several ems, MuPDF's own CJK font, vertical writing and a rotated page.
    const char* fixtures[] = {"truetype.pdf", "cid.pdf", "type1.pdf", "builtin_font.pdf",
                              "vertical.pdf", "two_columns.pdf", "rotated.pdf"};
    // Four pixels per point. A box maps to pixels by flipping y and scaling: on a 200-point page,
    // top 150 becomes row (200 - 150) * 4 = 200.
    const double scale = 4;
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        PdfDocument doc = openFixture(QString::fromUtf8(name));
        PdfPage page = doc.page(0);
        const PdfPageInfo info = runTask(page.info());
        const PdfRawText raw = runTask(page.text());
        const QSize px(int(info.width * scale), int(info.height * scale));
        // The drawing size equals the pixel size here, so the whole page fills the image with no
        // cropping.
        const QImage image = runTask(page.render(px, QSizeF(info.width * scale, info.height * scale)));
        ASSERT_EQ(image.size(), px);

        // Every dark pixel lies inside some character box (with a one-pixel margin for smoothing).
        QImage allowed(px, QImage::Format_Grayscale8);
        // Mask of permitted ink: every pixel starts at 0, and each usable character box is painted
        // 255.
        allowed.fill(0);
        for (const PageRect& r : raw.charRects) {
            // Skips the zero rectangles at line breaks, which would otherwise mark a spurious spot
            // at the page's bottom-left.
            if (!r.usable()) continue;
            // floor and ceil widen the box to whole pixels, then one more pixel on each side
            // covers antialiased edges.
            QRect box(QPoint(int(std::floor(r.left * scale)) - 1, int(std::floor((info.height - r.top) * scale)) - 1),
                      QPoint(int(std::ceil(r.right * scale)) + 1, int(std::ceil((info.height - r.bottom) * scale)) + 1));
            // Clips to the image so the memset below stays within each scan line.
            box = box.intersected(allowed.rect());
            for (int y = box.top(); y <= box.bottom(); ++y)
                std::memset(allowed.scanLine(y) + box.left(), 255, size_t(box.width()));
        }
        int inkTotal = 0;
        int inkOutside = 0;
        for (int y = 0; y < px.height(); ++y) {
            for (int x = 0; x < px.width(); ++x) {
                // Pixels with gray 128 or above count as background.
                if (qGray(image.pixel(x, y)) >= 128) continue;
                ++inkTotal;
                if (allowed.constScanLine(y)[x] == 0) ++inkOutside;
            }
        }
        // Requiring more than 100 ink pixels keeps a blank rendering from passing the coverage
        // check trivially.
        EXPECT_GT(inkTotal, 100);
        EXPECT_EQ(inkOutside, 0) << "of " << inkTotal << " ink pixels";

        // No character's box reaches into another line's boxes.
        const QList<int> lines = lineOfEachUnit(raw.text);
        for (qsizetype i = 0; i < raw.text.size(); ++i) {
            for (qsizetype j = i + 1; j < raw.text.size(); ++j) {
                // Skips breaks (-1) and pairs on the same line. Only characters on different lines
                // must not overlap, and since overlapArea needs positive width and height, shared
                // edges pass.
                if (lines[i] < 0 || lines[j] < 0 || lines[i] == lines[j]) continue;
                EXPECT_EQ(overlapArea(raw.charRects[i], raw.charRects[j]), 0)
                    << i << " " << toString(raw.charRects[i]).toStdString() << " / " << j << " "
                    << toString(raw.charRects[j]).toStdString();
            }
        }
    }
}

TEST(PdfEngine, RendersWholePageOnOpaqueWhiteWithFormFieldsAndNotes) {
    PdfDocument doc = openFixture(QStringLiteral("form_and_notes.pdf"));
    PdfPage page = doc.page(0);
    const PdfPageInfo info = runTask(page.info());
    // Two pixels per point; the expected 600 x 320 means the fixture's page is 300 x 160 points.
    const QImage image = runTask(page.render(QSize(int(info.width * 2), int(info.height * 2))));
    ASSERT_EQ(image.size(), QSize(600, 320));
    EXPECT_FALSE(image.hasAlphaChannel());
    // A spot near the bottom-left corner must be opaque white, not transparent.
    EXPECT_EQ(image.pixel(2, 300), qRgb(255, 255, 255));
    // The form field's value (below the page's own line, at 20..200 x 60..84 points from the top)
    // and the note's icon (near 250, 30) are drawn.
    auto darkIn = [&](QRect r) {
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    // The regions named above, in pixels at scale 2: 20..200 x 60..84 points become 40..400 x
    // 120..168, and the note near (250, 30) falls around (500, 60).
    EXPECT_GT(darkIn(QRect(QPoint(40, 120), QPoint(400, 168))), 50);
    EXPECT_GT(darkIn(QRect(QPoint(490, 50), QPoint(560, 110))), 20);
}

TEST(PdfEngine, RendersIntoTheExactPixelSizeWithTheGivenDrawingSize) {
    PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));  // 360 x 200 points
    PdfPage page = doc.page(0);
    // The requested size need not keep the page's 360:200 ratio; the image is returned at exactly
    // that size.
    const QImage exact = runTask(page.render(QSize(1000, 1414)));
    EXPECT_EQ(exact.size(), QSize(1000, 1414));
    // Drawn at 1.5 pixels per point into a picture cut to whole pixels.
    const QImage cut = runTask(page.render(QSize(540, 300), QSizeF(540.75, 300.3)));
    EXPECT_EQ(cut.size(), QSize(540, 300));

    // An empty size and a 100000 x 100000 request must both throw renderFailed rather than return
    // an image.
    for (QSize bad : {QSize(0, 10), QSize(100000, 100000)}) {
        try {
            runTask(page.render(bad));
            // Reached only when render returned instead of throwing.
            ADD_FAILURE() << "rendered " << bad.width() << "x" << bad.height();
        } catch (const PdfEngineException& e) {
            EXPECT_EQ(e.reason(), PdfEngineException::Reason::renderFailed);
        }
    }
}

// A tile of a page drawn at some size holds exactly those pixels of the whole drawing.
TEST(PdfEngine, ATileIsThePartOfTheWholeDrawingAtItsOrigin) {
    PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));
    PdfPage page = doc.page(0);
    // 720 x 400 is the 360 x 200 page at 2 pixels per point; the tile below uses the same drawing
    // size.
    const QSizeF drawSize(720, 400);
    const QImage whole = runTask(page.render(QSize(720, 400), drawSize));
    const QRect part(300, 120, 256, 200);
    // The third argument places the tile's top-left inside the full drawing, so the tile must
    // equal the same-sized crop of the whole image at (300, 120).
    const QImage tile = runTask(page.render(part.size(), drawSize, QPointF(part.topLeft())));
    ASSERT_EQ(tile.size(), part.size());
    EXPECT_EQ(tile, whole.copy(part));
    // A crop shifted by 8 pixels must differ, showing that the region has content and that the
    // tile depends on its origin.
    EXPECT_NE(tile, whole.copy(part.translated(8, 0)));
}

TEST(PdfEngine, HardGlyphEdgesDrawTextInTwoTonesAndLeaveTheNextRenderingSmooth) {
    PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));  // black text on white
    PdfPage page = doc.page(0);
    const QSize size(720, 400);
    // Collects the set of distinct pixel values in an image.
    auto tones = [](const QImage& image) {
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
        return seen;
    };
    const QSet<QRgb> hard = tones(runTask(page.render(size, QSizeF(size), PdfGlyphEdges::hard)));
    // With hard edges, black text on white yields exactly two colours, with no intermediate grays.
    EXPECT_EQ(hard, (QSet<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    // The setting belongs to that one rendering: the next one smooths its glyphs again.
    EXPECT_GT(tones(runTask(page.render(size))).size(), 8);
}

TEST(PdfEngine, OpenFailsForDamagedAndPasswordProtectedFiles) {
    struct Case {
        QByteArray bytes;
        PdfEngineException::Reason reason;
    } cases[] = {
        {fixtureBytes(QStringLiteral("damaged.pdf")), PdfEngineException::Reason::damaged},
        {QByteArray("not a PDF at all"), PdfEngineException::Reason::damaged},
        {QByteArray(), PdfEngineException::Reason::damaged},
        {fixtureBytes(QStringLiteral("encrypted.pdf")), PdfEngineException::Reason::needsPassword},
    };
    // After failed opens the count must be unchanged, so every failure path has to close what it
    // opened.
    const int openBefore = PdfDocument::openCount();
    for (const Case& c : cases) {
        try {
            runTask(PdfDocument::open(c.bytes));
            // Reached only when open succeeded; the first 20 bytes identify the case.
            ADD_FAILURE() << "opened " << c.bytes.left(20).toStdString();
        } catch (const PdfEngineException& e) {
            EXPECT_EQ(e.reason(), c.reason) << e.what();
        }
    }
    EXPECT_EQ(PdfDocument::openCount(), openBefore);
}

// Each link must carry an annotation whose title, contents and subject equal the expected ones;
// brace-initialized fields expect empty strings.
TEST(PdfEngine, LinksCarryTitleContentsAndSubjectOfTheirAnnotation) {
    struct Case {
        const char* fixture;
        QList<PdfAnnotationText> expected;
    } cases[] = {
        {"note_contents.pdf", {PdfAnnotationText{{}, QStringLiteral("電話は090-0000-0000"), {}}}},
        {"note_subject.pdf", {PdfAnnotationText{{}, {}, QStringLiteral("確認事項")}}},
        // A note of white space, and a web link without any strings.
        {"note_blank.pdf", {PdfAnnotationText{{}, QStringLiteral(" \u3000\n"), {}}, PdfAnnotationText{}}},
        // The form field's widget (its field name) and the sticky note.
        {"form_and_notes.pdf", {PdfAnnotationText{QStringLiteral("name"), {}, {}},
                                PdfAnnotationText{QStringLiteral("担当者"), QStringLiteral("メモ：高橋"), {}}}},
        {"truetype.pdf", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        PdfDocument doc = openFixture(QString::fromUtf8(c.fixture));
        const QList<PdfPageLink> links = runTask(doc.page(0).links());
        // Asserted so that the loop below never indexes past the expected list.
        ASSERT_EQ(links.size(), c.expected.size());
        for (qsizetype i = 0; i < links.size(); ++i) {
            // Each link in these fixtures must have an annotation, because the optional is
            // dereferenced right after.
            ASSERT_TRUE(links[i].annotation.has_value());
            EXPECT_EQ(links[i].annotation->title, c.expected[i].title) << i;
            EXPECT_EQ(links[i].annotation->contents, c.expected[i].contents) << i;
            EXPECT_EQ(links[i].annotation->subject, c.expected[i].subject) << i;
        }
    }
}

TEST(PdfEngine, ReleaseClosesTheDocumentAndTheHandleOwnsIt) {
    const int before = PdfDocument::openCount();
    {
        PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));
        EXPECT_EQ(PdfDocument::openCount(), before + 1);
        PdfPage page = doc.page(0);
        // release returns a task, and once it has run the handle reports closed and the count is
        // back to its starting value.
        runTask(doc.release());
        EXPECT_FALSE(doc.isOpen());
        EXPECT_EQ(PdfDocument::openCount(), before);
        // A page of a released document fails cleanly.
        try {
            // The page handle outlives the release, and reading from it must throw closed instead
            // of touching the freed document.
            runTask(page.text());
            ADD_FAILURE() << "read a released document";
        } catch (const PdfEngineException& e) {
            EXPECT_EQ(e.reason(), PdfEngineException::Reason::closed);
        }
        // Releasing an already released document must neither throw nor change the count.
        runTask(doc.release());  // a second release does nothing
    }
    {
        PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));
        // Moving hands over ownership: the count stays one above its start, and leaving the scope
        // closes the document only once.
        PdfDocument moved = std::move(doc);
        EXPECT_EQ(PdfDocument::openCount(), before + 1);
    }
    EXPECT_EQ(PdfDocument::openCount(), before);
}

TEST(PdfEngine, CharactersOutsideTheBasicPlaneRepeatTheirRectangle) {
    PdfDocument doc = openFixture(QStringLiteral("cid.pdf"));
    const PdfRawText raw = runTask(doc.page(0).text());
    // U+20BB7 lies outside the basic plane, so it takes two UTF-16 units at k and k + 1. Both get
    // the same rectangle, which keeps charRects aligned one-to-one with text.
    const qsizetype k = raw.text.indexOf(QStringLiteral("\U00020BB7"));
    ASSERT_GE(k, 0);
    ASSERT_EQ(raw.charRects.size(), raw.text.size());
    EXPECT_TRUE(raw.charRects[k].usable());
    EXPECT_EQ(raw.charRects[k], raw.charRects[k + 1]);
    // The next character's rectangle follows on the same line.
    EXPECT_GT(raw.charRects[k + 2].left, raw.charRects[k].left);
    EXPECT_EQ(raw.text.mid(k + 2), QStringLiteral("野家"));
}

TEST(PdfEngine, AnnotationTextIsWhatTheirAppearancesDrawAndTheFieldsHold) {
    struct Case {
        const char* fixture;
        bool form;
        bool drawsText;
        QStringList values;
    } cases[] = {
        {"stamp_appearance.pdf", false, true, {}},
        {"value_in_appearance.pdf", false, true, {}},
        {"escaped_form_key.pdf", true, true, {QStringLiteral("Taro Yamada 090-1234-5678")}},
        {"note_blank.pdf", false, false, {}},  // a note's icon and a link draw no text
        {"truetype.pdf", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        PdfDocument doc = openFixture(QString::fromUtf8(c.fixture));
        EXPECT_EQ(doc.hasForm(), c.form);
        // annotatedPages lists the indices of pages with annotations; every fixture here except
        // truetype.pdf has some on page 0.
        EXPECT_EQ(runTask(doc.annotatedPages()), std::string_view(c.fixture) == "truetype.pdf" ? QList<int>{} : QList<int>{0});
        const PdfAnnotationShows shows = runTask(doc.page(0).annotationText());
        // drawsText tells whether any annotation appearance draws text, and fieldValues holds the
        // filled form values found on the page.
        EXPECT_EQ(shows.drawsText, c.drawsText);
        EXPECT_EQ(shows.fieldValues, c.values);
    }
    EXPECT_TRUE(openFixture(QStringLiteral("form_and_notes.pdf")).hasForm());
}

TEST(PdfEngine, PageCountIsThatOfThePagesTheTreeHolds) {
    // syntheticPdf writes three one-letter pages; the assertion confirms the exact "/Count 3"
    // string that each case rewrites.
    const QByteArray three = syntheticPdf(textPages({"a", "b", "c"}));
    ASSERT_TRUE(three.contains("/Count 3"));
    struct Case {
        const char* name;
        QByteArray count;
        int pages;  // -1: refused as damaged
    } cases[] = {
        {"as written", "/Count 3", 3},
        {"claims more than it holds", "/Count 5", 3},
        {"claims fewer: the engine's walk of the tree, as before", "/Count 2", 2},
        {"claims more than any document has", "/Count 99999999", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = three;
        // Only the declared page count changes; the tree still holds three pages.
        bytes.replace("/Count 3", c.count);
        try {
            PdfDocument doc = runTask(PdfDocument::open(bytes));
            // Expected counts per case: the three pages held when /Count 3 or 5 is declared, 2
            // when /Count 2 is declared.
            ASSERT_EQ(doc.pageCount(), c.pages);
            for (int i = 0; i < doc.pageCount(); ++i)
                EXPECT_EQ(runTask(doc.page(i).text()).text, QString(QChar(u'a' + i)));
        } catch (const PdfEngineException& e) {
            // Only the case marked -1 may throw, and its reason must be damaged.
            EXPECT_EQ(c.pages, -1) << e.what();
            EXPECT_EQ(e.reason(), PdfEngineException::Reason::damaged);
        }
    }
}
