#include "core/rule_detector.h"

#include "core/entity_overlap.h"
#include "core/serial_worker.h"
#include "core/text_normalizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

using namespace Qt::StringLiterals;

namespace inkshade {

namespace {

// The most backtracking steps one search may take. No pattern of the tables comes near it on
// any text; it turns a runaway search into a RegexException instead of a hang.
constexpr std::uint32_t kMatchLimit = 1'000'000;

Regex compiled(const char16_t* pattern, Regex::Feature feature = Regex::Feature::none) {
    Regex regex(QString::fromUtf16(pattern), feature);
    regex.setMatchLimit(kMatchLimit);
    return regex;
}

struct RuleSource {
    const char16_t* pattern;
    EntityKind kind;
    double confidence;
    bool checksCorporateNumber;
};

// The patterns in their own dialect (ECMAScript, non-Unicode), in collection order. In the
// classes, 一-龠 is U+4E00..U+9FA0, ァ-ヶ U+30A1..U+30F6 and ぁ-ゖ U+3041..U+3096.
constexpr std::array<RuleSource, 14> kRules{{
        {uR"re((?<![一-龠々〆ヶァ-ヶーA-Za-z0-9])(?:株式会社|有限会社|合同会社|合資会社|合名会社|一般社団法人|一般財団法人|公益社団法人|公益財団法人|特定非営利活動法人|NPO法人|医療法人(?:社団|財団)?|学校法人|社会福祉法人|弁護士法人|税理士法人|司法書士法人|監査法人|行政書士法人|特許業務法人|\(株\)|\(有\)|\(同\)|㈱|㈲) ?[一-龠々〆ヶァ-ヶーA-Za-z0-9][一-龠々〆ヶァ-ヶーA-Za-z0-9&'.-]{0,29})re", EntityKind::organization, 0.95, false},
        {uR"re([一-龠々〆ヶァ-ヶーA-Za-z0-9][一-龠々〆ヶァ-ヶーA-Za-z0-9&'.-]{0,29}(?:株式会社|有限会社|合同会社|合資会社|合名会社))re", EntityKind::organization, 0.95, false},
        {uR"re((?<![A-Za-z0-9])[A-Z][A-Za-z0-9&'.\- ]{0,40}?(?:Co\.,? ?Ltd\.?|Corporation|Corp\.?|Inc\.?|LLC|Ltd\.?|K\.K\.?|G\.K\.?)(?![A-Za-z]))re", EntityKind::organization, 0.95, false},
        {uR"re((?<![A-Za-z0-9._%+-])[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}(?![A-Za-z]))re", EntityKind::email, 0.95, false},
        {uR"re(https?://[^\s<>"')]+)re", EntityKind::url, 0.9, false},
        {uR"re((?<![A-Za-z0-9@.-])(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+(?:co\.jp|ne\.jp|or\.jp|ac\.jp|go\.jp|lg\.jp|com|net|org|info|biz|io|dev|app|ai|cloud|jp)(?![A-Za-z0-9-]))re", EntityKind::url, 0.9, false},
        {uR"re((?<![\d-])0\d{1,4}-\d{1,4}-\d{4}(?![\d-]))re", EntityKind::phone, 0.9, false},
        {uR"re(\+81[- ]?\d{1,4}[- ]?\d{1,4}[- ]?\d{4}(?!\d))re", EntityKind::phone, 0.9, false},
        {uR"re((?<![\d-])0\d{9,10}(?![\d-]))re", EntityKind::phone, 0.4, false},
        {uR"re(〒 ?\d{3}-?\d{4}(?!\d))re", EntityKind::postalCode, 0.9, false},
        {uR"re((?<![\d〒-])(?<!〒 )\d{3}-\d{4}(?![\d-]))re", EntityKind::postalCode, 0.9, false},
        {uR"re((?:東京都|北海道|京都府|大阪府|[一-龠]{1,3}県)(?:[一-龠ぁ-ゖァ-ヶー0-9]{1,10}?(?:市|区|郡|町|村)){1,3}(?:[一-龠ぁ-ゖァ-ヶー]{0,12}?(?:\d{1,4}(?:条|丁目|番地|番|号))+[一-龠ァ-ヶー]{0,6}(?:\d{1,4}(?:丁目|番地|番|号)(?:\d{1,4}号?)?)?|[一-龠ぁ-ゖァ-ヶー]{0,12}?\d{1,4}(?:-\d{1,4}){1,3}|[一-龠ァ-ヶー]{0,12}))re", EntityKind::place, 0.9, false},
        {uR"re((?<!\d)\d{13}(?!\d))re", EntityKind::corporateNumber, 1.0, true},
        {uR"re((?:普通|当座)(?:預金|口座)?[ :]{0,2}\d{7}(?!\d))re", EntityKind::bankAccount, 0.7, false},
}};

constexpr const char16_t* kLenientUrl =
    uR"re((?<![A-Za-z0-9._%+!/@-])[A-Za-z0-9._%+!/@-]*?(?:co\.jp|ne\.jp|or\.jp|ac\.jp|go\.jp|lg\.jp|\.com|\.net|\.org|\.jp)[A-Za-z0-9._%+!/@-]*)re";

constexpr const char16_t* kTwelveDigitRun = uR"re((?<!\d)\d{12}(?!\d))re";

// Literals that every match of the slowest patterns holds, and how far before them the match
// starts (see detail::RuleAnchors), by rule number from 1.
//  1: the legal form opens the match and holds 会社 (2 units in), 法人 (2 to 7 units in) or is
//     one of (株) (有) (同) ㈱ ㈲;
//  2: a name of 1 to 30 units, then a company form ending in 会社: 会社 stands 3 to 32 units in;
// 12: the prefecture opens the match and ends in 都, 道, 府 or 県, 1 to 3 units in.
std::optional<detail::RuleAnchors> anchorsOf(int rule) {
    switch (rule) {
    case 1:
        return detail::RuleAnchors{
            {u"会社"_s, u"法人"_s, u"(株)"_s, u"(有)"_s, u"(同)"_s, u"㈱"_s, u"㈲"_s}, 0, 7};
    case 2: return detail::RuleAnchors{{u"会社"_s}, 3, 32};
    case 12: return detail::RuleAnchors{{u"都"_s, u"道"_s, u"府"_s, u"県"_s}, 1, 3};
    default: return std::nullopt;
    }
}

std::vector<detail::Rule> compileRules() {
    std::vector<detail::Rule> rules;
    int number = 0;
    for (const RuleSource& r : kRules) {
        std::function<bool(QStringView)> validator;
        if (r.checksCorporateNumber) validator = &RuleDetector::isValidCorporateNumber;
        auto anchors = anchorsOf(++number);
        const auto feature = anchors ? Regex::Feature::startLimit : Regex::Feature::none;
        rules.push_back({compiled(r.pattern, feature), r.kind, r.confidence, std::move(validator),
                         std::move(anchors)});
    }
    return rules;
}

// Walks the occurrences of a few literals through a text, left to right.
class AnchorCursor {
public:
    AnchorCursor(const QStringList& literals, QStringView text) : literals_(literals), text_(text) {
        for (const QString& l : literals) {
            if (std::find(units_.begin(), units_.end(), l.front()) == units_.end()) units_.push_back(l.front());
        }
        next_.assign(units_.size(), -1);
    }

    // The first occurrence of a literal at `from` or later; -1 when there is none.
    qsizetype next(qsizetype from) {
        for (;;) {
            // The next place of each literal's first unit (a vectorized search), then the nearest.
            qsizetype c = -1;
            for (size_t i = 0; i < units_.size(); ++i) {
                if (next_[i] != kNone && next_[i] < from) {
                    const qsizetype at = text_.indexOf(units_[i], from);
                    next_[i] = at < 0 ? kNone : at;
                }
                if (next_[i] != kNone && (c < 0 || next_[i] < c)) c = next_[i];
            }
            if (c < 0) return -1;
            for (const QString& l : literals_) {
                if (text_.sliced(c).startsWith(l)) return c;
            }
            from = c + 1;
        }
    }

private:
    static constexpr qsizetype kNone = -2;
    const QStringList& literals_;
    QStringView text_;
    std::vector<QChar> units_;
    std::vector<qsizetype> next_;
};

// The matches of a pattern whose matches all start near an anchor literal: for each occurrence
// c of a literal, in order, the leftmost match starting in c - maxBack .. c - minBack (and not
// before the end of the previous match). Any match starts in the window of some occurrence, and
// windows come in order, so this is the leftmost match that a plain search would find.
QList<Span> matchesNearAnchors(const Regex& pattern, const detail::RuleAnchors& anchors, QStringView text) {
    QList<Span> out;
    AnchorCursor occurrences(anchors.literals, text);
    Regex::Search search(pattern);
    const qsizetype n = text.size();
    qsizetype from = 0, cursor = 0;
    while (from <= n) {
        cursor = std::max(cursor, from + anchors.minBack);
        const qsizetype c = occurrences.next(cursor);
        if (c < 0) break;
        const auto m = search.next(text, std::max(from, c - anchors.maxBack), c - anchors.minBack);
        if (!m) {
            cursor = c + 1;
            continue;
        }
        out.append(*m);
        from = m->end > m->start ? m->end : m->end + 1;
    }
    return out;
}

}  // namespace

QList<Span> detail::ruleMatches(const Rule& rule, QStringView text) {
    return rule.anchors ? matchesNearAnchors(rule.pattern, *rule.anchors, text) : rule.pattern.findAll(text);
}

namespace {

// One rule's hits, mapped back to the text as loaded; `keep` may drop a hit by its span there.
template <typename Keep>
void collect(const detail::Rule& rule, const QList<Span>& matches, QStringView text,
              const NormalizedText& normalized, QList<DetectedEntity>& out, Keep keep) {
    // Matches come left to right without overlapping, so starts and ends both only grow.
    NormalizedText::Walker starts(normalized), ends(normalized);
    for (const Span& m : matches) {
        if (rule.validator && !rule.validator(QStringView(normalized.text).sliced(m.start, m.end - m.start))) continue;
        const Span span{starts.sourceOffset(m.start), ends.sourceOffset(m.end)};
        if (!keep(span)) continue;
        out.append(DetectedEntity(text.sliced(span.start, span.end - span.start).toString(), span, rule.kind,
                                  rule.confidence, DetectorSource::rule));
    }
}

}  // namespace

const std::vector<detail::Rule>& detail::rules() {
    static const std::vector<detail::Rule> rules = compileRules();
    return rules;
}

const std::vector<detail::Rule>& detail::lenientRules() {
    static const std::vector<detail::Rule> rules = [] {
        std::vector<detail::Rule> r;
        r.push_back({compiled(kLenientUrl), EntityKind::url, 0.5, {}, std::nullopt});
        return r;
    }();
    return rules;
}

const Regex& detail::twelveDigitRun() {
    static const Regex run = compiled(kTwelveDigitRun);
    return run;
}

QList<DetectedEntity> RuleDetector::detectNow(const QString& text, bool ocr, const QList<Span>& ocrSpans) const {
    const NormalizedText normalized = TextNormalizer::normalize(text);
    // Every rule's matches first, so that the list of hits is made once at its size.
    std::vector<QList<Span>> matches;
    qsizetype count = 0;
    for (const detail::Rule& rule : detail::rules())
        count += matches.emplace_back(detail::ruleMatches(rule, normalized.text)).size();
    QList<Span> lenient;
    if (ocr) count += (lenient = detail::ruleMatches(detail::lenientRules().front(), normalized.text)).size();

    QList<DetectedEntity> hits;
    hits.reserve(count);
    for (size_t i = 0; i < matches.size(); ++i) {
        collect(detail::rules()[i], matches[i], text, normalized, hits, [](const Span&) { return true; });
    }
    // Lenient hits count only inside the OCR ranges, when there are any.
    collect(detail::lenientRules().front(), lenient, text, normalized, hits, [&](const Span& hit) {
        return ocrSpans.isEmpty() || std::any_of(ocrSpans.begin(), ocrSpans.end(), [&](const Span& r) {
                   return r.start <= hit.start && hit.end <= r.end;
               });
    });
    return EntityOverlap::resolve(hits);
}

QCoro::Task<QList<DetectedEntity>> RuleDetector::detect(QString text, bool ocr, QList<Span> ocrSpans) const {
    // A long text takes seconds: the patterns run on the thread pool (the tables are shared and
    // every search makes its own match data, so several detections may run at once).
    return runOnPool(QThreadPool::globalInstance(), [text = std::move(text), ocr, spans = std::move(ocrSpans)] {
        return RuleDetector().detectNow(text, ocr, spans);
    });
}

bool RuleDetector::isValidCorporateNumber(QStringView text) {
    std::array<int, 13> digits{};
    int count = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') continue;
        if (count == 13) return false;
        digits[size_t(count++)] = c.unicode() - u'0';
    }
    if (count != 13) return false;
    int sum = 0;
    for (int i = 12, weight = 1; i >= 1; --i, weight = 3 - weight) sum += digits[size_t(i)] * weight;
    return digits[0] == 9 - sum % 9;
}

bool RuleDetector::containsPossibleMyNumber(const QString& text) const {
    return detail::twelveDigitRun().matchesIn(TextNormalizer::normalize(text).text);
}

}  // namespace inkshade
