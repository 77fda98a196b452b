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

}  // namespace inkshade
