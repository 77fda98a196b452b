// Leak test of OCR pages: image-only pages of Japanese lines (several fonts and sizes, clean and
// made to look scanned) are read by the real OCR models, every name on them is masked and the page
// is redacted. The fixture knows the ink of every glyph of every name from the step that drew the
// page (tools/ocr/make_leak_pages.py); no pixel of that ink may lie outside the black boxes.
//
// The text is drawn in dark grey, never black, so that a pixel of the output is covered exactly
// when it is black; the test first shows that no ink pixel is black before redaction.

#include "core/surface_matcher.h"
#include "pdf/ocr/ocr_engine.h"
#include "pdf/pdf_redactor.h"
#include "pdf/pdf_text_locator.h"
#include "redactor_test_support.h"
#include "support/test_bridge.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <memory>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// The committed pages, or a larger set made by the same script (make_leak_pages.py DIR VARIANTS)
// named by INKSHADE_OCR_LEAK_PAGES.
QString leakFixture(const QString& name) {
    const QString dir = qEnvironmentVariable("INKSHADE_OCR_LEAK_PAGES", QStringLiteral(INKSHADE_FIXTURES "/ocr/leak"));
    return dir + u'/' + name;
}

QByteArray leakBytes(const QString& name) {
    QFile file(leakFixture(name));
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

// A covering box is opaque black; ink is never darker than this.
constexpr int kBoxTolerance = 8;

struct MaskedGlyph {
    int label = 0;
    QString character;
    QString name;
};

// A glyph that stands two or more glyphs away from the name on its line: no box may reach it.
struct FarGlyph {
    QString character;
    QString name;  // the name on its line
    QRect box;     // its ink, in the pixels of the fixture's grid
};

struct LeakPage {
    QString pdf;
    QList<FarGlyph> farGlyphs;
    QImage ink;  // pixel value k: ink of the masked glyph with label k
    double width = 0;
    double height = 0;
    QStringList names;
    std::map<int, MaskedGlyph> glyphs;
};

struct LeakFixture {
    double scale = 0;  // pixels per point of the pages' pictures and of the ink masks
    QList<LeakPage> pages;
};

LeakFixture loadFixture() {
    const QJsonObject root = QJsonDocument::fromJson(leakBytes(QStringLiteral("pages.json"))).object();
    LeakFixture fixture;
    fixture.scale = root[u"scale"].toDouble();
    for (const QJsonValue& p : root[u"pages"].toArray()) {
        const QJsonObject o = p.toObject();
        LeakPage page;
        page.pdf = o[u"pdf"].toString();
        page.ink = QImage(leakFixture(o[u"ink"].toString())).convertToFormat(QImage::Format_Grayscale8);
        page.width = o[u"width"].toDouble();
        page.height = o[u"height"].toDouble();
        for (const QJsonValue& n : o[u"names"].toArray()) page.names.append(n.toString());
        // Line i holds name i; its glyphs (blank characters have no box) are counted apart from it.
        const QJsonArray lines = o[u"lines"].toArray();
        for (qsizetype i = 0; i < lines.size() && i < page.names.size(); ++i) {
            const QString text = lines[i][u"text"].toString();
            const QJsonArray boxes = lines[i][u"chars"].toArray();
            const qsizetype start = text.indexOf(page.names[i]);
            const qsizetype end = start + page.names[i].size();
            QList<qsizetype> ordinal(text.size(), -1);
            for (qsizetype c = 0, n = 0; c < text.size(); ++c)
                if (boxes[c].isArray()) ordinal[c] = n++;
            qsizetype first = -1;
            qsizetype last = -1;
            for (qsizetype c = start; c < end; ++c) {
                if (ordinal[c] < 0) continue;
                if (first < 0) first = ordinal[c];
                last = ordinal[c];
            }
            for (qsizetype c = 0; c < text.size(); ++c) {
                if (ordinal[c] < 0 || (ordinal[c] > first - 2 && ordinal[c] < last + 2)) continue;
                const QJsonArray b = boxes[c].toArray();
                page.farGlyphs.append({text.mid(c, 1), page.names[i], QRect(QPoint(b[0].toInt(), b[1].toInt()),
                                                              QPoint(b[2].toInt() - 1, b[3].toInt() - 1))});
            }
        }
        for (const QJsonValue& g : o[u"glyphs"].toArray()) {
            const QJsonObject go = g.toObject();
            const int label = go[u"label"].toInt();
            page.glyphs[label] = MaskedGlyph{label, go[u"char"].toString(), go[u"name"].toString()};
        }
        fixture.pages.append(std::move(page));
    }
    return fixture;
}

// Ink pixels of each masked glyph (by label) that `covered` does not accept. An ink pixel of the
// fixture's grid is a square of 1 / scale points; at another output scale every output pixel that
// square touches must be covered.
std::map<int, int> uncoveredInk(const LeakPage& page, double fixtureScale, const QImage& output,
                                const std::function<bool(QColor)>& covered) {
    const double sx = output.width() / page.width;
    const double sy = output.height() / page.height;
    std::map<int, int> uncovered;
    for (int y = 0; y < page.ink.height(); ++y) {
        const uchar* row = page.ink.constScanLine(y);
        for (int x = 0; x < page.ink.width(); ++x) {
            if (row[x] == 0) continue;
            const int x0 = int(std::floor(x / fixtureScale * sx));
            const int x1 = std::min(output.width(), int(std::ceil((x + 1) / fixtureScale * sx)));
            const int y0 = int(std::floor(y / fixtureScale * sy));
            const int y1 = std::min(output.height(), int(std::ceil((y + 1) / fixtureScale * sy)));
            bool ok = true;
            for (int oy = y0; oy < y1 && ok; ++oy)
                for (int ox = x0; ox < x1 && ok; ++ox) ok = covered(output.pixelColor(ox, oy));
            if (!ok) ++uncovered[row[x]];
        }
    }
    return uncovered;
}

bool black(QColor c) { return dark(c, kBoxTolerance); }

// A page rectangle in the pixels of the fixture's grid.
QRectF fixturePixels(const PageRect& r, double pageHeight, double scale) {
    return QRectF(QPointF(r.left * scale, (pageHeight - r.top) * scale),
                  QPointF(r.right * scale, (pageHeight - r.bottom) * scale));
}

}  // namespace

