// PDF intake with the OCR engine behind its page callbacks, as the application model wires them:
// a blank page is read whole; a page with a text layer is searched for text regions at 1 pixel
// per point and, when some overlap no character of the layer, read again at 3 pixels per point for
// those lines only, which follow the text layer after a line break.
#include "core/document_load_error.h"
#include "pdf/ocr/embedded_text.h"
#include "pdf/ocr/ocr_engine.h"
#include "pdf/pdf_loader.h"
#include "pdf/pdf_text_locator.h"
#include "pdf/picture_wrapper.h"

#include "pdf/pdf_test_support.h"
#include "support/coro.h"
#include "support/test_bridge.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

QString ocrFixture(const QString& name) { return QStringLiteral(INKSHADE_FIXTURES "/ocr/") + name; }

QByteArray ocrFixtureBytes(const QString& name) {
    QFile file(ocrFixture(name));
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// The engine with the detector and a fixture recognizer (by default one that reads every line as
// "山田太郎様"), and the two callbacks over it.
class OcrIntake : public ::testing::Test {
protected:
    void SetUp() override { start(QStringLiteral("rec_const.onnx")); }
    void TearDown() override {
        runTask(engine_->dispose());
        EXPECT_EQ(runTask(test::bridge().counts()).tensors, 0);
    }

    void start(const QString& recognizer) {
        if (engine_) runTask(engine_->dispose());
        assets_ = std::make_unique<QTemporaryDir>();
        QDir(assets_->path()).mkpath(QStringLiteral("assets/ocr"));
        const auto link = [&](const QString& target, const QString& key) {
            ASSERT_TRUE(QFile::link(target, QDir(assets_->path()).filePath(key)));
        };
        link(QStringLiteral(INKSHADE_SOURCE_DIR "/assets/ocr/det.onnx"), OcrEngine::kDetectorKey);
        link(ocrFixture(recognizer), OcrEngine::kRecognizerKey);
        link(ocrFixture(QStringLiteral("dict_const.txt")), OcrEngine::kDictionaryKey);
        engine_ = runTask(OcrEngine::fromAssets(AssetLoader(assets_->path()), test::bridge()));
    }

    ReadByOcr readByOcr() {
        return [this](PdfPage page) -> QCoro::Task<PageText> {
            ++wholePages_;
            co_return co_await engine_->_read(page, Progress());
        };
    }
    ReadEmbedded readEmbedded() {
        return [this](PdfPage page, PageText layer) -> QCoro::Task<std::optional<PageText>> {
            const QList<PageRect> regions = co_await engine_->detectTextRegions(page);
            if (EmbeddedText::orphans(regions, layer.charRects()).isEmpty()) co_return std::nullopt;
            ++embeddedReads_;
            const PageText read = co_await engine_->_read(page, Progress(), layer.charRects());
            if (isBlank(read.text())) co_return std::nullopt;
            co_return layer.append(read);
        };
    }
    PdfLoadResult load(const QByteArray& bytes) {
        return runTask(PdfLoader::loadPdf(bytes, readEmbedded(), readByOcr(), Progress()));
    }

    std::unique_ptr<QTemporaryDir> assets_;
    std::unique_ptr<OcrEngine> engine_;
    int wholePages_ = 0;
    int embeddedReads_ = 0;
};

const QString kLine = QStringLiteral("山田太郎様");

}  // namespace

TEST_F(OcrIntake, ScannedPageIsReadWholeAndCanBeLocated) {
    PdfLoadResult result = load(ocrFixtureBytes(QStringLiteral("scanned.pdf")));
    const QString expected = QStringList{kLine, kLine, kLine, kLine}.join(u'\n');
    EXPECT_EQ(result.text, expected);
    EXPECT_EQ(wholePages_, 1);
    EXPECT_EQ(result.ocrSpans, (QList<Span>{{0, expected.size()}}));
    ASSERT_EQ(result.ocrPages.keys(), QList<int>{0});
    EXPECT_EQ(result.ocrPages[0].text(), expected);
    EXPECT_TRUE(result.noTextPages.isEmpty());
    EXPECT_TRUE(result.scanFailedPages.isEmpty());

    // The locator boxes every OCR line on the page, one rectangle each.
    const QList<PdfTextHit> hits = runTask(PdfTextLocator::locate(result.document, result.ocrPages, {kLine}));
    ASSERT_EQ(hits.size(), 4);
    double previousTop = 1e9;
    for (const PdfTextHit& hit : hits) {
        EXPECT_EQ(hit.missing, 0);
        ASSERT_EQ(hit.rects.size(), 1);
        const PageRect& r = hit.rects[0];
        EXPECT_GT(r.left, 10);
        EXPECT_LT(r.right, 300);
        EXPECT_LT(r.top, previousTop);
        EXPECT_GT(r.top - r.bottom, 10);  // a 16 pt line
        previousTop = r.top;
    }
    runTask(result.document.release());
}

