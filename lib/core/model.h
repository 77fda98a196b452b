#pragma once

#include "core/enum_table.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace inkshade {

// What a detection or group is. The order is the index order.
enum class EntityKind {
    person,
    organization,
    place,
    email,
    phone,
    postalCode,
    url,
    corporateNumber,
    bankAccount,
    custom,
};

// Which detector made a detection. Between overlapping detections of equal length, the lower
// index wins.
enum class DetectorSource { manual, rule, ner };

enum class MaskDecision { undecided, mask, keep };

enum class TokenScheme { blackout, bracketed, legal, generic };

template <>
struct EnumTable<EntityKind> {
    static constexpr std::string_view type = "EntityKind";
    // Each value's name and the Japanese label under which the screens name it.
    static constexpr std::array<EnumLabelEntry, 10> entries{{
        {"person", u"人名"},
        {"organization", u"組織名"},
        {"place", u"地名"},
        {"email", u"メール"},
        {"phone", u"電話番号"},
        {"postalCode", u"郵便番号"},
        {"url", u"URL"},
        {"corporateNumber", u"法人番号"},
        {"bankAccount", u"口座情報"},
        {"custom", u"自分で選んだ範囲"},
    }};
};
template <>
struct EnumTable<DetectorSource> {
    static constexpr std::string_view type = "DetectorSource";
    static constexpr std::array<EnumEntry, 3> entries{{{"manual"}, {"rule"}, {"ner"}}};
};
template <>
struct EnumTable<MaskDecision> {
    static constexpr std::string_view type = "MaskDecision";
    static constexpr std::array<EnumEntry, 3> entries{{{"undecided"}, {"mask"}, {"keep"}}};
};
template <>
struct EnumTable<TokenScheme> {
    static constexpr std::string_view type = "TokenScheme";
    static constexpr std::array<EnumEntry, 4> entries{{{"blackout"}, {"bracketed"}, {"legal"}, {"generic"}}};
};
static_assert(enumCount<EntityKind> == indexOf(EntityKind::custom) + 1);
static_assert(enumCount<DetectorSource> == indexOf(DetectorSource::ner) + 1);
static_assert(enumCount<MaskDecision> == indexOf(MaskDecision::keep) + 1);
static_assert(enumCount<TokenScheme> == indexOf(TokenScheme::generic) + 1);

inline constexpr int kEntityKindCount = enumCount<EntityKind>;
inline constexpr int kTokenSchemeCount = enumCount<TokenScheme>;

// The Japanese label under which the screens name a kind.
QString kindLabel(EntityKind kind);

// A range of a document's text in UTF-16 code units, end exclusive. A value.
struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;

    friend bool operator==(const Span&, const Span&) = default;
};

size_t qHash(const Span& span, size_t seed = 0) noexcept;
QString toString(const Span& span);

// One detection. Fields never change after construction; detections have no equality of their
// own (two detections with equal fields are distinct things).
class DetectedEntity {
public:
    DetectedEntity(QString surface, Span span, EntityKind kind, double confidence, DetectorSource source)
        : surface_(std::move(surface)), span_(span), kind_(kind), confidence_(confidence), source_(source) {}

    const QString& surface() const { return surface_; }
    Span span() const { return span_; }
    EntityKind kind() const { return kind_; }
    double confidence() const { return confidence_; }
    DetectorSource source() const { return source_; }

    bool operator==(const DetectedEntity&) const = delete;

private:
    QString surface_;
    Span span_;
    EntityKind kind_;
    double confidence_;
    DetectorSource source_;
};

QString toString(const DetectedEntity& entity);

// A set of strings that keeps insertion order.
class SurfaceSet {
public:
    SurfaceSet() = default;
    SurfaceSet(std::initializer_list<QString> items) { for (const auto& s : items) add(s); }

    // Adds `s` unless present; true when it was added.
    bool add(const QString& s) {
        if (index_.contains(s)) return false;
        index_.insert(s);
        items_.append(s);
        return true;
    }
    bool contains(const QString& s) const { return index_.contains(s); }
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    const QStringList& items() const { return items_; }
    QStringList::const_iterator begin() const { return items_.cbegin(); }
    QStringList::const_iterator end() const { return items_.cend(); }

private:
    QStringList items_;
    QSet<QString> index_;
};

// One entity for the user to review. Groups are held through `EntityGroupPtr` and compared by
// identity. `key` and `kind` are fixed; `display` and `surfaces` change while groups are built;
// `token` and `decision` are set in place by their holder.
class EntityGroup {
public:
    EntityGroup(QString key, EntityKind kind, QString display = {}, SurfaceSet surfaces = {},
                QString token = {}, MaskDecision decision = MaskDecision::undecided)
        : key_(std::move(key)), kind_(kind), display(std::move(display)), surfaces(std::move(surfaces)),
          token(std::move(token)), decision(decision) {}

    EntityGroup(const EntityGroup&) = delete;
    EntityGroup& operator=(const EntityGroup&) = delete;
    bool operator==(const EntityGroup&) const = delete;

    const QString& key() const { return key_; }
    EntityKind kind() const { return kind_; }

    // A new group with the same fields and a surface set of its own.
    std::shared_ptr<EntityGroup> copy() const {
        return std::make_shared<EntityGroup>(key_, kind_, display, surfaces, token, decision);
    }

private:
    QString key_;
    EntityKind kind_;

public:
    QString display;
    SurfaceSet surfaces;
    QString token;  // empty: none assigned
    MaskDecision decision;
};

using EntityGroupPtr = std::shared_ptr<EntityGroup>;

QString toString(const EntityGroup& group);

}  // namespace inkshade

template <>
struct std::hash<inkshade::Span> {
    size_t operator()(const inkshade::Span& span) const noexcept { return inkshade::qHash(span); }
};
