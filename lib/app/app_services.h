#pragma once
// The heavy collaborators of the application model behind one seam: creating the detection
// pipeline and the OCR engine, reading and writing files, wrapping pictures, PDF intake, the
// redactor and the clipboard. `AppServices::standard` gives the real ones; tests put fakes in
// their place to control when each awaited step completes.

#include "core/asset_loader.h"
#include "core/model.h"
#include "core/progress.h"
#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"
#include "pdf/pdf_loader.h"
#include "pdf/pdf_redactor.h"
#include "pdf/picture_wrapper.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace inkshade {

class InferenceBridge;

// What analysis needs of the masking pipeline.
class DetectionPipeline {
public:
    virtual ~DetectionPipeline() = default;
    // The document's detections, overlaps resolved, ordered by start.
    virtual QCoro::Task<QList<DetectedEntity>> detect(QString text, bool ocr, QList<Span> ocrSpans,
                                                      Progress progress) = 0;
    // Releases the models; the pipeline is not used afterwards.
    virtual QCoro::Task<void> dispose() = 0;
};

// What page reading needs of the OCR engine.
class PageReader {
public:
    virtual ~PageReader() = default;
    // The text regions of the page, in page points.
    virtual QCoro::Task<QList<PageRect>> detectTextRegions(PdfPage page) = 0;
    // The page's text read by OCR; with `knownChars`, only the regions that overlap none of them.
    virtual QCoro::Task<PageText> read(PdfPage page, Progress progress,
                                       std::optional<QList<PageRect>> knownChars) = 0;
    // Releases the models; the engine is not used afterwards.
    virtual QCoro::Task<void> dispose() = 0;
};

// A file that cannot be read or written. Text form: "FileAccessException: " and the message.
class FileAccessException : public Exception {
public:
    explicit FileAccessException(QString message) : Exception(QStringLiteral("FileAccessException"), std::move(message)) {}
};

class AppServices {
public:
    virtual ~AppServices() = default;

    // The real collaborators, running their models through `bridge`, which must outlive them
    // (and the pipelines and engines they create). The named-entity model is read from
    // `nerAssets` and the OCR models from `ocrAssets`: by default the build's (or installation's)
    // assets.
    static std::shared_ptr<AppServices> standard(InferenceBridge& bridge, AssetLoader nerAssets = AssetLoader(),
                                                 AssetLoader ocrAssets = AssetLoader());

    virtual QCoro::Task<std::unique_ptr<DetectionPipeline>> createPipeline() = 0;
    virtual QCoro::Task<std::unique_ptr<PageReader>> createPageReader() = 0;

    // The whole file, read off the calling thread. Fails with `FileAccessException` (missing file,
    // a folder, no permission, a read error).
    virtual QCoro::Task<QByteArray> readFile(QString path) = 0;
    // Writes the bytes to the path, creating or replacing the file, off the calling thread. The
    // old contents stay whole until the new ones are complete; a failure leaves the old file (or
    // none) and fails with `FileAccessException`.
    virtual QCoro::Task<void> writeFile(QString path, QByteArray bytes) = 0;

    // Text decoding of a text file's bytes (none when no encoding fits), off the calling thread.
    virtual QCoro::Task<std::optional<QString>> decodeText(QByteArray bytes) = 0;
    virtual QCoro::Task<WrappedPicture> wrapImageInPdf(QByteArray bytes) = 0;
    virtual QCoro::Task<PdfLoadResult> loadPdf(QByteArray bytes, ReadEmbedded readEmbedded, ReadByOcr readByOcr,
                                               Progress progress) = 0;
    virtual QCoro::Task<bool> hasTextBearingAnnotations(QByteArray bytes, const PdfDocument& document) = 0;
    virtual QCoro::Task<PdfRedactResult> redact(const PdfDocument& document, bool drawTokens,
                                                QList<EntityGroupPtr> groups, bool keepPageImages,
                                                QMap<int, PageText> ocrPages, std::optional<QSize> firstPageSize,
                                                double scale, Progress progress) = 0;

    virtual void setClipboardText(const QString& text) = 0;
};

}  // namespace inkshade
