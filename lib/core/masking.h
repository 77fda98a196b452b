#pragma once

#include "core/model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace inkshade {

// Gives every entity group the token that replaces its surfaces in masked text.
class TokenAssigner {
public:
    // Copies of the groups, in input order, each with its token. Under `blackout` every token is
    // "■■■". Otherwise a group keeps the token it carries unless `text` contains it or an
    // earlier group kept it; every other group draws fresh candidates for its kind until one is
    // neither a token any input group carries nor made before in this call, nor in `text`.
    static QList<EntityGroupPtr> assign(const QList<EntityGroupPtr>& groups, const QString& text,
                                        TokenScheme scheme);

    // n (from 0) in bijective base 26: 0 is A, 25 Z, 26 AA, 701 ZZ, 702 AAA.
    static QString letters(qint64 n);
};

// Produces masked text: occurrences of surfaces of groups decided `mask` become their group's
// token, and occurrences of all other groups' surfaces protect the text they cover.
class Masker {
public:
    struct Replacement {
        QString needle;
        QString repl;
    };

    static QString mask(const QString& text, const QList<EntityGroupPtr>& groups);

    // Every occurrence of every needle and protected surface competes in one greedy ranking:
    // longer first, then earlier, then a replacement before a protection, then the smaller
    // replacement text. An occurrence is taken when it overlaps none taken before; a taken
    // replacement writes its text over the whole occurrence, a taken protection keeps the text.
    static QString replaceAll(const QString& text, const QStringList& protectedSurfaces,
                              const QList<Replacement>& replacements);
};

// What the groups' surfaces do in an output, decided here for the masked text and the redacted PDF
// alike: every surface of a group decided `mask` is masked with its group's token, and every
// surface of the other groups (undecided or kept) protects the text it covers. A surface listed
// both ways is masked where the two meet at the same place. Two rules stay with their outputs:
// the masked text writes the smallest of several tokens for one surface, the redacted PDF the token
// of the last masked group that lists it; and the masked text settles all occurrences in one
// ranking, while the redacted PDF weighs each protecting occurrence against each masked one.
struct SurfaceRoles {
    // For each group decided `mask` in list order, each of its surfaces in the set's order, with
    // the group's token.
    QList<Masker::Replacement> masked;
    // For each other group in list order, all of its surfaces.
    QStringList protecting;

    static SurfaceRoles of(const QList<EntityGroupPtr>& groups);
};

}  // namespace inkshade
