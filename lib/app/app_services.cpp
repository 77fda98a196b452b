/*
 * Binds the application's service interface to the real masking pipeline, OCR engine, file system,
 * PDF loader, redactor and clipboard. The factory builds one StandardServices that holds the two
 * asset loaders and a reference to the inference bridge. createPipeline and createPageReader each
 * build a model object from its assets and wrap it in a thin adapter that forwards every call
 * unchanged. File reading, file writing and text decoding are handed to runOnPool with the global
 * thread pool, with their inputs captured by value. Picture wrapping, PDF loading and redaction
 * forward to their own static entry points.
 */
#include "app/app_services.h"

#include "core/inference_bridge.h"

#include "core/document_loader.h"
#include "core/masking_pipeline.h"
#include "core/serial_worker.h"
#include "pdf/ocr/ocr_engine.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QThreadPool>

namespace inkshade {

namespace {

// Adapts MaskingPipeline to DetectionPipeline; it owns the pipeline, so destroying the adapter
// without awaiting dispose first releases it without that step.
class StandardPipeline final : public DetectionPipeline {
public:
    explicit StandardPipeline(std::unique_ptr<MaskingPipeline> pipeline) : pipeline_(std::move(pipeline)) {}

    QCoro::Task<QList<DetectedEntity>> detect(QString text, bool ocr, QList<Span> ocrSpans,
                                              Progress progress) override {
        return pipeline_->detect(std::move(text), ocr, std::move(ocrSpans), std::move(progress));
    }
    QCoro::Task<void> dispose() override { return pipeline_->dispose(); }

private:
    std::unique_ptr<MaskingPipeline> pipeline_;
};

// Adapts OcrEngine to PageReader the same way, owning the engine; read forwards to the engine's
// _read with all three arguments moved through.
class StandardPageReader final : public PageReader {
public:
    explicit StandardPageReader(std::unique_ptr<OcrEngine> engine) : engine_(std::move(engine)) {}

    QCoro::Task<QList<PageRect>> detectTextRegions(PdfPage page) override {
        return engine_->detectTextRegions(std::move(page));
    }
    QCoro::Task<PageText> read(PdfPage page, Progress progress, std::optional<QList<PageRect>> knownChars) override {
        return engine_->_read(std::move(page), std::move(progress), std::move(knownChars));
    }
    QCoro::Task<void> dispose() override { return engine_->dispose(); }

private:
    std::unique_ptr<OcrEngine> engine_;
};

// Keeps only the asset loaders and the bridge reference, and every pipeline or reader it creates
// is handed that same bridge.
class StandardServices final : public AppServices {
public:
    StandardServices(AssetLoader nerAssets, AssetLoader ocrAssets, InferenceBridge& bridge)
        : nerAssets_(std::move(nerAssets)), ocrAssets_(std::move(ocrAssets)), bridge_(bridge) {}

    QCoro::Task<std::unique_ptr<DetectionPipeline>> createPipeline() override {
        // The creation task is held in a named local before co_await, as the asset loader also
        // does; a failure in fromAssets propagates out of this coroutine, and no adapter is made.
        QCoro::Task<std::unique_ptr<MaskingPipeline>> creation = MaskingPipeline::fromAssets(nerAssets_, bridge_);
        std::unique_ptr<MaskingPipeline> pipeline = co_await std::move(creation);
        co_return std::make_unique<StandardPipeline>(std::move(pipeline));
    }

    QCoro::Task<std::unique_ptr<PageReader>> createPageReader() override {
        QCoro::Task<std::unique_ptr<OcrEngine>> creation = OcrEngine::fromAssets(ocrAssets_, bridge_);
        std::unique_ptr<OcrEngine> engine = co_await std::move(creation);
        co_return std::make_unique<StandardPageReader>(std::move(engine));
    }

