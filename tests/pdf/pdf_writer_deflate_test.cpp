/*
 * Checks that pixels compressed by PdfPicture::deflate on a worker thread can be placed with
 * fromDeflated, written into a one-page PDF and rendered back identical to the source. It runs
 * once for a colour picture and once for a grey one. It also checks that an empty image, or empty
 * deflated pixels, throw PdfWriteException.
 */
#include "pdf/pdf_writer.h"

#include "pdf/pdf_engine.h"
#include "pdf_test_support.h"
#include "picture_test_support.h"

#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

TEST(PdfPictureDeflate, PixelsDeflatedOnAnyThreadAreEmbeddedAsTheyAre) {
    QImage colour = quadrantPicture(40, 30);
    QImage grey(40, 30, QImage::Format_RGB888);
    // Each channel is x * 6, at most 234 at x = 39, so every pixel is grey and allGray holds.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) grey.setPixelColor(x, y, QColor(x * 6, x * 6, x * 6));
    for (const QImage& picture : {colour, grey}) {
        // QtConcurrent::run runs deflate on a pool thread, and result() blocks until it returns.
        const PdfDeflatedPixels pixels = QtConcurrent::run([picture] { return PdfPicture::deflate(picture); }).result();
        EXPECT_EQ(pixels.size, picture.size());
        EXPECT_EQ(pixels.grey, picture.allGray());
        PdfPicture placed = runTask(PdfPicture::fromDeflated(pixels));
        PdfWriter writer;
        runTask(writer.addPicturePage(placed, QSizeF(picture.size())));
        const QByteArray pdf = runTask(writer.save());
        // Saved as deflated, without a second round of compression.
        EXPECT_LT(pdf.size(), pixels.data.size() + 2048);
        PdfDocument doc = runTask(PdfDocument::open(pdf));
        EXPECT_EQ(largestDifference(runTask(doc.page(0).render(picture.size())), picture), 0);
        runTask(doc.release());
    }
    EXPECT_THROW(PdfPicture::deflate(QImage()), PdfWriteException);
    EXPECT_THROW(runTask(PdfPicture::fromDeflated(PdfDeflatedPixels{})), PdfWriteException);
}
