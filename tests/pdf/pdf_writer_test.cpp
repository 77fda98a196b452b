/*
 * Tests PdfWriter and PdfPicture end to end. Pictures are built from encoded bytes or from a
 * QImage, added as pages, saved, reopened with PdfDocument and rendered. The rendering is then
 * compared with the source by exact pixel difference or by quadrant colours. The helpers check
 * page counts with EXPECT rather than ASSERT, so a wrong count is reported without stopping the
 * case. Covered are JPEG passthrough under every EXIF orientation, lossless pixel formats,
 * transparency, page sizes, a failed page leaving the writer unchanged, refusal of unusable input,
 * and saving with no pages.
 */
#include "pdf/pdf_writer.h"

#include "pdf/pdf_engine.h"
#include "pdf_test_support.h"
#include "picture_test_support.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace inkshade {
namespace {

using namespace inkshade::testing;

// A fresh writer each call, so the single page counted is the one just added.
QByteArray writeOnePage(const PdfPicture& picture, QSizeF pageSize) {
    PdfWriter writer;
    runTask(writer.addPicturePage(picture, pageSize));
    EXPECT_EQ(writer.pageCount(), 1);
    return runTask(writer.save());
}

// The document is released after rendering, and only the image outlives it.
QImage renderOnlyPage(const QByteArray& pdf, QSize pixels) {
    PdfDocument document = runTask(PdfDocument::open(pdf));
    EXPECT_EQ(document.pageCount(), 1);
    QImage image = runTask(document.page(0).render(pixels));
    runTask(document.release());
    return image;
}

// OR-ing 0xff000000 forces full alpha, so every pixel is opaque. A fixed seed makes each case
// reproduce the same image.
QImage noise(int width, int height, QImage::Format format, quint32 seed) {
    QImage image(width, height, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, random.generate() | 0xff000000u);
    return image;
}

// Every EXIF orientation: the picture reports Qt's displayed size and the page shows what Qt shows
// with its orientation applied; the JPEG is embedded byte for byte.
TEST(PdfWriter, JpegIsEmbeddedAsItIsAndShownAsItsOrientationSays) {
    // Encoded once, and each orientation only inserts an EXIF segment after the start marker. The
    // remaining bytes must therefore appear unchanged in the PDF.
    const QByteArray plain = encodePicture(quadrantPicture(64, 48), "jpeg", 95);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QByteArray jpeg = withExifOrientation(plain, orientation);
        // With auto-transform, Qt applies the orientation. For orientations 5 to 8 the 64×48
        // picture becomes 48×64, which picture.size() must match.
        const QImage shown = decodePicture(jpeg, true);
        PdfPicture picture = runTask(PdfPicture::fromBytes(jpeg));
        EXPECT_EQ(picture.orientation(), orientation);
        ASSERT_EQ(picture.size(), shown.size());

        const QByteArray pdf = writeOnePage(picture, QSizeF(picture.size()));
        EXPECT_TRUE(pdf.contains(jpeg)) << "the JPEG was re-encoded";
        EXPECT_TRUE(pdf.contains("/DCTDecode"));

        // Rendered at the picture's own pixel size. The tolerance of 40 absorbs JPEG loss and
        // resampling.
        const QImage page = renderOnlyPage(pdf, picture.size());
        const QList<QColor> expected = quadrantColours(shown);
        const QList<QColor> actual = quadrantColours(page);
        for (int q = 0; q < 4; ++q) EXPECT_TRUE(near(actual[q], expected[q], 40)) << "quadrant " << q;
    }
}