    QCoro::Task<QByteArray> readFile(QString path) override {
        // The path is captured by copy because the lambda outlives this call's stack frame; each
        // failure is thrown from inside it as FileAccessException, the one failure type the
        // interface promises.
        return runOnPool(QThreadPool::globalInstance(), [path] {
            const QFileInfo info(path);
            // A folder is rejected before opening, so its message says plainly that it is a
            // folder.
            if (info.isDir()) throw FileAccessException(path + QStringLiteral(": is a folder"));
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) throw FileAccessException(path + QStringLiteral(": ") + file.errorString());
            QByteArray bytes = file.readAll();
            // readAll alone does not tell a complete read from one cut short, so the device error
            // is checked afterwards and a partial buffer is never returned.
            if (file.error() != QFileDevice::NoError)
                throw FileAccessException(path + QStringLiteral(": ") + file.errorString());
            return bytes;
        });
    }

    QCoro::Task<void> writeFile(QString path, QByteArray bytes) override {
        return runOnPool(QThreadPool::globalInstance(), [path, bytes = std::move(bytes)] {
            // QSaveFile writes to a temporary file and replaces the target only on commit, which
            // keeps the old contents whole until the new ones are complete.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw FileAccessException(path + QStringLiteral(": ") + file.errorString());
            // A short write counts as a failure; the reason is read before cancelWriting, which
            // overwrites the error state, so the message keeps the real cause.
            if (file.write(bytes) != bytes.size()) {
                const QString reason = file.errorString();
                file.cancelWriting();
                throw FileAccessException(path + QStringLiteral(": ") + reason);
            }
            if (!file.commit()) throw FileAccessException(path + QStringLiteral(": ") + file.errorString());
        });
    }

    QCoro::Task<std::optional<QString>> decodeText(QByteArray bytes) override {
        return runOnPool(QThreadPool::globalInstance(),
                         [bytes = std::move(bytes)] { return DocumentLoader::decodeText(bytes); });
    }

    QCoro::Task<WrappedPicture> wrapImageInPdf(QByteArray bytes) override {
        return PictureWrapper::wrapImageInPdf(std::move(bytes));
    }

    QCoro::Task<PdfLoadResult> loadPdf(QByteArray bytes, ReadEmbedded readEmbedded, ReadByOcr readByOcr,
                                       Progress progress) override {
        return PdfLoader::loadPdf(std::move(bytes), std::move(readEmbedded), std::move(readByOcr), std::move(progress));
    }

    QCoro::Task<bool> hasTextBearingAnnotations(QByteArray bytes, const PdfDocument& document) override {
        return PdfLoader::hasTextBearingAnnotations(std::move(bytes), document);
    }

    QCoro::Task<PdfRedactResult> redact(const PdfDocument& document, bool drawTokens, QList<EntityGroupPtr> groups,
                                        bool keepPageImages, QMap<int, PageText> ocrPages,
                                        std::optional<QSize> firstPageSize, double scale, Progress progress) override {
        // Everything except the document and the groups travels in PdfRedactOptions.
        PdfRedactOptions options;
        options.drawTokens = drawTokens;
        options.keepPageImages = keepPageImages;
        options.ocrPages = std::move(ocrPages);
        options.firstPageSize = firstPageSize;
        options.scale = scale;
        options.progress = std::move(progress);
        return PdfRedactor::redact(document, std::move(groups), std::move(options));
    }

    void setClipboardText(const QString& text) override {
        // The clipboard pointer is checked because there may be none, in which case the text is
        // dropped without error.
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    }

private:
    AssetLoader nerAssets_;
    AssetLoader ocrAssets_;
    InferenceBridge& bridge_;
};

}  // namespace

// The bridge comes first here but last in the constructor; the loaders are moved in and the bridge
// is kept by reference.
std::shared_ptr<AppServices> AppServices::standard(InferenceBridge& bridge, AssetLoader nerAssets,
                                                   AssetLoader ocrAssets) {
    return std::make_shared<StandardServices>(std::move(nerAssets), std::move(ocrAssets), bridge);
}

}  // namespace inkshade
