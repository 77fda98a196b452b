#include "pdf/pdf_redactor.h"

#include "core/progress.h"
#include "pdf/pdf_loader.h"
#include "pdf/pdf_text_locator.h"
#include "redactor_test_support.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

QImage decodePng(const QByteArray& png) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "PNG"));
    return image;
}

// The output's page `index` rendered again at the size of the picture it holds.
QImage renderOutput(const QByteArray& pdf, int index, QSize size) {
    PdfDocument doc = runTask(PdfDocument::open(pdf));
    QImage image = runTask(doc.page(index).render(size));
    runTask(doc.release());
    return image;
}

PdfRedactError refusal(const PdfDocument& doc, const QList<EntityGroupPtr>& groups, const QMap<int, PageText>& ocr = {},
                       std::optional<QSize> firstPageSize = std::nullopt) {
    try {
        redactNow(doc, groups, ocr, false, firstPageSize);
    } catch (const PdfRedactException& e) {
        return e.error();
    }
    ADD_FAILURE() << "the redaction was not refused";
    return PdfRedactError::renderFailed;
}

// Centre pixel of the grid cell of character `index` of `page` (a `gridText`), at `scale`.
QPoint cellCentre(const PageText& page, qsizetype index, double pageHeight, double scale) {
    const PageRect& r = page.charRects()[index];
    return QPoint(int((r.left + r.right) / 2 * scale), int((pageHeight - (r.top + r.bottom) / 2) * scale));
}

// Which characters of a grid page appear covered (their cell's centre black) on a page picture.
QString coverage(const QImage& picture, const PageText& page, double pageHeight, double scale) {
    QString out;
    for (qsizetype i = 0; i < page.text().size(); ++i) {
        if (!page.charRects()[i].usable()) {
            out += QLatin1Char(' ');
            continue;
        }
        out += dark(picture.pixelColor(cellCentre(page, i, pageHeight, scale)), 0) ? QLatin1Char('#') : QLatin1Char('.');
    }
    return out;
}

}  // namespace

TEST(PdfRedactError, MessagesAndTextForms) {
    const struct {
        PdfRedactError error;
        const char* name;
        const char* message;
    } cases[] = {
        {PdfRedactError::renderFailed, "renderFailed", "黒塗りPDFの生成に失敗しました"},
        {PdfRedactError::verificationFailed, "verificationFailed",
         "黒塗り検証に失敗しました（マスク対象文字列が抽出可能なため出力を中止）"},
        {PdfRedactError::unsupportedRotation, "unsupportedRotation",
         "回転ページを含むPDFの黒塗りは未対応です（塗り漏れの恐れがあるため出力を中止）"},
        {PdfRedactError::coverageIncomplete, "coverageIncomplete",
         "一部の検出箇所の位置を特定できませんでした（塗り漏れの恐れがあるため出力を中止）"},
        {PdfRedactError::pageStraddling, "pageStraddling",
         "ページ境界をまたぐ検出箇所があるため黒塗りできません（テキスト書き出しでは置換されます。塗り漏れ防止のためPDF出力を中止）"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message(c.error), QString::fromUtf8(c.message));
        EXPECT_EQ(toString(c.error), QStringLiteral("PdfRedactError.") + QLatin1String(c.name));
        const PdfRedactException e(c.error);
        EXPECT_EQ(e.error(), c.error);
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("PdfRedactException: ") + QString::fromUtf8(c.message));
    }
    EXPECT_EQ(indexOf(PdfRedactError::pageStraddling), kPdfRedactErrorCount - 1);
}

