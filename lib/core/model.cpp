/*
 * Gives the model types their text forms and the span hash: kind labels come from the enum table,
 * spans print as start..end, and detections and groups print their enum value names.
 */
#include "core/model.h"

namespace inkshade {

QString kindLabel(EntityKind kind) { return entryOf(kind).label.toString(); }

// Mixes both ends with the seed, so spans equal under the defaulted == also hash alike.
size_t qHash(const Span& span, size_t seed) noexcept {
    return qHashMulti(seed, span.start, span.end);
}

QString toString(const Span& span) {
    return QString::number(span.start) + QStringLiteral("..") + QString::number(span.end);
}

// Confidence shows two decimals, so 0.876 prints as 0.88.
QString toString(const DetectedEntity& entity) {
    return QStringLiteral("DetectedEntity(") + valueName(entity.kind()) + QStringLiteral(", ") +
           toString(entity.span()) + QStringLiteral(", ") + valueName(entity.source()) +
           QStringLiteral(", conf=") + QString::number(entity.confidence(), 'f', 2) + QStringLiteral(")");
}

QString toString(const EntityGroup& group) {
    return QStringLiteral("EntityGroup(") + valueName(group.kind()) + QStringLiteral(", ") +
           QString::number(group.surfaces.size()) + QStringLiteral("表記, ") + valueName(group.decision) +
           QStringLiteral(")");
}

}  // namespace inkshade
