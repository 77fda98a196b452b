#pragma once

#include "core/model.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace inkshade {

// Turns detections of all open documents into the entity groups the user reviews: detections
// whose kind and normalized surface agree form one group, and organizations group by their name
// without its legal form.
class EntityResolver {
public:
    // New groups (no token, undecided) in the order their first detection stands, comparing the
    // offsets of all documents as plain numbers. Blank surfaces make no group.
    static QList<EntityGroupPtr> proposeGroups(const QList<DetectedEntity>& detections);

    // "<kind>|<normalized surface>", or for an organization "organization|<core name>".
    static QString groupKey(EntityKind kind, QStringView surface);

    // An organization's name without its legal form (one prefix, or else one suffix).
    static QString coreName(QStringView surface);
};

}  // namespace inkshade
