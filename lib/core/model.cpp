#include "core/model.h"

#include <array>

namespace inkshade {

namespace {

template <typename E, size_t N>
QString nameFrom(const std::array<const char*, N>& names, E value) {
    const auto i = static_cast<size_t>(value);
    return i < N ? QString::fromLatin1(names[i]) : QString();
}

constexpr std::array<const char*, 10> kKindNames{
    "person", "organization", "place", "email", "phone",
    "postalCode", "url", "corporateNumber", "bankAccount", "custom"};
constexpr std::array<const char*, 3> kSourceNames{"manual", "rule", "ner"};
constexpr std::array<const char*, 3> kDecisionNames{"undecided", "mask", "keep"};
constexpr std::array<const char*, 4> kSchemeNames{"blackout", "bracketed", "legal", "generic"};

}  // namespace

QString valueName(EntityKind kind) { return nameFrom(kKindNames, kind); }
QString valueName(DetectorSource source) { return nameFrom(kSourceNames, source); }
QString valueName(MaskDecision decision) { return nameFrom(kDecisionNames, decision); }
QString valueName(TokenScheme scheme) { return nameFrom(kSchemeNames, scheme); }

QString toString(EntityKind kind) { return QStringLiteral("EntityKind.") + valueName(kind); }
QString toString(DetectorSource source) { return QStringLiteral("DetectorSource.") + valueName(source); }
QString toString(MaskDecision decision) { return QStringLiteral("MaskDecision.") + valueName(decision); }
QString toString(TokenScheme scheme) { return QStringLiteral("TokenScheme.") + valueName(scheme); }

QString kindLabel(EntityKind kind) {
    switch (kind) {
    case EntityKind::person: return QStringLiteral("人名");
    case EntityKind::organization: return QStringLiteral("組織名");
    case EntityKind::place: return QStringLiteral("地名");
    case EntityKind::email: return QStringLiteral("メール");
    case EntityKind::phone: return QStringLiteral("電話番号");
    case EntityKind::postalCode: return QStringLiteral("郵便番号");
    case EntityKind::url: return QStringLiteral("URL");
    case EntityKind::corporateNumber: return QStringLiteral("法人番号");
    case EntityKind::bankAccount: return QStringLiteral("口座情報");
    case EntityKind::custom: return QStringLiteral("自分で選んだ範囲");
    }
    return {};
}

size_t qHash(const Span& span, size_t seed) noexcept {
    return qHashMulti(seed, span.start, span.end);
}

QString toString(const Span& span) {
    return QString::number(span.start) + QStringLiteral("..") + QString::number(span.end);
}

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