TEST(PdfRedactor, NothingMaskedStillWritesEveryPageAsAPictureOfTheSameSize) {
    PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));
    const PdfPageInfo source = runTask(doc.page(0).info());
    const int before = PdfDocument::openCount();
    const auto result = redactNow(doc, {group({QStringLiteral("山田太郎")}, MaskDecision::undecided),
                                        group({QStringLiteral("東京都")}, MaskDecision::keep)});
    EXPECT_EQ(PdfDocument::openCount(), before);  // the reopened output was released
    EXPECT_TRUE(doc.isOpen());                    // the source was not
    EXPECT_EQ(result.boxCount, 0);
    EXPECT_EQ(result.ocrPageCount, 0);
    ASSERT_EQ(result.pageImages.size(), 1);
    const QImage picture = decodePng(result.pageImages[0]);
    EXPECT_EQ(picture.size(), QSize(int(source.width * 2), int(source.height * 2)));
    // The picture is the page as the engine renders it, with hard glyph edges.
    const QImage rendered = runTask(doc.page(0).render(picture.size(), QSizeF(picture.size()), PdfGlyphEdges::hard));
    EXPECT_EQ(largestDifference(picture, rendered), 0);

    PdfDocument out = runTask(PdfDocument::open(result.pdf));
    ASSERT_EQ(out.pageCount(), 1);
    const PdfPageInfo written = runTask(out.page(0).info());
    EXPECT_NEAR(written.width, source.width, 1e-3);
    EXPECT_NEAR(written.height, source.height, 1e-3);
    EXPECT_TRUE(runTask(PdfLoader::extractText(out)).isEmpty());
    EXPECT_LE(largestDifference(runTask(out.page(0).render(picture.size())), picture), 8);
    runTask(out.release());
}

TEST(PdfRedactor, CoversEveryMaskedOccurrenceAlsoAcrossLines) {
    // truetype.pdf: 山田太郎 on line 1, and again as 山田 at the end of line 4 and 太郎 at the start of
    // line 5; the telephone number on line 3.
    PdfDocument doc = openFixture(QStringLiteral("truetype.pdf"));
    const PdfPageInfo info = runTask(doc.page(0).info());
    const QList<EntityGroupPtr> groups{group({QStringLiteral("山田太郎")}, MaskDecision::mask, QStringLiteral("[人物1]")),
                                       group({QStringLiteral("0312345678")}, MaskDecision::mask),
                                       group({QStringLiteral("佐藤花子")}, MaskDecision::undecided)};
    const auto result = redactNow(doc, groups);
    const QList<PdfTextHit> hits = runTask(PdfTextLocator::locate(
        doc, {}, {QStringLiteral("山田太郎"), QStringLiteral("0312345678"), QStringLiteral("佐藤花子")}));
    ASSERT_EQ(hits.size(), 4);
    EXPECT_EQ(result.boxCount, 2 + 1 + 1);  // the broken occurrence counts once per line

    const QImage picture = decodePng(result.pageImages[0]);
    const QImage source = runTask(doc.page(0).render(picture.size(), QSizeF(picture.size()), PdfGlyphEdges::hard));
    const QImage again = renderOutput(result.pdf, 0, picture.size());
    const double s = picture.height() / info.height;
    for (const PdfTextHit& hit : hits) {
        for (const PageRect& r : hit.rects) {
            const QRect area = innerPixels(r, info.height, s, s);
            SCOPED_TRACE(hit.surface.toStdString());
            EXPECT_GT(nonWhitePixels(source, area), 20);  // there was ink to cover
            if (hit.surface == QStringLiteral("佐藤花子")) {
                EXPECT_EQ(largestDifference(picture.copy(area), source.copy(area)), 0);
            } else {
                EXPECT_EQ(nonBlack(picture, area), 0);
                EXPECT_EQ(nonBlack(again, area, 16), 0);
            }
        }
    }
}

TEST(PdfRedactor, CoversOccurrencesOnOcrPagesFromTheirRectangles) {
    {
        // A scanned page: its text exists only as OCR lines.
        PdfDocument doc = openFixture(QStringLiteral("scanned.pdf"));
        const PdfPageInfo info = runTask(doc.page(0).info());
        const PageText ocr = gridText(QStringLiteral("スキャンした山田太郎"), info.height, 12, 20, 30);
        const auto result = redactNow(doc, {group({QStringLiteral("山田太郎")}, MaskDecision::mask)}, {{0, ocr}});
        EXPECT_EQ(result.ocrPageCount, 1);
        EXPECT_EQ(result.boxCount, 1);
        EXPECT_EQ(coverage(decodePng(result.pageImages[0]), ocr, info.height, 2).toStdString(), "......####");
    }
    {
        // A page with a text layer and OCR lines read from a picture, after the inserted line break;
        // an occurrence runs across that break.
        PdfDocument doc = openFixture(QStringLiteral("picture_with_text.pdf"));
        const PdfPageInfo info = runTask(doc.page(0).info());
        const PageText layer = PageText::fromPdf(runTask(doc.page(0).text()));
        const PageText ocr = layer.append(gridText(QStringLiteral("文字画像の中の鈴木一郎"), info.height, 10, 20, 6));
        const auto result = redactNow(doc,
                                      {group({QStringLiteral("鈴木一郎")}, MaskDecision::mask),
                                       group({layer.text().right(2) + QStringLiteral("文字")}, MaskDecision::mask)},
                                      {{0, ocr}});
        EXPECT_EQ(result.ocrPageCount, 1);
        EXPECT_EQ(result.boxCount, 1 + 2);
        const QString covered = coverage(decodePng(result.pageImages[0]), ocr, info.height, 2);
        EXPECT_EQ(covered.right(11).toStdString(), "##.....####");
    }
}

