#pragma once

#include "core/model.h"
#include "core/regex.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace inkshade {

namespace detail {

// Where the matches of a pattern can start: every match holds one of `literals` and starts
// from maxBack to minBack units before that occurrence. The search then only visits the
// neighbourhood of the literals; it finds the same matches.
struct RuleAnchors {
    QStringList literals;
    qsizetype minBack;
    qsizetype maxBack;
};

// One entry of a rule table.
struct Rule {
    Regex pattern;
    EntityKind kind;
    double confidence;
    std::function<bool(QStringView)> validator;  // empty: every match is a hit
    std::optional<RuleAnchors> anchors;
};

// Every match of the rule's pattern, left to right, each search beginning where the previous
// match ended (what Regex::findAll gives).
QList<Span> ruleMatches(const Rule& rule, QStringView text);

// The detector's tables, compiled on first use and kept for the run: the fourteen rules in
// collection order, the lenient URL rule for OCR text, and the twelve-digit run. Read-only;
// internal to the detector, reached by its tests and its benchmark.
const std::vector<Rule>& rules();
const std::vector<Rule>& lenientRules();
const Regex& twelveDigitRun();

}  // namespace detail

// Finds structured personal information with a fixed, ordered table of patterns: organization
// names with a legal form, e-mail addresses, URLs and domain names, telephone numbers, postal
// codes, addresses, corporate numbers (check digit tested) and bank accounts. Patterns run over
// the normalized text; every hit is reported in offsets of the text as loaded, with the surface
// as loaded. Holds no state: the pattern tables are compiled once for the run and shared.
class RuleDetector {
public:
    // The hits of every rule, plus those of the lenient URL rule for documents with OCR pages
    // (only inside `ocrSpans` when there are any), overlaps resolved, ordered by start. All in
    // one step on the thread pool: no progress, no cancellation.
    QCoro::Task<QList<DetectedEntity>> detect(QString text, bool ocr, QList<Span> ocrSpans) const;
    // The same, synchronously.
    QList<DetectedEntity> detectNow(const QString& text, bool ocr, const QList<Span>& ocrSpans) const;

    // Japan's thirteen-digit corporate number: the ASCII digits of `text`, exactly thirteen, the
    // first being 9 minus the remainder by 9 of the other twelve weighted 1, 2, 1, 2, ... from the
    // last one backwards.
    static bool isValidCorporateNumber(QStringView text);

    // Whether the normalized text holds a run of exactly twelve digits (a possible individual
    // number).
    bool containsPossibleMyNumber(const QString& text) const;

};

}  // namespace inkshade
