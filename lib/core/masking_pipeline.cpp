#include "core/masking_pipeline.h"

namespace inkshade {

QCoro::Task<std::unique_ptr<MaskingPipeline>> MaskingPipeline::fromAssets(AssetLoader assets, InferenceBridge& bridge) {
    std::unique_ptr<NERDetector> ner = co_await NERDetector::fromAssets(std::move(assets), bridge);
    co_return std::unique_ptr<MaskingPipeline>(new MaskingPipeline(std::move(ner)));
}

QCoro::Task<QList<DetectedEntity>> MaskingPipeline::detect(QString text, bool ocr, QList<Span> ocrSpans,
                                                            Progress progress) {
    QList<DetectedEntity> found = co_await ruleDetector_.detect(text, ocr, std::move(ocrSpans));
    const QList<DetectedEntity> named = co_await nerDetector_->detect(text, std::move(progress));
    found.append(named);
    co_return EntityOverlap::resolve(found);
}

QCoro::Task<void> MaskingPipeline::dispose() {
    co_await nerDetector_->dispose();
}

}  // namespace inkshade