TEST(PdfRedactor, ProtectionIsJudgedPairByPair) {
    const auto M = MaskDecision::mask;
    const auto U = MaskDecision::undecided;
    const auto K = MaskDecision::keep;
    const struct {
        const char* what;
        QStringList pages;
        QList<std::pair<QString, MaskDecision>> groups;
        QStringList covered;  // per page: '#' for a covered character
        int boxes;
    } cases[] = {
        {"masked inside a longer undecided one stays uncovered, elsewhere it is covered",
         {"ABX AB"}, {{"AB", M}, {"ABX", U}}, {"....##"}, 1},
        {"equal length, the protecting one starts earlier", {"ABC"}, {{"BC", M}, {"AB", U}}, {"..."}, 0},
        {"equal length, the protecting one starts later", {"ABC"}, {{"AB", M}, {"BC", K}}, {"##."}, 1},
        {"equal length and the same start: covered", {"A B"}, {{"AB", M}, {"A B", U}}, {"###"}, 1},
        {"a shorter protecting one inside does not protect", {"ABCD"}, {{"ABC", M}, {"BC", K}}, {"###."}, 1},
        {"a longer kept one protects", {"XABY"}, {{"AB", M}, {"XAB", K}}, {"...."}, 0},
        {"a protecting one inside a longer masked one still protects its shorter neighbour",
         {"ABCDE"}, {{"AB", M}, {"ABCDE", M}, {"ABC", U}}, {"#####"}, 1},
        {"the same string masked and undecided is covered", {"AB"}, {{"AB", U}, {"AB", M}}, {"##"}, 1},
        {"protection does not reach another page", {"AB", "ABC"}, {{"AB", M}, {"ABC", U}}, {"##", "..."}, 1},
        {"touching but not overlapping does not protect", {"ABCD"}, {{"AB", M}, {"CD", U}}, {"##.."}, 1},
        {"a protecting one located after a longer one that starts later on the page still protects",
         {"QABZ PQRS AB"}, {{"AB", M}, {"PQRS", U}, {"QAB", U}}, {"..........##"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PdfDocument doc = blankDocument(int(c.pages.size()));
        QMap<int, PageText> ocr;
        for (int i = 0; i < c.pages.size(); ++i) ocr.insert(i, gridText(c.pages[i]));
        QList<EntityGroupPtr> groups;
        for (const auto& [surface, decision] : c.groups) groups.append(group({surface}, decision));
        const auto result = redactNow(doc, groups, ocr);
        EXPECT_EQ(result.boxCount, c.boxes);
        for (int i = 0; i < c.pages.size(); ++i)
            EXPECT_EQ(coverage(decodePng(result.pageImages[i]), ocr[i], 100, 2).toStdString(), c.covered[i].toStdString())
                << "page " << i;
    }
}

TEST(PdfRedactor, DrawTokenOnlyWhenItFits) {
    const QStringList tokens{QStringLiteral("[人物1]"), QStringLiteral("甲"), QStringLiteral("COMPANY_A"),
                             QStringLiteral("■■■")};
    const double s = 2;
    auto draw = [&](const QString& token, const QRectF& r) {
        QImage canvas(600, 200, QImage::Format_RGB888);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        TestAccess<PdfRedactor>::_drawToken(painter, token, r, s);
        painter.end();
        return canvas;
    };
    for (const QString& token : tokens) {
        SCOPED_TRACE(token.toStdString());
        const QRectF wide(20, 20, 500, 40);
        const QImage drawn = draw(token, wide);
        // Drawn in white, inside the box, about its centre.
        EXPECT_GT(brightPixels(drawn, wide.toAlignedRect()), 30);
        EXPECT_EQ(brightPixels(drawn, drawn.rect()), brightPixels(drawn, wide.toAlignedRect()));
        QRect bounds;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y).lightness() > 128) bounds |= QRect(x, y, 1, 1);
        EXPECT_NEAR(bounds.center().x(), wide.center().x(), 4);
        EXPECT_NEAR(bounds.center().y(), wide.center().y(), 6);
        // Too low: the font would be under 4 pixels per point.
        EXPECT_EQ(brightPixels(draw(token, QRectF(20, 20, 500, 4 * s / 0.65 - 0.5)), QRect(0, 0, 600, 200)), 0);
        // Too narrow.
        EXPECT_EQ(brightPixels(draw(token, QRectF(20, 20, 6, 40)), QRect(0, 0, 600, 200)), 0);
    }
    // The font is capped at 12 pixels per point: a very tall box gets the same token as a box of
    // 12 × s / 0.65.
    EXPECT_EQ(largestDifference(draw(QStringLiteral("甲"), QRectF(100, 0, 100, 200)).copy(100, 0, 100, 200),
                                draw(QStringLiteral("甲"), QRectF(100, 100 - 12 * s / 0.65 / 2, 100, 12 * s / 0.65))
                                    .copy(100, 0, 100, 200)),
              0);
}

