#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

namespace inkshade {

// A normalized text and, for each of its UTF-16 units, where it came from in the input.
//
// The source offsets form a list one longer than `text`: entry i is the input offset of the
// character that unit i came from, and the last entry is the input's length. The entries never
// decrease, so the range s..e of `text` came from sourceOffset(s)..sourceOffset(e) of the
// input (a sound mark merged into the last character included). They are kept as the few points
// where the distance between a unit and its source changes (merged sound marks, surrogate
// pairs), so that normalizing a long text costs no offset per unit.
struct NormalizedText {
    // From unit `first` on (up to the next such point), unit i came from offset i + delta.
    struct Shift {
        qsizetype first;
        qsizetype delta;
    };

    QString text;

    // Entry i of the source offsets, 0 <= i <= text.size().
    qsizetype sourceOffset(qsizetype i) const;
    // The whole list of source offsets.
    QList<qsizetype> sourceOffsets() const;

    // Reads source offsets at positions that never decrease, each in constant time on average.
    class Walker {
    public:
        explicit Walker(const NormalizedText& normalized) : shifts_(normalized.shifts) {}
        qsizetype sourceOffset(qsizetype i) {
            while (next_ < shifts_.size() && shifts_[next_].first <= i) delta_ = shifts_[next_++].delta;
            return i + delta_;
        }

    private:
        const std::vector<Shift>& shifts_;
        size_t next_ = 0;
        qsizetype delta_ = 0;
    };

    std::vector<Shift> shifts;
};

// Folds character widths and a few punctuation forms so that patterns and grouping keys see one
// form of each character: half-width katakana (with their sound marks merged), full-width ASCII,
// the ideographic space, dashes and the wave dash. Letter case and all other characters stay.
class TextNormalizer {
public:
    static NormalizedText normalize(const QString& input);
    static NormalizedText normalize(QStringView input) { return normalize(input.toString()); }
};

}  // namespace inkshade