// Pixels given as an image, and formats decoded as they are stored, arrive unchanged.
TEST(PdfWriter, PixelsAreEmbeddedLosslessly) {
    const QImage rgb = noise(37, 23, QImage::Format_RGB32, 1);
    // Converted to one channel, so the grey image and TIFF cases compare against Grayscale8
    // pixels.
    const QImage grey = noise(29, 31, QImage::Format_RGB32, 2).convertToFormat(QImage::Format_Grayscale8);
    struct Case {
        const char* name;
        QImage expected;
        QByteArray bytes;  // empty: from the image itself
    };
    const QList<Case> cases = {
        {"rgb image", rgb, {}},
        {"grey image", grey, {}},
        {"png", rgb, encodePicture(rgb, "png")},
        {"bmp", rgb, encodePicture(rgb, "bmp")},
        {"tiff", grey, encodePicture(grey, "tiff")},
        // WebP is decoded by Qt, so the page shows exactly what Qt decodes.
        {"webp", decodePicture(encodePicture(rgb, "webp", 80), false), encodePicture(rgb, "webp", 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty byte array selects fromImage, and any other case decodes the bytes.
        PdfPicture picture = runTask(c.bytes.isEmpty() ? PdfPicture::fromImage(c.expected) : PdfPicture::fromBytes(c.bytes));
        EXPECT_EQ(picture.orientation(), 1);
        ASSERT_EQ(picture.size(), c.expected.size());
        const QImage page = renderOnlyPage(writeOnePage(picture, QSizeF(picture.size())), picture.size());
        // Zero means every channel of every pixel matches after conversion to RGB888.
        EXPECT_EQ(largestDifference(page, c.expected), 0);
    }
}

TEST(PdfWriter, TransparentPixelsAreLaidOnWhite) {
    QImage image(4, 2, QImage::Format_ARGB32);
    // Pixel (0,0) is opaque black, (1,0) is black at alpha 128, and every other pixel is fully
    // transparent.
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, QColor(0, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 0, 0, 128));
    PdfPicture picture = runTask(PdfPicture::fromImage(image));
    const QImage page = renderOnlyPage(writeOnePage(picture, QSizeF(4, 2)), QSize(4, 2));
    EXPECT_EQ(page.pixelColor(0, 0), QColor(0, 0, 0));
    // Black at alpha 128 over white gives 255 × (1 − 128/255) = 127 per channel, and the tolerance
    // of 1 allows rounding.
    EXPECT_TRUE(near(page.pixelColor(1, 0), QColor(127, 127, 127), 1)) << page.pixelColor(1, 0).name().toStdString();
    EXPECT_EQ(page.pixelColor(3, 1), QColor(Qt::white));
}

// Pages of their own sizes in points, fractions included, in the order added; a picture can
// serve several pages, and a failed page leaves the document as it was.
TEST(PdfWriter, PagesHaveTheirSizesAndFailuresLeaveNoPage) {
    PdfPicture picture = runTask(PdfPicture::fromImage(quadrantPicture(40, 30)));
    // The header reads, the data does not.
    PdfPicture broken = runTask(PdfPicture::fromBytes(pngWithData(200, 100, "no deflate data")));

    PdfWriter writer;
    // The fractional height checks that sizes in points are kept, not rounded.
    runTask(writer.addPicturePage(picture, QSizeF(842, 631.5)));
    // Saving does not end the writing.
    EXPECT_EQ(runTask(PdfDocument::open(runTask(writer.save()))).pageCount(), 1);
    try {
        // The broken data only fails when embedded, and must throw badPicture here. The later
        // count of 2 shows that no page was left behind.
        runTask(writer.addPicturePage(broken, QSizeF(200, 100)));
        ADD_FAILURE() << "a broken picture was embedded";
    } catch (const PdfWriteException& e) {
        EXPECT_EQ(e.reason(), PdfWriteException::Reason::badPicture);
    }
    // The same picture serves a second page of a very different shape.
    runTask(writer.addPicturePage(picture, QSizeF(1.5, 2000)));
    EXPECT_EQ(writer.pageCount(), 2);
    const QByteArray pdf = runTask(writer.save());

    PdfDocument document = runTask(PdfDocument::open(pdf));
    ASSERT_EQ(document.pageCount(), 2);
    const PdfPageInfo first = runTask(document.page(0).info());
    const PdfPageInfo second = runTask(document.page(1).info());
    EXPECT_DOUBLE_EQ(first.width, 842);
    EXPECT_DOUBLE_EQ(first.height, 631.5);
    EXPECT_EQ(first.rotation, 0);
    EXPECT_DOUBLE_EQ(second.width, 1.5);
    EXPECT_DOUBLE_EQ(second.height, 2000);
    // Nothing but the picture: no text layer.
    EXPECT_TRUE(runTask(document.page(0).text()).text.isEmpty());
    // About a tenth of the first page's 842 × 631.5 points, keeping its aspect, so the quadrant
    // centres land well inside each colour.
    const QImage rendered = runTask(document.page(0).render(QSize(84, 63)));
    const QList<QColor> colours = quadrantColours(rendered);
    for (int q = 0; q < 4; ++q) EXPECT_TRUE(near(colours[q], kQuadrantColours[q], 8)) << "quadrant " << q;
    runTask(document.release());
}

TEST(PdfWriter, RefusesWhatIsNoUsablePicture) {
    QByteArray random(4096, '\0');
    // 4096 bytes filled with 1024 words from seed 7, the same on every run.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QByteArray jpeg = encodePicture(quadrantPicture(64, 48), "jpeg");
    // Besides empty and random input, the cases are a truncated PNG and headers declaring
    // 30000×30000 backed by little data. All of them must be refused at fromBytes.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"empty", {}},
        {"random bytes", random},
        {"png header only", encodePicture(quadrantPicture(8, 8), "png").left(20)},
        {"png declaring 30000×30000", declaredPng(30000, 30000)},
        {"jpeg declaring 30000×30000", withDeclaredJpegSize(jpeg, 30000, 30000)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        try {
            PdfPicture picture = runTask(PdfPicture::fromBytes(bytes));
            // Reaching this line means the bytes were accepted, and the failure reports the size
            // they were taken for.
            ADD_FAILURE() << "accepted as " << picture.size().width() << "×" << picture.size().height();
        } catch (const PdfWriteException& e) {
            EXPECT_EQ(e.reason(), PdfWriteException::Reason::badPicture);
        }
    }
}

TEST(PdfWriter, AnEmptyWriterSavesAPdf) {
    PdfWriter writer;
    const QByteArray pdf = runTask(writer.save());
    // Only the file header is checked.
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
}

}  // namespace
}  // namespace inkshade