TEST(PdfRedactor, TokensRenderRealGlyphsInTheDefaultFont) {
    // A font without the glyphs draws the same empty box for each of them.
    auto glyph = [](const QString& text) {
        QImage canvas(120, 80, QImage::Format_RGB888);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        TestAccess<PdfRedactor>::_drawToken(painter, text, QRectF(0, 0, 120, 80), 2);
        painter.end();
        return canvas;
    };
    const QStringList glyphs{QStringLiteral("人"), QStringLiteral("物"), QStringLiteral("甲"), QStringLiteral("乙"),
                             QStringLiteral("■"), QStringLiteral("A")};
    for (int i = 0; i < glyphs.size(); ++i) {
        EXPECT_GT(brightPixels(glyph(glyphs[i]), QRect(0, 0, 120, 80)), 20) << glyphs[i].toStdString();
        for (int j = i + 1; j < glyphs.size(); ++j)
            EXPECT_GT(largestDifference(glyph(glyphs[i]), glyph(glyphs[j])), 128)
                << glyphs[i].toStdString() << " " << glyphs[j].toStdString();
    }
    // ■ fills most of its square.
    EXPECT_GT(brightPixels(glyph(QStringLiteral("■")), QRect(0, 0, 120, 80)), 250);
}

TEST(PdfRedactor, TokensOnlyForFreshHitsAndLaterBoxesCoverEarlierTokens) {
    // 山田太郎 is masked with one token, 山田 with another: the box of the 山田 inside 山田太郎 comes
    // later and covers the left part of the first token; the lone 山田 gets its own token.
    const double height = 200;
    const PageText page = gridText(QStringLiteral("山田太郎と山田"), height, 24, 10, 40);
    auto run = [&](bool drawTokens, const QString& token1, const QString& token2) {
        PdfDocument doc = blankDocument(1, 300, height);
        const auto result = redactNow(doc,
                                      {group({QStringLiteral("山田太郎")}, MaskDecision::mask, token1),
                                       group({QStringLiteral("山田")}, MaskDecision::mask, token2)},
                                      {{0, page}}, drawTokens);
        EXPECT_EQ(result.boxCount, 3);
        return decodePng(result.pageImages[0]);
    };
    auto box = [&](qsizetype from, qsizetype to) {
        const PageRect& a = page.charRects()[from];
        const PageRect& b = page.charRects()[to - 1];
        return innerPixels(PageRect{a.left - 1, a.top + 1, b.right + 1, b.bottom - 1}, height, 2, 2);
    };
    const QImage withTokens = run(true, QStringLiteral("COMPANY_A"), QStringLiteral("甲"));
    EXPECT_EQ(brightPixels(withTokens, box(0, 2)), 0);  // covered by the later box of 山田
    EXPECT_GT(brightPixels(withTokens, box(2, 4)), 20);  // the right part of COMPANY_A remains
    EXPECT_GT(brightPixels(withTokens, box(5, 7)), 20);  // 甲 on the lone 山田
    for (const QImage& plain : {run(false, QStringLiteral("COMPANY_A"), QStringLiteral("甲")),
                                run(true, QString(), QString())}) {
        EXPECT_EQ(nonBlack(plain, box(0, 4)), 0);
        EXPECT_EQ(nonBlack(plain, box(5, 7)), 0);
    }
}

