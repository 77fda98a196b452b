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
#include "redactor_test_support.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

QString leakFixture(const QString& name) { return QStringLiteral(INKSHADE_FIXTURES "/ocr/leak/") + name; }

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

struct LeakPage {
    QString pdf;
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

}  // namespace

TEST(OcrLeak, MaskedNamesOnOcrPagesLeaveNoInkOutsideTheirBoxes) {
    const LeakFixture fixture = loadFixture();
    ASSERT_EQ(fixture.pages.size(), 12);
    // The real models: the detector installed by the bootstrap, the committed recognizer.
    ASSERT_TRUE(QFile::exists(QStringLiteral(INKSHADE_SOURCE_DIR "/assets/ocr/det.onnx")));
    ASSERT_TRUE(QFile::exists(QStringLiteral(INKSHADE_SOURCE_DIR "/assets/ocr/japan_rec.onnx")));
    std::unique_ptr<OcrEngine> engine = runTask(OcrEngine::fromAssets(AssetLoader(QStringLiteral(INKSHADE_SOURCE_DIR))));

    int masked = 0;
    std::map<double, int> leakingByScale;
    for (const LeakPage& page : fixture.pages) {
        SCOPED_TRACE(page.pdf.toStdString());
        PdfDocument doc = runTask(PdfDocument::open(leakBytes(page.pdf)));
        const PageText text = runTask(engine->_read(doc.page(0), Progress()));
        ASSERT_EQ(text.charRects().size(), text.text().size());

        // Every name was read, as often as it stands on the page: a name the recognizer misread could
        // not be masked, and the test would show nothing about the boxes.
        QList<EntityGroupPtr> groups;
        for (const QString& name : page.names) {
            EXPECT_EQ(SurfaceMatcher::ranges(name, text.text()).size(), page.names.count(name))
                << name.toStdString() << " in " << text.text().toStdString();
            groups.append(group({name}, MaskDecision::mask));
        }
        masked += int(page.glyphs.size());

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
            leakingByScale[scale] += int(uncovered.size());
            for (const auto& [label, pixels] : uncovered) {
                const MaskedGlyph& g = page.glyphs.at(label);
                ADD_FAILURE() << "at " << scale << " px/pt, " << pixels << " ink pixels of " << g.character.toStdString()
                              << " in " << g.name.toStdString() << " lie outside the boxes";
            }
        }
        runTask(doc.release());
    }
    for (const auto& [scale, leaking] : leakingByScale)
        std::cout << "[ ocr leak ] at " << scale << " px/pt: " << leaking << " of " << masked
                  << " masked glyphs with ink outside their boxes\n";
    runTask(engine->dispose());
}
