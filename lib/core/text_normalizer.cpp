#include "core/text_normalizer.h"

#include <algorithm>
#include <array>

namespace inkshade {

namespace {

// Every half-width katakana key lies in U+FF61..U+FF9F, so each table is indexed by key - U+FF61;
// 0 marks a key without an entry.
constexpr char16_t kHalfWidthFirst = 0xFF61;
constexpr char16_t kHalfWidthLast = 0xFF9F;
constexpr char16_t kVoicedMark = 0xFF9E;
constexpr char16_t kSemiVoicedMark = 0xFF9F;
using KanaTable = std::array<char16_t, kHalfWidthLast - kHalfWidthFirst + 1>;

// Pairs the characters of `keys` with those of `values`, one by one.
KanaTable _zip(QStringView keys, QStringView values) {
    Q_ASSERT(keys.size() == values.size());
    KanaTable table{};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const char16_t k = keys[i].unicode();
        Q_ASSERT(k >= kHalfWidthFirst && k <= kHalfWidthLast);
        table[k - kHalfWidthFirst] = values[i].unicode();
    }
    return table;
}

struct KanaTables {
    KanaTable base = _zip(
        u"｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ",
        u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜");
    KanaTable voiced = _zip(u"ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎｳ", u"ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ");
    KanaTable semiVoiced = _zip(u"ﾊﾋﾌﾍﾎ", u"パピプペポ");
};

const KanaTables& tables() {
    static const KanaTables t;
    return t;
}

// Whether c may be written differently or stand in a surrogate pair; everything else is copied.
inline bool mayChange(char16_t c) {
    return (c >= 0xFF01 && c <= kHalfWidthLast) || c == 0x3000 || (c >= 0x2010 && c <= 0x2015) || c == 0x2212 ||
           c == 0x301C || (c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

qsizetype NormalizedText::sourceOffset(qsizetype i) const {
    const auto after = std::upper_bound(shifts.begin(), shifts.end(), i,
                                        [](qsizetype v, const Shift& s) { return v < s.first; });
    return after == shifts.begin() ? i : i + std::prev(after)->delta;
}

QList<qsizetype> NormalizedText::sourceOffsets() const {
    QList<qsizetype> out;
    out.reserve(text.size() + 1);
    auto next = shifts.begin();
    qsizetype delta = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        while (next != shifts.end() && next->first <= i) delta = (next++)->delta;
        out.append(i + delta);
    }
    return out;
}

NormalizedText TextNormalizer::normalize(const QString& input) {
    const qsizetype n = input.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(input.utf16());
    NormalizedText out;
    qsizetype i = 0;
    while (i < n && !mayChange(s[i])) ++i;
    if (i == n) {
        out.text = input;  // nothing to fold: share the input
        return out;
    }

    const KanaTables& t = tables();
    out.text.resize(n);  // never longer than the input: every case writes at most what it consumes
    char16_t* text = reinterpret_cast<char16_t*>(out.text.data());
    std::copy(s, s + i, text);
    qsizetype w = i;
    // Records that from unit `first` on, unit k came from offset k + delta.
    const auto shift = [&out](qsizetype first, qsizetype delta) {
        if (!out.shifts.empty() && out.shifts.back().first == first) {
            out.shifts.back().delta = delta;
        } else {
            out.shifts.push_back({first, delta});
        }
    };
    while (i < n) {
        const char16_t c = s[i];
        if (!mayChange(c)) {
            text[w++] = c;
            ++i;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            // A character above U+FFFF passes unchanged; both its units come from offset i.
            text[w] = c;
            text[w + 1] = s[i + 1];
            shift(w + 1, i - (w + 1));
            shift(w + 2, i + 2 - (w + 2));
            w += 2;
            i += 2;
            continue;
        }
        char16_t written = c;
        qsizetype consumed = 1;
        if (c >= kHalfWidthFirst && c <= kHalfWidthLast) {
            const qsizetype k = c - kHalfWidthFirst;
            const char16_t next = i + 1 < n ? s[i + 1] : 0;
            if (next == kVoicedMark && t.voiced[k]) {
                written = t.voiced[k];
                consumed = 2;
            } else if (next == kSemiVoicedMark && t.semiVoiced[k]) {
                written = t.semiVoiced[k];
                consumed = 2;
            } else {
                written = t.base[k];
            }
        } else if (c >= 0xFF01 && c <= 0xFF5E) {
            written = c - 0xFEE0;
        } else if (c == 0x3000) {
            written = u' ';
        } else if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212) {
            written = u'-';
        } else if (c == 0x301C) {
            written = u'~';
        }
        text[w++] = written;
        i += consumed;
        if (consumed == 2) shift(w, i - w);  // the merged sound mark moves every later unit by one
    }
    out.text.truncate(w);
    return out;
}

}  // namespace inkshade
