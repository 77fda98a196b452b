#include "pdf/picture_wrapper.h"

#include "pdf/pdf_engine.h"
#include "pdf/pdf_loader.h"
#include "pdf_test_support.h"
#include "picture_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <optional>

namespace inkshade {
namespace {

using namespace inkshade::testing;

QByteArray pictureFixture(const char* name) { return fixtureIn("picture", QLatin1String(name)); }
QByteArray craftedFixture(const char* name) { return fixtureIn("crafted", QLatin1String(name)); }

WrappedPicture wrap(const QByteArray& bytes) { return runTask(PictureWrapper::wrapImageInPdf(bytes)); }

// The error the bytes are refused with, none when they are wrapped.
std::optional<DocumentLoadError> refusal(const QByteArray& bytes) {
    try {
        wrap(bytes);
        return std::nullopt;
    } catch (const DocumentLoadException& e) {
        return e.error();
    }
}

QList<QSizeF> pageSizes(const QByteArray& pdf) {
    PdfDocument document = runTask(PdfDocument::open(pdf));
    QList<QSizeF> sizes;
    for (int i = 0; i < document.pageCount(); ++i) {
        const PdfPageInfo info = runTask(document.page(i).info());
        EXPECT_EQ(info.rotation, 0);
        sizes.append(QSizeF(info.width, info.height));
    }
    runTask(document.release());
    return sizes;
}

QByteArray png(int width, int height) { return encodePicture(quadrantPicture(width, height), "png"); }

// A TIFF whose orientation tag says it is to be shown turned by a quarter.
QByteArray tiffTurnedAQuarter(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    EXPECT_TRUE(writer.write(image));
    EXPECT_EQ(decodePicture(bytes, true).size(), QSize(image.height(), image.width())) << "no orientation tag written";
    return bytes;
}

void expectSize(const QSizeF& actual, const QSizeF& expected) {
    EXPECT_NEAR(actual.width(), expected.width(), 1e-3);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-3);
}

QByteArray progressiveJpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

TEST(PictureWrapper, SinglePictureBecomesOnePageOfItsDisplayedSizeAtMost842Points) {
    const QByteArray jpeg = encodePicture(quadrantPicture(4000, 3000), "jpeg", 60);
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize pixels;  // width and height reported
        QSizeF page;   // in points
    };
    const QList<Case> cases = {
        {"600×400 png", png(600, 400), {600, 400}, {600, 400}},
        {"100×800 png: not shrunk, shape not tested", png(100, 800), {100, 800}, {100, 800}},
        {"1×1 png", png(1, 1), {1, 1}, {1, 1}},
        {"842×842 png: not shrunk", png(842, 842), {842, 842}, {842, 842}},
        {"1000×198 png: shorter side 500.15 px at 3 px/pt", png(1000, 198), {1000, 198}, {842, 198 * 0.842}},
        {"198×1000 png", png(198, 1000), {198, 1000}, {198 * 0.842, 842}},
        {"4000×3000 jpeg", jpeg, {4000, 3000}, {842, 631.5}},
        {"4000×3000 jpeg, EXIF orientation 6", withExifOrientation(jpeg, 6), {3000, 4000}, {631.5, 842}},
        {"4000×3000 jpeg, EXIF orientation 3", withExifOrientation(jpeg, 3), {4000, 3000}, {842, 631.5}},
        {"4000×3000 progressive jpeg", progressiveJpeg(quadrantPicture(4000, 3000)), {4000, 3000}, {842, 631.5}},
        {"gif of one frame", pictureFixture("one_frame.gif"), {60, 40}, {60, 40}},
        {"bmp", encodePicture(quadrantPicture(300, 200), "bmp"), {300, 200}, {300, 200}},
        {"webp", encodePicture(quadrantPicture(300, 200), "webp"), {300, 200}, {300, 200}},
        {"tiff of one page", encodePicture(quadrantPicture(300, 200), "tiff"), {300, 200}, {300, 200}},
        // Only a JPEG's orientation counts.
        {"tiff of one page with an orientation tag", tiffTurnedAQuarter(quadrantPicture(300, 200)), {300, 200}, {300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WrappedPicture wrapped = wrap(c.bytes);
        EXPECT_EQ(wrapped.pageCount, 1);
        EXPECT_EQ(wrapped.width, c.pixels.width());
        EXPECT_EQ(wrapped.height, c.pixels.height());
        const QList<QSizeF> sizes = pageSizes(wrapped.pdf);
        ASSERT_EQ(sizes.size(), 1);
        expectSize(sizes[0], c.page);
    }
}

TEST(PictureWrapper, JpegIsEmbeddedFromItsOwnBytes) {
    const QByteArray jpeg = withExifOrientation(encodePicture(quadrantPicture(640, 480), "jpeg"), 6);
    EXPECT_TRUE(wrap(jpeg).pdf.contains(jpeg));
}

TEST(PictureWrapper, ShrunkPictureTooNarrowToReadIsRefused) {
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"1000×197: shorter side 497.6 px at 3 px/pt", png(1000, 197)},
        {"197×1000", png(197, 1000)},
        {"1170×10000 screenshot", encodePicture(QImage(1170, 10000, QImage::Format_Grayscale8), "png")},
        {"tiff whose second page is 1000×150", pictureFixture("narrow_page.tif")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(refusal(bytes), DocumentLoadError::extremeAspect);
    }
}

TEST(PictureWrapper, TiffPagesOfHandMadeFilesAreRead) {
    // The hand-made TIFFs of the bomb cases below are read when their sizes are sane.
    const WrappedPicture wrapped = wrap(declaredTiff({{600, 600}, {300, 600}}));
    EXPECT_EQ(wrapped.pageCount, 2);
    const QList<QSizeF> sizes = pageSizes(wrapped.pdf);
    ASSERT_EQ(sizes.size(), 2);
    expectSize(sizes[1], {300, 600});
}

TEST(PictureWrapper, AnimatedPicturesAreRefused) {
    for (const char* name : {"animated.gif", "animated.webp", "animated.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(refusal(pictureFixture(name)), DocumentLoadError::animatedImage);
    }
}

// One page per TIFF page of at least 5 % of the largest page's area, each shrunk to 842 points on
// its longer side, its pixels unchanged.
TEST(PictureWrapper, TiffBecomesOnePagePerSizeablePageLosslessly) {
    struct Case {
        const char* fixture;
        QList<int> pagesKept;
        QSize firstPixels;
        QList<QSizeF> pageSizes;
    };
    const QList<Case> cases = {
        // 1000×1000, 200×200 (4 % of the largest: skipped), 1000×500.
        {"three_pages.tif", {0, 2}, {1000, 1000}, {{842, 842}, {842, 421}}},
        {"fax_pages.tif", {0, 1}, {800, 1000}, {{673.6, 842}, {673.6, 842}}},
        // One page: from the file's own bytes.
        {"fax_page.tif", {0}, {800, 1000}, {{673.6, 842}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray tiff = pictureFixture(c.fixture);
        const WrappedPicture wrapped = wrap(tiff);
        EXPECT_EQ(wrapped.pageCount, c.pagesKept.size());
        EXPECT_EQ(QSize(wrapped.width, wrapped.height), c.firstPixels);
        const QList<QSizeF> sizes = pageSizes(wrapped.pdf);
        ASSERT_EQ(sizes.size(), c.pageSizes.size());
        for (int i = 0; i < sizes.size(); ++i) expectSize(sizes[i], c.pageSizes[i]);

        QByteArray copy = tiff;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        PdfDocument document = runTask(PdfDocument::open(wrapped.pdf));
        for (int i = 0; i < c.pagesKept.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(reader.jumpToImage(c.pagesKept[i]));
            const QImage expected = reader.read();
            const QImage page = runTask(document.page(i).render(expected.size()));
            EXPECT_EQ(largestDifference(page, expected), 0);
        }
        runTask(document.release());
    }
}

// Pictures in formats other than the six, whatever they are named: none is decoded.
TEST(PictureWrapper, OtherFormatsAreRefusedAsUnreadable) {
    const QImage picture = quadrantPicture(64, 48);
    for (const char* format : {"xpm", "xbm", "pbm", "pgm", "ppm", "ico", "cur", "wbmp", "icns"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = encodePicture(picture, format);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(refusal(bytes), DocumentLoadError::unreadable);
        EXPECT_THROW(runTask(PdfPicture::fromBytes(bytes)), PdfWriteException);
    }
    EXPECT_EQ(refusal("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"40\"/>"), DocumentLoadError::unreadable);
    // Formats that the PDF engine would read.
    EXPECT_EQ(refusal("P6\n2 1\n255\n\xff\0\0\0\xff\0"), DocumentLoadError::unreadable);
}

// An SVG named as a PNG whose picture is a local file, named by its absolute path: were it
// decoded, the local picture would be in the PDF that the person hands on.
TEST(PictureWrapper, SvgNamedAsPngThatShowsALocalFileIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secretPath = dir.filePath(QStringLiteral("secret.png"));
    QImage secret(64, 64, QImage::Format_RGB32);
    secret.fill(QColor(0x12, 0x34, 0x56));
    ASSERT_TRUE(secret.save(secretPath, "png"));
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                           "width=\"600\" height=\"400\"><image x=\"0\" y=\"0\" width=\"600\" height=\"400\" "
                           "xlink:href=\"" + secretPath.toUtf8() + "\"/></svg>";
    // The content itself would show the local picture.
    QByteArray copy = svg;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const QImage shown = QImageReader(&buffer, "svg").read();
    ASSERT_FALSE(shown.isNull()) << "the SVG decoder is installed";
    EXPECT_EQ(shown.pixelColor(300, 200), QColor(0x12, 0x34, 0x56)) << "the file shows the local picture";
    EXPECT_EQ(refusal(svg), DocumentLoadError::unreadable);
    EXPECT_EQ(refusal(craftedFixture("svg_huge.png")), DocumentLoadError::unreadable);
    // The local file is in no output: there is none, and the writer refuses the bytes as well.
    EXPECT_THROW(runTask(PdfPicture::fromBytes(svg)), PdfWriteException);
}

TEST(PictureWrapper, WhatCannotBeReadIsRefusedAsUnreadable) {
    QByteArray random(65536, '\0');
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"no bytes", {}},
        {"random bytes", random},
        {"a text", "氏名：山田太郎\n"},
        {"a pdf", syntheticPdf(textPages({"abc"}))},
        {"png header only", png(600, 400).left(33)},
        {"png whose data is no deflate stream", pngWithData(600, 400, "not deflate")},
        // Decompression bombs: refused from their headers, before anything is decoded.
        {"png declaring 30000×30000", declaredPng(30000, 30000)},
        {"jpeg declaring 30000×30000", withDeclaredJpegSize(encodePicture(quadrantPicture(64, 48), "jpeg"), 30000, 30000)},
        {"tiff declaring 30000×30000", declaredTiff({{30000, 30000, 4096}})},
        {"tiff whose second page declares 30000×30000", declaredTiff({{600, 600}, {30000, 30000, 4096}, {600, 600}})},
        // Beyond the picture budget, whatever the file holds.
        {"png cut short declaring 16384×16384", craftedFixture("truncated_huge.png")},
        {"16-bit RGBA png declaring 16384×16384", craftedFixture("deep_huge.png")},
        {"svg declaring 16000×16000 named png", craftedFixture("svg_huge.png")},
        // Within the budget, but holding nothing of what it declares.
        {"png declaring 8000×8000 holding a few bytes", pngWithData(8000, 8000, qCompress(QByteArray(64, '\0')).mid(4, 8))},
        {"png declaring 8000×8000 cut after its header", declaredPng(8000, 8000).left(45)},
        {"jpeg declaring 8000×6000 holding the scan of 64×48",
         withDeclaredJpegSize(encodePicture(quadrantPicture(64, 48), "jpeg"), 8000, 6000)},
        {"jpeg cut before its scan", encodePicture(quadrantPicture(640, 480), "jpeg").left(300)},
    };
    const long before = peakResidentKiB();
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(refusal(bytes), DocumentLoadError::unreadable);
    }
    EXPECT_LT(peakResidentKiB() - before, 256 * 1024) << "KiB more at the peak";
}

// A file cut short anywhere is either refused as unreadable (an animation also as animated) or
// wrapped into a PDF that opens and renders (decoders fill what is missing of a JPEG or a BMP);
// nothing else escapes.
TEST(PictureWrapper, TruncatedFilesAreRefusedOrWrapped) {
    const QImage picture = quadrantPicture(300, 200);
    struct File {
        const char* name;
        QByteArray bytes;
        bool animated = false;
    };
    const QList<File> files = {
        {"png", encodePicture(picture, "png")},
        {"jpeg", encodePicture(picture, "jpeg")},
        {"tiff", encodePicture(picture, "tiff")},
        {"bmp", encodePicture(picture, "bmp")},
        {"webp", encodePicture(picture, "webp")},
        {"gif", pictureFixture("one_frame.gif")},
        {"tiff of three pages", pictureFixture("three_pages.tif")},
        {"animated gif", pictureFixture("animated.gif"), true},
        {"animated webp", pictureFixture("animated.webp"), true},
        {"animated png", pictureFixture("animated.png"), true},
    };
    for (const auto& [name, bytes, animated] : files) {
        for (double fraction : {0.05, 0.25, 0.5, 0.75, 0.95, 0.999}) {
            const QByteArray cut = bytes.left(qsizetype(double(bytes.size()) * fraction));
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(cut.size()) + " of " + std::to_string(bytes.size()));
            try {
                const WrappedPicture wrapped = wrap(cut);
                PdfDocument document = runTask(PdfDocument::open(wrapped.pdf));
                EXPECT_EQ(document.pageCount(), wrapped.pageCount);
                const QImage page = runTask(document.page(0).render(QSize(wrapped.width, wrapped.height) / 4));
                EXPECT_FALSE(page.isNull());
                runTask(document.release());
            } catch (const DocumentLoadException& e) {
                if (!(animated && e.error() == DocumentLoadError::animatedImage)) {
                    EXPECT_EQ(e.error(), DocumentLoadError::unreadable);
                }
            }
        }
    }
}

// PDF intake reads a wrapped picture by OCR only (its pages have no text layer), each page
// rendered at 3 pixels per point showing the picture as displayed.
TEST(PictureWrapper, WrappedPdfGoesThroughIntakeReadByOcrAtThreePixelsPerPoint) {
    const QByteArray jpeg = withExifOrientation(encodePicture(quadrantPicture(2000, 1500), "jpeg", 90), 6);
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<QSize> renderings;  // of every page, in page order
        QList<QImage> shown;      // what each page must look like (quadrant colours)
    };
    const QList<Case> cases = {
        // 1500×2000 as displayed: 631.5×842 points.
        {"jpeg turned by its orientation", jpeg, {{1894, 2526}}, {decodePicture(jpeg, true)}},
        // 1000×1000 and 1000×500 pages: 842×842 and 842×421 points.
        {"tiff of three pages", pictureFixture("three_pages.tif"), {{2526, 2526}, {2526, 1263}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WrappedPicture wrapped = wrap(c.bytes);
        QList<QImage> renderings;
        ReadByOcr readByOcr = [&renderings](PdfPage page) -> QCoro::Task<PageText> {
            QCoro::Task<PdfPageInfo> infoTask = page.info();
            const PdfPageInfo info = co_await std::move(infoTask);
            QCoro::Task<QImage> renderTask = page.render(QSize(int(info.width * 3), int(info.height * 3)));
            renderings.append(co_await std::move(renderTask));
            const QString text = QStringLiteral("頁%1").arg(page.index() + 1);
            co_return PageText(text, QList<PageRect>(text.size(), PageRect{10, 20, 30, 10}));
        };
        PdfLoadResult loaded = runTask(PdfLoader::loadPdf(wrapped.pdf, ReadEmbedded(), readByOcr, Progress()));
        ASSERT_EQ(renderings.size(), c.renderings.size());
        QString expectedText;
        for (int i = 0; i < renderings.size(); ++i) {
            expectedText += QStringLiteral("頁%1").arg(i + 1);
            EXPECT_EQ(renderings[i].size(), c.renderings[i]);
        }
        EXPECT_EQ(loaded.text, expectedText);
        EXPECT_EQ(loaded.ocrPages.size(), renderings.size());
        EXPECT_TRUE(loaded.noTextPages.isEmpty());
        EXPECT_TRUE(loaded.scanFailedPages.isEmpty());
        for (int i = 0; i < c.shown.size(); ++i) {
            const QList<QColor> actual = quadrantColours(renderings[i]);
            const QList<QColor> expected = quadrantColours(c.shown[i]);
            for (int q = 0; q < 4; ++q) EXPECT_TRUE(near(actual[q], expected[q], 40)) << "quadrant " << q;
        }
        runTask(loaded.document.release());
    }
}

}  // namespace
}  // namespace inkshade