TEST(OcrLeak, MaskedNamesOnOcrPagesLeaveNoInkOutsideTheirBoxes) {
    const LeakFixture fixture = loadFixture();
    ASSERT_GE(fixture.pages.size(), 12);
    // The real models: the detector installed by the bootstrap, the committed recognizer.
    ASSERT_TRUE(QFile::exists(QStringLiteral(INKSHADE_SOURCE_DIR "/assets/ocr/det.onnx")));
    ASSERT_TRUE(QFile::exists(QStringLiteral(INKSHADE_SOURCE_DIR "/assets/ocr/japan_rec.onnx")));
    std::unique_ptr<OcrEngine> engine = runTask(OcrEngine::fromAssets(AssetLoader(QStringLiteral(INKSHADE_SOURCE_DIR)), test::bridge()));

    int masked = 0;
    int names = 0;
    int notRead = 0;
    std::map<double, int> leakingByScale;
    std::map<double, int> leakingNamesByScale;
    for (const LeakPage& page : fixture.pages) {
        SCOPED_TRACE(page.pdf.toStdString());
        PdfDocument doc = runTask(PdfDocument::open(leakBytes(page.pdf)));
        const PageText text = runTask(engine->_read(doc.page(0), Progress()));
        ASSERT_EQ(text.charRects().size(), text.text().size());

        // Every name was read, as often as it stands on the page: a name the recognizer misread could
        // not be masked, and would tell nothing about the boxes (its glyphs are left out of the
        // figures below).
        QList<EntityGroupPtr> groups;
        QSet<QString> misread;
        for (const QString& name : page.names) {
            const qsizetype read = SurfaceMatcher::ranges(name, text.text()).size();
            EXPECT_EQ(read, page.names.count(name)) << name.toStdString() << " in " << text.text().toStdString();
            if (read < page.names.count(name)) misread.insert(name);
            groups.append(group({name}, MaskDecision::mask));
        }
        for (const auto& [label, g] : page.glyphs) masked += misread.contains(g.name) ? 0 : 1;
        names += int(page.names.size() - misread.size());
        notRead += int(misread.size());

        // Before redaction the ink is there and nothing of it is black.
        const QImage source = runTask(doc.page(0).render(
            QSize(int(page.width * fixture.scale), int(page.height * fixture.scale))));
        const std::map<int, int> blackInk = uncoveredInk(page, fixture.scale, source, [](QColor c) { return !black(c); });
        EXPECT_TRUE(blackInk.empty()) << "ink drawn in black: the check could not tell it from a box";
        ASSERT_EQ(int(page.glyphs.size()), int(uncoveredInk(page, fixture.scale, source, [](QColor) { return false; }).size()));

        // Redacted at the pictures' own pixel grid and at the application's 2 pixels per point.
        const QMap<int, PageText> ocrPages{{0, text}};
        for (const double scale : {fixture.scale, 2.0}) {
            const PdfRedactResult result = redactNow(doc, groups, ocrPages, false, std::nullopt, scale);
            ASSERT_EQ(result.pageImages.size(), 1);
            const QImage output = QImage::fromData(result.pageImages[0]).convertToFormat(QImage::Format_RGB32);
            const std::map<int, int> uncovered = uncoveredInk(page, fixture.scale, output, black);
            QSet<QString> leakingNames;
            for (const auto& [label, pixels] : uncovered) {
                const MaskedGlyph& g = page.glyphs.at(label);
                if (misread.contains(g.name)) continue;
                ++leakingByScale[scale];
                leakingNames.insert(g.name);
                ADD_FAILURE() << "at " << scale << " px/pt, " << pixels << " ink pixels of " << g.character.toStdString()
                              << " in " << g.name.toStdString() << " lie outside the boxes";
            }
            leakingNamesByScale[scale] += int(leakingNames.size());
        }

        // The boxes stay near their names: none reaches a glyph on the name's line that stands two
        // or more glyphs away from it, so the test cannot pass by boxes that blacken whole lines.
        const QList<PdfTextHit> hits = runTask(PdfTextLocator::locate(doc, ocrPages, page.names));
        for (const PdfTextHit& hit : hits)
            for (const PageRect& r : hit.rects)
                for (const FarGlyph& g : page.farGlyphs)
                    EXPECT_FALSE(g.name == hit.surface &&
                                 fixturePixels(r, page.height, fixture.scale).intersects(QRectF(g.box)))
                        << "the box of " << hit.surface.toStdString() << " reaches " << g.character.toStdString();
        runTask(doc.release());
    }
    for (const double scale : {fixture.scale, 2.0})
        (void)leakingByScale[scale];
    for (const auto& [scale, leaking] : leakingByScale)
        std::cout << "[ ocr leak ] at " << scale << " px/pt: " << leaking << " of " << masked
                  << " masked glyphs and " << leakingNamesByScale[scale] << " of " << names
                  << " masked names with ink outside their boxes (" << notRead << " names not read)\n";
    runTask(engine->dispose());
}