TEST_F(OcrIntake, TextInsideAPictureFollowsTheTextLayer) {
    PdfLoadResult result = load(ocrFixtureBytes(QStringLiteral("embedded.pdf")));
    EXPECT_EQ(wholePages_, 0);
    EXPECT_EQ(embeddedReads_, 1);
    const QString layer = runTask(PdfLoader::extractText(result.document));
    ASSERT_TRUE(result.text.startsWith(layer + u'\n'));
    // Only the two lines of the picture are read; the text layer's two lines are not read again.
    EXPECT_EQ(result.text.mid(layer.size() + 1), kLine + u'\n' + kLine);
    EXPECT_EQ(result.ocrSpans, (QList<Span>{{layer.size() + 1, result.text.size()}}));
    ASSERT_EQ(result.ocrPages.keys(), QList<int>{0});
    const PageText& page = result.ocrPages[0];
    EXPECT_EQ(page.text(), result.text);
    ASSERT_EQ(page.charRects().size(), page.text().size());
    EXPECT_TRUE(page.charRects()[layer.size()].isZero());

    // The OCR lines lie over the picture (20 to 280 pt across, 30 to 120 pt up the page).
    const QList<PdfTextHit> hits = runTask(PdfTextLocator::locate(result.document, result.ocrPages, {kLine}));
    ASSERT_EQ(hits.size(), 2);
    for (const PdfTextHit& hit : hits) {
        EXPECT_GE(hit.start, layer.size() + 1);
        ASSERT_EQ(hit.rects.size(), 1);
        const PageRect& r = hit.rects[0];
        EXPECT_GE(r.left, 20 - 1);
        EXPECT_LE(r.right, 280 + 1);
        EXPECT_GE(r.bottom, 30 - 1);
        EXPECT_LE(r.top, 120 + 1);
    }
    runTask(result.document.release());
}

TEST_F(OcrIntake, TextLayerThatCoversItsTextNeedsNoReading) {
    const QByteArray pdf = syntheticPdf({SyntheticPage{300, 120, {"Invoice 2024-001", "Total 12,000 JPY"}}});
    PdfLoadResult result = load(pdf);
    EXPECT_EQ(embeddedReads_, 0);
    EXPECT_TRUE(result.ocrPages.isEmpty());
    EXPECT_TRUE(result.ocrSpans.isEmpty());
    runTask(result.document.release());
}

TEST_F(OcrIntake, ScanWhoseLinesDecodeToNothingHoldsNoText) {
    // Lines are found but the recognizer reads nothing in them: the page stays blank.
    start(QStringLiteral("rec_blank.onnx"));
    try {
        (void)load(ocrFixtureBytes(QStringLiteral("scanned.pdf")));
        ADD_FAILURE() << "no failure";
    } catch (const DocumentLoadException& e) {
        EXPECT_EQ(e.error(), DocumentLoadError::noTextLayer);
    }
    EXPECT_EQ(wholePages_, 1);
    // A page with a text layer and a picture whose lines decode to nothing keeps its text layer.
    PdfLoadResult result = load(ocrFixtureBytes(QStringLiteral("embedded.pdf")));
    EXPECT_EQ(embeddedReads_, 1);
    EXPECT_EQ(result.text, runTask(PdfLoader::extractText(result.document)));
    EXPECT_TRUE(result.ocrPages.isEmpty());
    EXPECT_TRUE(result.ocrSpans.isEmpty());
    runTask(result.document.release());
}

TEST_F(OcrIntake, FailingRecognizerMarksThePageFailed) {
    start(QStringLiteral("rec_fail.onnx"));
    const QByteArray pdf = ocrFixtureBytes(QStringLiteral("embedded.pdf"));
    PdfLoadResult result = load(pdf);
    EXPECT_EQ(result.scanFailedPages, QList<int>{1});
    EXPECT_EQ(result.text, runTask(PdfLoader::extractText(result.document)));
    EXPECT_TRUE(result.ocrPages.isEmpty());
    runTask(result.document.release());
}

TEST_F(OcrIntake, PictureFileIsWrappedAndReadWhole) {
    // The clean page as a PNG file of 900 x 480 pixels: wrapped into a page of 900 x 480 points,
    // read without an embedded-text callback, as for every wrapped picture.
    PdfDocument source = runTask(PdfDocument::open(ocrFixtureBytes(QStringLiteral("clean.pdf"))));
    const QImage picture = runTask(source.page(0).render(QSize(900, 480)));
    runTask(source.release());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));

    const WrappedPicture wrapped = runTask(PictureWrapper::wrapImageInPdf(png));
    PdfLoadResult result = runTask(PdfLoader::loadPdf(wrapped.pdf, ReadEmbedded(), readByOcr(), Progress()));
    EXPECT_EQ(wholePages_, 1);
    EXPECT_EQ(result.text, QStringList({kLine, kLine, kLine, kLine}).join(u'\n'));
    EXPECT_EQ(result.ocrSpans, (QList<Span>{{0, result.text.size()}}));
    runTask(result.document.release());
}
