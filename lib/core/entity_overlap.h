#pragma once

#include "core/model.h"

#include <QList>

namespace inkshade {

// Settles overlapping detections of one document.
class EntityOverlap {
public:
    // The detections, a subset of the input, of which no two overlap, ordered by start. Each is
    // kept whole or dropped, greedily by rank: manual first, then the longer span; between equal
    // lengths of one source the higher confidence, the earlier start, the smaller surface; of
    // different sources the lower source index. The sort is stable, so input order settles the rest.
    static QList<DetectedEntity> resolve(const QList<DetectedEntity>& detections);
};

}  // namespace inkshade
