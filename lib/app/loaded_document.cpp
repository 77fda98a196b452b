/*
 * Derives a loaded document's output form from its picture flag and page count: the output
 * extension, the pixel size of a redacted picture and which cached redaction is the result.
 */
#include "app/loaded_document.h"

#include <algorithm>
#include <cmath>

namespace inkshade {

namespace {

// The longer side of a redacted picture.
constexpr double kMaxImageOutputSide = 4000;

}  // namespace

QString toString(PreviewMode mode) {
    return mode == PreviewMode::original ? QStringLiteral("PreviewMode.original") : QStringLiteral("PreviewMode.masked");
}

QString LoadedDocument::outputExtension() const {
    // Only a picture with exactly one page yields a PNG; a picture wrapped into several pages, a
    // PDF or a text file yields a PDF.
    return isImage && pageCount() == 1 ? QStringLiteral("png") : QStringLiteral("pdf");
}

std::optional<QSize> LoadedDocument::imageOutputPixelSize() const {
    // A picture whose pixel size is unknown (zero or negative) gets no size.
    if (outputExtension() != QLatin1String("png") || imageWidth <= 0 || imageHeight <= 0) return std::nullopt;
    const std::int64_t longer = std::max(imageWidth, imageHeight);
    if (longer <= kMaxImageOutputSide) return QSize(int(imageWidth), int(imageHeight));
    // Both sides are scaled by the same factor, which keeps the aspect ratio: 6000×3000 gives
    // 4000/6000, so the result is 4000×2000.
    const double factor = kMaxImageOutputSide / double(longer);
    // std::round rounds halves away from zero.
    const auto side = [factor](std::int64_t v) { return std::max(1, int(std::round(double(v) * factor))); };
    return QSize(side(imageWidth), side(imageHeight));
}

std::optional<QByteArray> LoadedDocument::redactedOutput() const {
    return outputExtension() == QLatin1String("png") ? redactedImage : redactedPdf;
}

QString LoadedDocument::toString() const {
    return QStringLiteral("LoadedDocument(%1, %2文字, %3件検出)").arg(name).arg(text.size()).arg(entities.size());
}

}  // namespace inkshade
