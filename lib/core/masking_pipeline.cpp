#include "core/masking_pipeline.h"

#include "core/serial_worker.h"

#include <QThreadPool>

namespace inkshade {

QCoro::Task<std::unique_ptr<MaskingPipeline>> MaskingPipeline::fromAssets(AssetLoader assets, InferenceBridge& bridge) {
    std::unique_ptr<NERDetector> ner = co_await NERDetector::fromAssets(std::move(assets), bridge);
    co_return std::unique_ptr<MaskingPipeline>(new MaskingPipeline(std::move(ner)));
}

QCoro::Task<QList<DetectedEntity>> MaskingPipeline::detect(QString text, bool ocr, QList<Span> ocrSpans,
                                                            Progress progress) {
    QList<DetectedEntity> found = co_await ruleDetector_.detect(text, ocr, std::move(ocrSpans));
    // Named before it is awaited: the progress carries callbacks (GCC 12 coroutines: see
    // serial_worker.h).
    auto naming = nerDetector_->detect(text, std::move(progress));
    const QList<DetectedEntity> named = co_await std::move(naming);
    found.append(named);
    // Tens of thousands of candidates in a long text: resolved on the pool.
    auto resolving = runOnPool(QThreadPool::globalInstance(), [found = std::move(found)] { return EntityOverlap::resolve(found); });
    co_return co_await std::move(resolving);
}

QCoro::Task<void> MaskingPipeline::dispose() {
    co_await nerDetector_->dispose();
}

}  // namespace inkshade
