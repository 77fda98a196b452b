#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace inkshade {

// A normalized text and, for each of its UTF-16 units, where it came from in the input.
struct NormalizedText {
    QString text;
    // One entry per unit of `text` plus one: entry i is the input offset of the character that
    // unit i came from; the last entry is the input's length. Never decreasing, so the range
    // s..e of `text` came from sourceOffsets[s]..sourceOffsets[e] of the input (a sound mark
    // merged into the last character included).
    QList<qsizetype> sourceOffsets;
};

// Folds character widths and a few punctuation forms so that patterns and grouping keys see one
// form of each character: half-width katakana (with their sound marks merged), full-width ASCII,
// the ideographic space, dashes and the wave dash. Letter case and all other characters stay.
class TextNormalizer {
public:
    static NormalizedText normalize(QStringView input);
};

}  // namespace inkshade
