#pragma once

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

inline constexpr int kEntityKindCount = 10;
inline constexpr int kTokenSchemeCount = 4;

// Index of an enumeration value (its position in the enumeration).
template <typename E>
constexpr int indexOf(E value) { return static_cast<int>(value); }

// Value names ("postalCode") and text forms ("EntityKind.postalCode").
QString valueName(EntityKind kind);
QString valueName(DetectorSource source);
QString valueName(MaskDecision decision);
QString valueName(TokenScheme scheme);
QString toString(EntityKind kind);
QString toString(DetectorSource source);
QString toString(MaskDecision decision);
QString toString(TokenScheme scheme);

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
