#pragma once

#include "core/asset_loader.h"
#include "core/entity_overlap.h"
#include "core/model.h"
#include "core/ner_detector.h"
#include "core/progress.h"
#include "core/rule_detector.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace inkshade {

// The one entry point of detection: the pattern detector and the named-entity detector over a
// document's text, overlaps resolved. Owns the named-entity model; keeps nothing between calls, so
// two `detect` calls may be in progress at once.
class MaskingPipeline {
public:
    // Loads the named-entity model and opens it on `bridge`; its failure passes on and nothing is
    // kept.
    static QCoro::Task<std::unique_ptr<MaskingPipeline>> fromAssets(AssetLoader assets, InferenceBridge& bridge);

    // The document's detections, overlaps resolved, ordered by start. The patterns run first
    // (without progress or cancellation); `progress` goes to the named-entity step alone. Any
    // failure of that step (`Cancelled` included) fails the call and drops the pattern hits.
    QCoro::Task<QList<DetectedEntity>> detect(QString text, bool ocr, QList<Span> ocrSpans, Progress progress);

    // Closes the named-entity model's session. The pipeline is not used afterwards.
    QCoro::Task<void> dispose();

    NERDetector& nerDetector() const { return *nerDetector_; }
    const RuleDetector& ruleDetector() const { return ruleDetector_; }

private:
    explicit MaskingPipeline(std::unique_ptr<NERDetector> nerDetector) : nerDetector_(std::move(nerDetector)) {}

    std::unique_ptr<NERDetector> nerDetector_;
    RuleDetector ruleDetector_;
};

}  // namespace inkshade
