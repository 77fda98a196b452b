// The red-ink test of the redactor: a name drawn in red in every font kind (TrueType, CID-keyed
// CFF, Type1, Type3, vertical writing) under every text matrix a form may use (condensed with Tz,
// flattened, stretched, sheared, turned, raised, stroked), masked and redacted at 1, 2 and 3 pixels
// per point. No red pixel may remain: any one left is ink of a masked character that the boxes
// missed. The pages are made by tools/pdf_fixtures/make_crafted.py.

#include "pdf/pdf_redactor.h"

#include "pdf/pdf_text_locator.h"
#include "redactor_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// In the order of the fixture's pages: every font kind with every text matrix.
const char* const kFontKinds[] = {"TrueType", "CID", "Type1", "Type3", "vertical"};
const char* const kTransforms[] = {"plain",        "condensed 60%", "condensed 50%", "condensed 40%", "flattened 50%",
                                   "stretched x2", "stretched x3",  "stretched x4",  "shear 0.5",     "rotated 90",
                                   "rotated 30",   "rise",          "stroked"};
constexpr int kTransformCount = int(std::size(kTransforms));

bool red(QRgb p) { return qRed(p) >= 128 && qGreen(p) < 100 && qBlue(p) < 100; }

int redPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) n += red(line[x]) ? 1 : 0;
    }
    return n;
}

std::string caseName(int page) {
    return std::string(kFontKinds[page / kTransformCount]) + ", " + kTransforms[page % kTransformCount];
}

}  // namespace

TEST(PdfRedactorInk, NoInkOfAMaskedCharacterIsLeftWhateverTheFontAndTextMatrix) {
    PdfDocument doc = openFixture(QStringLiteral("ink_cases.pdf"));
    ASSERT_EQ(doc.pageCount(), int(std::size(kFontKinds)) * kTransformCount);
    const QList<EntityGroupPtr> groups{group({QStringLiteral("山田太郎"), QStringLiteral("鈴木一郎")}, MaskDecision::mask)};

    // Every page holds the name once, in red ink that the redaction has to cover.
    const QList<PdfTextHit> hits =
        runTask(PdfTextLocator::locate(doc, {}, {QStringLiteral("山田太郎"), QStringLiteral("鈴木一郎")}));
    QList<int> hitsPerPage(doc.pageCount(), 0);
    for (const PdfTextHit& hit : hits) ++hitsPerPage[hit.pageIndex];
    for (int p = 0; p < doc.pageCount(); ++p) {
        EXPECT_EQ(hitsPerPage[p], 1) << caseName(p);
        const QImage source = runTask(doc.page(p).render(QSize(640, 640))).convertToFormat(QImage::Format_RGB32);
        EXPECT_GT(redPixels(source), 20) << caseName(p);
    }

    for (double scale : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(::testing::Message() << scale << " px/pt");
        const PdfRedactResult result = redactNow(doc, groups, {}, false, std::nullopt, scale);
        ASSERT_EQ(result.pageImages.size(), doc.pageCount());
        std::string left;  // the cases that leave red ink, with the count of red pixels
        for (int p = 0; p < doc.pageCount(); ++p) {
            QImage page;
            ASSERT_TRUE(page.loadFromData(result.pageImages[p], "PNG"));
            const int n = redPixels(page.convertToFormat(QImage::Format_RGB32));
            if (n > 0) left += "  " + caseName(p) + ": " + std::to_string(n) + " red pixels\n";
        }
        EXPECT_TRUE(left.empty()) << "ink left after redaction:\n" << left;
    }
}
