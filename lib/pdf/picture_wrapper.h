#pragma once

// Picture files wrapped into PDFs: the picture part of document loading. A scan or a photograph
// of a page (PNG, JPEG, TIFF, BMP, WebP, GIF) becomes a PDF of one picture per page, which is
// from then on read and redacted like a scanned PDF. It lives here beside the PDF writer rather
// than in core/document_loader because core does not know the PDF engine; its failures are the
// `DocumentLoadError`s of core/document_load_error.h.

#include "core/document_load_error.h"
#include "pdf/pdf_writer.h"

#include <QByteArray>
#include <QSize>

#include <qcoro/qcorotask.h>

namespace inkshade {

// A wrapped picture.
struct WrappedPicture {
    // Pixel height of the first page's picture as displayed (after its orientation).
    int height = 0;
    // Pages made, at least 1.
    int pageCount = 0;
    QByteArray pdf;
    // Pixel width of the first page's picture as displayed.
    int width = 0;
};

class PictureWrapper {
public:
    PictureWrapper() = delete;

    // A page is at most this many points on its longer side; larger pictures are shrunk, smaller
    // ones never enlarged (one pixel is one point).
    static constexpr double kMaxPageSide = 842;

    // Wraps the bytes of a picture file into a PDF. The format is one of the six `PictureFormat`s,
    // known by its signature bytes (never by a file name) and read by its own decoder only. A
    // single JPEG becomes one page embedded from the file's own bytes (it keeps its EXIF
    // orientation; only a JPEG's orientation counts); any other single picture is decoded whole
    // and embedded losslessly; a TIFF of several pages becomes one page per page of at least 5 %
    // of the largest page's area, embedded losslessly, its pages read in one pass; pictures of
    // several frames that are not TIFF are refused. The codec work runs on a background worker of
    // its own and the PDF work on the engine's worker; the caller's thread only awaits. Fails with
    // `DocumentLoadException` only: `animatedImage`, `extremeAspect`, or `unreadable` for
    // everything else (another format, a damaged header or damaged data, a picture declaring more
    // than `PdfPicture::kMaxPixels` pixels or needing more than the picture budget, a PNG too
    // short to hold what it declares, exhausted memory, any other failure).
    static QCoro::Task<WrappedPicture> wrapImageInPdf(QByteArray bytes);

private:
    // The whole conversion; fails with `DocumentLoadException` or with whatever else went wrong.
    static QCoro::Task<WrappedPicture> _wrapImageInPdf(QByteArray bytes);
    // Adds the picture's page to the writer (at most `kMaxPageSide` points on its longer side)
    // and completes with the picture's displayed pixel size. Fails with `DocumentLoadException`
    // `unreadable` for an empty picture and `extremeAspect` for a shrunk picture whose shorter
    // side would come to less than 500 pixels at 3 pixels per point.
    static QCoro::Task<QSize> _addImagePage(PdfWriter& writer, const PdfPicture& picture);
    // The writer's picture for the bytes of a picture file (its header read). A picture the
    // writer cannot take becomes `DocumentLoadException` `unreadable`.
    static QCoro::Task<PdfPicture> _memoryImage(QByteArray bytes);
};

}  // namespace inkshade
