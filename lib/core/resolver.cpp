/*
 * Turns detections into entity groups keyed by kind and normalized surface, and strips an
 * organization's legal form before keying it. proposeGroups trims each surface and orders the
 * detections by start offset. It then builds each key with groupKey and merges detections that
 * share a key into one group.
 */
#include "core/resolver.h"

#include "core/surface_matcher.h"
#include "core/text_normalizer.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <vector>

namespace inkshade {

namespace {

// Legal forms in front of a name, longest variants before their shorter heads.
constexpr std::array<QStringView, 27> kPrefixes{
    u"特定非営利活動法人", u"一般社団法人", u"一般財団法人", u"公益社団法人", u"公益財団法人",
    u"医療法人社団", u"医療法人財団", u"社会福祉法人", u"特許業務法人", u"行政書士法人",
    u"司法書士法人", u"税理士法人", u"弁護士法人", u"医療法人", u"学校法人",
    u"監査法人", u"株式会社", u"有限会社", u"合同会社", u"合資会社",
    u"合名会社", u"NPO法人", u"(株)", u"(有)", u"(同)",
    u"㈱", u"㈲",
};

// A suffix is removed only when the name is longer than it in code points, so a bare 社 stays as it
// is.
constexpr std::array<QStringView, 6> kSuffixes{
    u"株式会社", u"有限会社", u"合同会社", u"合資会社", u"合名会社", u"社",
};

// Each high-low surrogate pair counts as one code point and a lone surrogate counts as one; for
// example, three units holding one pair give 2.
qsizetype codePointCount(QStringView s) {
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (s[i].isHighSurrogate() && s[i + 1].isLowSurrogate()) {
            ++pairs;
            ++i;
        }
    }
    return s.size() - pairs;
}

}  // namespace

QString EntityResolver::coreName(QStringView surface) {
    const NormalizedText normalized = TextNormalizer::normalize(surface);
    QStringView name = trimWhitespace(normalized.text);
    // Only the first matching prefix is removed, so a longer form such as 医療法人社団 must stand before
    // 医療法人 in the table.
    for (QStringView prefix : kPrefixes) {
        if (name.startsWith(prefix)) {
            name = name.sliced(prefix.size());
            break;
        }
    }
    // This is measured after the prefix is removed, so the suffix test compares against what
    // remains.
    const qsizetype length = codePointCount(name);
    for (QStringView suffix : kSuffixes) {
        if (name.endsWith(suffix) && codePointCount(suffix) < length) {
            name.chop(suffix.size());
            break;
        }
    }
    // A second trim drops the space a legal form can leave behind, so "株式会社 山田" becomes "山田".
    return trimWhitespace(name).toString();
}

QString EntityResolver::groupKey(EntityKind kind, QStringView surface) {
    const QStringView trimmed = trimWhitespace(surface);
    const QString name = kind == EntityKind::organization ? coreName(trimmed)
                                                           : TextNormalizer::normalize(trimmed).text;
    return valueName(kind) + QLatin1Char('|') + name;
}

QList<EntityGroupPtr> EntityResolver::proposeGroups(const QList<DetectedEntity>& detections) {
    struct Pair {
        const DetectedEntity* detection;
        QStringView surface;  // trimmed, a view into the detection's surface
    };
    std::vector<Pair> pairs;
    pairs.reserve(detections.size());
    for (const auto& d : detections) {
        const QStringView trimmed = trimWhitespace(d.surface());
        if (!trimmed.isEmpty()) pairs.push_back({&d, trimmed});
    }
    // A stable sort keeps the input order for detections with equal starts, so the first of them
    // creates the group.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.detection->span().start < b.detection->span().start;
    });

    // Groups are made in the order the walk first meets their keys, which is their order by the
    // start of their first detection.
    QList<EntityGroupPtr> groups;
    // These pointers stay valid because the shared pointers in `groups` own every group.
    QHash<QString, EntityGroup*> byKey;
    for (const Pair& p : pairs) {
        const EntityKind kind = p.detection->kind();
        const QString key = groupKey(kind, p.surface);
        const QString surface = p.surface.toString();
        if (EntityGroup* group = byKey.value(key)) {
            group->surfaces.add(surface);
            // The test is strictly greater, so among surfaces of equal length the earliest remains
            // the display.
            if (codePointCount(surface) > codePointCount(group->display)) group->display = surface;
            continue;
        }
        auto group = std::make_shared<EntityGroup>(key, kind, surface, SurfaceSet{surface});
        byKey.insert(key, group.get());
        groups.append(std::move(group));
    }
    return groups;
}

}  // namespace inkshade