TEST(PdfRedactor, RefusesRotatedPagesBeforeAnythingElse) {
    PdfDocument doc = openFixture(QStringLiteral("rotated.pdf"));
    EXPECT_EQ(refusal(doc, {}), PdfRedactError::unsupportedRotation);
    // Also when an occurrence without a position would fail too.
    const QMap<int, PageText> ocr{{0, PageText(QStringLiteral("山田太郎"), {})}};
    EXPECT_EQ(refusal(doc, {group({QStringLiteral("山田太郎")}, MaskDecision::mask)}, ocr),
              PdfRedactError::unsupportedRotation);
}

TEST(PdfRedactor, RefusesOccurrencesWithoutAPosition) {
    PdfDocument doc = blankDocument(1);
    const PageText noRects(QStringLiteral("山田太郎様"), {});
    PageText partly = gridText(QStringLiteral("山田太郎"));
    partly = PageText(partly.text(), partly.charRects().mid(0, 3));
    const struct {
        const char* what;
        PageText page;
        QList<EntityGroupPtr> groups;
    } cases[] = {
        {"no rectangle at all", noRects, {group({QStringLiteral("山田太郎")}, MaskDecision::mask)}},
        {"one character without a rectangle", partly, {group({QStringLiteral("山田太郎")}, MaskDecision::mask)}},
        {"even when a longer protecting occurrence would keep it uncovered", noRects,
         {group({QStringLiteral("山田太郎")}, MaskDecision::mask),
          group({QStringLiteral("山田太郎様")}, MaskDecision::undecided)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(doc, c.groups, {{0, c.page}}), PdfRedactError::coverageIncomplete);
    }
    // Without anything masked, positions do not matter.
    EXPECT_EQ(redactNow(doc, {group({QStringLiteral("山田太郎")}, MaskDecision::keep)}, {{0, noRects}}).boxCount, 0);
}

TEST(PdfRedactor, RefusesMaskedStringsAcrossAPageBoundary) {
    {
        // Text layers: the first page ends with YAMA, the second starts with DA.
        PdfDocument doc = runTask(PdfDocument::open(syntheticPdf(textPages({"Mr YAMA", "DA and Mr TARO"}))));
        EXPECT_EQ(refusal(doc, {group({QStringLiteral("YAMADA")}, MaskDecision::mask)}), PdfRedactError::pageStraddling);
        // Covered on its own page, the same string is fine.
        EXPECT_EQ(redactNow(doc, {group({QStringLiteral("TARO")}, MaskDecision::mask)}).boxCount, 1);
    }
    {
        // OCR pages, with white space at the boundary.
        PdfDocument doc = blankDocument(2);
        const QMap<int, PageText> ocr{{0, gridText(QStringLiteral("担当は山田 "))}, {1, gridText(QStringLiteral("太郎です"))}};
        EXPECT_EQ(refusal(doc, {group({QStringLiteral("山田太郎")}, MaskDecision::mask)}, ocr),
                  PdfRedactError::pageStraddling);
    }
}

TEST(PdfRedactor, RefusesPagesThatCannotBeRendered) {
    const struct {
        const char* what;
        double width;
        double height;
        std::optional<QSize> firstPageSize;
    } cases[] = {
        {"14,400 points square: too many pixels", 14400, 14400, std::nullopt},
        {"an empty first page size", 200, 100, QSize(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PdfDocument doc = blankDocument(2, c.width, c.height);
        const int before = PdfDocument::openCount();
        EXPECT_EQ(refusal(doc, {}, {}, c.firstPageSize), PdfRedactError::renderFailed);
        EXPECT_EQ(PdfDocument::openCount(), before);
    }
}

TEST(PdfRedactor, ZeroSizedPagesGiveNoPartialOutput) {
    // The engine gives a page with an empty media box a default size (US Letter); whatever it
    // does, the result is a refusal or a complete, verified output, never a part of one.
    PdfDocument doc = runTask(PdfDocument::open(syntheticPdf({SyntheticPage{0, 0, {"AB"}}, SyntheticPage{200, 100, {"CD"}}})));
    try {
        const auto result = redactNow(doc, {group({QStringLiteral("CD")}, MaskDecision::mask)});
        PdfDocument out = runTask(PdfDocument::open(result.pdf));
        EXPECT_EQ(out.pageCount(), 2);
        EXPECT_EQ(result.pageImages.size(), 2);
        EXPECT_TRUE(runTask(PdfLoader::extractText(out)).isEmpty());
        runTask(out.release());
    } catch (const PdfRedactException& e) {
        EXPECT_EQ(e.error(), PdfRedactError::renderFailed);
    }
}

TEST(PdfRedactor, VerificationRefusesAnyExtractableText) {
    auto verdict = [](const QByteArray& pdf, const QStringList& surfaces) -> std::optional<PdfRedactError> {
        try {
            runTask(TestAccess<PdfRedactor>::_verify(pdf, surfaces));
        } catch (const PdfRedactException& e) {
            return e.error();
        }
        return std::nullopt;
    };
    const int before = PdfDocument::openCount();
    EXPECT_EQ(verdict(syntheticPdf(textPages({"", ""})), {QStringLiteral("YAMADA")}), std::nullopt);
    EXPECT_EQ(verdict(syntheticPdf(textPages({"", "Mr YAMADA"})), {QStringLiteral("YAMADA")}),
              PdfRedactError::verificationFailed);
    // Any character at all, masked or not.
    EXPECT_EQ(verdict(syntheticPdf(textPages({"x"})), {QStringLiteral("YAMADA")}), PdfRedactError::verificationFailed);
    EXPECT_EQ(verdict(syntheticPdf(textPages({"x"})), {}), PdfRedactError::verificationFailed);
    // White space only is no text.
    EXPECT_EQ(verdict(syntheticPdf(textPages({"   "})), {QStringLiteral("YAMADA")}), std::nullopt);
    // Bytes that do not open.
    EXPECT_EQ(verdict(fixtureBytes(QStringLiteral("damaged.pdf")), {}), PdfRedactError::verificationFailed);
    EXPECT_EQ(verdict(QByteArray("%PDF-1.7\n"), {}), PdfRedactError::verificationFailed);
    EXPECT_EQ(PdfDocument::openCount(), before);
}

TEST(PdfRedactor, FirstPageSizeAndScale) {
    PdfDocument doc = runTask(PdfDocument::open(syntheticPdf({SyntheticPage{200, 100, {"AB"}}, SyntheticPage{301.3, 151.9, {"AB"}}})));
    {
        const auto result = redactNow(doc, {group({QStringLiteral("AB")}, MaskDecision::mask)}, {}, false, QSize(1000, 1414), 2);
        ASSERT_EQ(result.pageImages.size(), 2);
        EXPECT_EQ(decodePng(result.pageImages[0]).size(), QSize(1000, 1414));
        EXPECT_EQ(decodePng(result.pageImages[1]).size(), QSize(602, 303));  // cut toward zero
        EXPECT_EQ(result.boxCount, 2);
        // The box of page 0 follows the stretched page: its pixels per point differ on each axis.
        const QImage first = decodePng(result.pageImages[0]);
        const PdfTextHit hit = runTask(PdfTextLocator::locate(doc, {}, {QStringLiteral("AB")})).first();
        EXPECT_EQ(nonBlack(first, innerPixels(hit.rects[0], 100, 1000 / 200.0, 1414 / 100.0)), 0);
        PdfDocument out = runTask(PdfDocument::open(result.pdf));
        const PdfPageInfo p0 = runTask(out.page(0).info());
        const PdfPageInfo p1 = runTask(out.page(1).info());
        EXPECT_NEAR(p0.width, 200, 1e-3);
        EXPECT_NEAR(p0.height, 100, 1e-3);
        EXPECT_NEAR(p1.width, 301.3, 1e-3);
        EXPECT_NEAR(p1.height, 151.9, 1e-3);
        runTask(out.release());
    }
    {
        const auto result = redactNow(doc, {}, {}, false, std::nullopt, 1.5);
        EXPECT_EQ(decodePng(result.pageImages[0]).size(), QSize(300, 150));
        EXPECT_EQ(decodePng(result.pageImages[1]).size(), QSize(451, 227));
    }
    {
        // Without keepPageImages the result holds none.
        PdfRedactOptions options;
        options.scale = 2;
        const auto result = runTask(PdfRedactor::redact(doc, {}, options));
        EXPECT_TRUE(result.pageImages.isEmpty());
        EXPECT_FALSE(result.pdf.isEmpty());
    }
}

TEST(PdfRedactor, ReportsBeforeEveryPageAndCancelsOnlyBeforeAPage) {
    PdfDocument doc = blankDocument(3);
    QList<double> reports;
    bool cancel = false;
    Progress progress([&](double f) { reports.append(f); }, [&] { return cancel; });
    redactNow(doc, {}, {}, false, std::nullopt, 2, progress);
    EXPECT_EQ(reports, (QList<double>{0.0, 1.0 / 3, 2.0 / 3}));

    reports.clear();
    Progress cancelling([&](double f) {
        reports.append(f);
        cancel = reports.size() == 2;  // asked while page 1 is being made
    }, [&] { return cancel; });
    const int before = PdfDocument::openCount();
    EXPECT_THROW(redactNow(doc, {}, {}, false, std::nullopt, 2, cancelling), Cancelled);
    EXPECT_EQ(reports, (QList<double>{0.0, 1.0 / 3}));  // page 1 was finished, page 2 never started
    EXPECT_EQ(PdfDocument::openCount(), before);

    reports.clear();
    cancel = true;
    EXPECT_THROW(redactNow(doc, {}, {}, false, std::nullopt, 2, progress), Cancelled);
    EXPECT_TRUE(reports.isEmpty());
}

TEST(PdfRedactor, ADamagedFileIsRedactedAsItWasReviewed) {
    // A damaged file whose cross-reference table leads to one page, and whose repaired table (made
    // when the engine first meets the damaged object: the appearance of a stamp, drawn only when
    // the page is shown) leads to another. What intake reads is what the output shows, masks
    // included, however the pages were used in between.
    const QByteArray bytes = fixtureBytes(QStringLiteral("swapped_on_repair.pdf"));
    PdfLoadResult loaded = runTask(PdfLoader::loadPdf(
        bytes, ReadEmbedded(), [](PdfPage) -> QCoro::Task<PageText> { co_return PageText(); }, Progress()));
    const PdfDocument& doc = loaded.document;
    const QString reviewed = loaded.text;
    ASSERT_FALSE(reviewed.trimmed().isEmpty());

    // The preview shows the page, the warning check reads its annotations; the page stays the same.
    const QImage shown = runTask(doc.page(0).render(QSize(800, 240)));
    EXPECT_FALSE(shown.isNull());
    EXPECT_NO_THROW(runTask(PdfLoader::hasTextBearingAnnotations(bytes, doc)));
    EXPECT_EQ(runTask(doc.page(0).text()).text, reviewed);
    EXPECT_EQ(runTask(PdfLoader::extractText(doc)), reviewed);

    // Every word after the first masked: the output shows nothing outside their boxes but the first.
    QStringList words = reviewed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(words.size(), 2);
    const QString first = words.takeFirst();
    QList<EntityGroupPtr> groups;
    for (const QString& w : words) groups.append(group({w}, MaskDecision::mask));
    const PdfRedactResult result = redactNow(doc, groups);
    EXPECT_EQ(result.boxCount, words.size());
    const QImage output = decodePng(result.pageImages[0]);
    const QList<PdfTextHit> hits = runTask(PdfTextLocator::locate(doc, {}, QStringList(words) << first));
    const PdfPageInfo info = runTask(doc.page(0).info());
    QImage allowed(output.size(), QImage::Format_Grayscale8);
    allowed.fill(0);
    {
        QPainter painter(&allowed);
        for (const PdfTextHit& hit : hits) {
            for (const PageRect& r : hit.rects) {
                painter.fillRect(innerPixels(PageRect{r.left - 1, r.top + 1, r.right + 1, r.bottom - 1}, info.height, 2, 2),
                                 Qt::white);
            }
        }
    }
    int inkElsewhere = 0;
    for (int y = 0; y < output.height(); ++y)
        for (int x = 0; x < output.width(); ++x)
            if (qGray(allowed.pixel(x, y)) == 0 && qGray(output.pixel(x, y)) < 200) ++inkElsewhere;
    EXPECT_EQ(inkElsewhere, 0) << "ink outside the reviewed text";
    // The masked words are covered.
    for (const PdfTextHit& hit : hits) {
        if (hit.surface == first) continue;
        for (const PageRect& r : hit.rects) EXPECT_EQ(nonBlack(output, innerPixels(r, info.height, 2, 2)), 0);
    }
    runTask(loaded.document.release());
}
