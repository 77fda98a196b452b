#pragma once

// The redacted form of a PDF document: every page rendered to a picture, the occurrences of masked
// strings covered by black boxes (optionally carrying their tokens), the pictures written as the
// pages of a new PDF without any text, and that PDF opened again to make sure no text can be
// extracted from it. Whenever it cannot be sure that every occurrence is covered, it refuses to
// give output.

#include "core/exception.h"
#include "core/model.h"
#include "core/progress.h"
#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"
#include "pdf/pdf_text_locator.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPainter;

namespace inkshade {

// Why a redaction was refused. Every value has a Japanese message for the user.
enum class PdfRedactError { renderFailed, verificationFailed, unsupportedRotation, coverageIncomplete, pageStraddling };

inline constexpr int kPdfRedactErrorCount = 5;

// The Japanese message shown to the user.
QString message(PdfRedactError error);
// "renderFailed" and so on.
QString valueName(PdfRedactError error);
// "PdfRedactError.renderFailed" and so on.
QString toString(PdfRedactError error);

// A refused redaction. Text form: "PdfRedactException: " and the reason's message.
class PdfRedactException : public Exception {
public:
    explicit PdfRedactException(PdfRedactError error);

    PdfRedactError error() const noexcept { return error_; }

private:
    PdfRedactError error_;
};

struct PdfRedactResult {
    // The redacted PDF: one picture per page, no text.
    QByteArray pdf;
    // Black rectangles drawn on all pages, each counted every time it is drawn.
    int boxCount = 0;
    // The PNG of every page in page order when they were asked for; empty otherwise.
    QList<QByteArray> pageImages;
    // Entries of the OCR page map that was passed in.
    int ocrPageCount = 0;
};

// Stateless: only static operations.
class PdfRedactor {
public:
    PdfRedactor() = delete;

    // Redacts `document` (only read; it must stay open until the task completes). Every occurrence
    // of a surface of a group decided `mask` is covered unless an overlapping occurrence of an
    // undecided or kept surface on the same page is longer, or as long and earlier. Page 0 is
    // rendered at `firstPageSize` pixels when given, every other page at `scale` pixels per point.
    // Fails with `PdfRedactException`, with `Cancelled` (tested before each page), or with the
    // unchanged failure of the PDF engine or the PDF writer.
    static QCoro::Task<PdfRedactResult> redact(const PdfDocument& document, bool drawTokens,
                                               QList<EntityGroupPtr> groups, bool keepPageImages,
                                               QMap<int, PageText> ocrPages, std::optional<QSize> firstPageSize,
                                               double scale, Progress progress);

    // One page rendered with its boxes (and tokens) drawn: `boxCounter` is called once for every
    // rectangle filled. The picture is `pixelSize` when given, else the page's size in points
    // times `scale`, each side cut to an integer. Fails with `PdfRedactException`
    // (`renderFailed`) when the page cannot be rendered or its picture would hold more than
    // `PdfPicture::kMaxPixels` pixels.
    static QCoro::Task<QImage> _rasterize(bool drawTokens, QList<PdfTextHit> hits, std::function<void()> boxCounter,
                                          PdfPage page, std::optional<QSize> pixelSize,
                                          QHash<QString, QString> tokens, double scale);

    // Draws `token` in white, centred in `r` (canvas pixels), in the application's default font at
    // 0.65 of r's height (at most 12 × s); draws nothing when that size is under 4 × s or the
    // token is wider than r less 2 × s. `s` is the rendering's pixels per point (vertical).
    static void _drawToken(QPainter& canvas, const QString& token, const QRectF& r, double s);

    // Opens the written PDF again and fails with `PdfRedactException` (`verificationFailed`) when
    // it cannot be opened or read, or when its text contains a mask surface or any character
    // outside the whitespace set.
    static QCoro::Task<void> _verify(QByteArray pdf, QStringList maskSurfaces);

    // The picture as PNG bytes; empty when it cannot be encoded.
    static QByteArray _encodePng(const QImage& picture);
};

}  // namespace inkshade
