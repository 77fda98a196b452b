#include "core/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <array>
#include <utility>

namespace inkshade {

namespace {

struct JitStackFree {
    void operator()(pcre2_jit_stack_16* stack) const { pcre2_jit_stack_free_16(stack); }
};

// One JIT stack per thread, reserved up to 8 MiB and committed as it is used, so that deeply
// nested backtracking does not fail on the 32 KiB the library would take from the machine stack.
pcre2_jit_stack_16* threadJitStack(void*) {
    thread_local std::unique_ptr<pcre2_jit_stack_16, JitStackFree> stack(
        pcre2_jit_stack_create_16(32 * 1024, 8 * 1024 * 1024, nullptr));
    return stack.get();
}

QString errorText(int code) {
    std::array<PCRE2_UCHAR16, 256> buffer{};
    const int n = pcre2_get_error_message_16(code, buffer.data(), buffer.size());
    return n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), n)
                 : QStringLiteral("error %1").arg(code);
}

// ECMAScript's "\s": its white space and line terminators (U+0085 is not among them).
constexpr std::array<std::pair<char16_t, char16_t>, 10> kEcmaSpace{{
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF},
}};

void appendUnit(QString& out, char16_t c) {
    out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
}

void appendRange(QString& out, char16_t from, char16_t to) {
    appendUnit(out, from);
    if (to != from) {
        out += QLatin1Char('-');
        appendUnit(out, to);
    }
}

// The members of "\s" (or of "\S" when `negated`), as the inside of a character class.
QString spaceClassBody(bool negated) {
    QString out;
    if (!negated) {
        for (const auto& [from, to] : kEcmaSpace) appendRange(out, from, to);
        return out;
    }
    char32_t next = 0;
    for (const auto& [from, to] : kEcmaSpace) {
        if (next < from) appendRange(out, static_cast<char16_t>(next), static_cast<char16_t>(from - 1));
        next = char32_t(to) + 1;
    }
    if (next <= 0xFFFF) appendRange(out, static_cast<char16_t>(next), 0xFFFF);
    return out;
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Rewrites the few constructs whose meaning differs between ECMAScript (non-Unicode) and PCRE2
// without UTF/UCP; everything else is the same in both dialects and is copied.
//   \s \S   ECMAScript's white-space set, not ASCII's
//   \v      U+000B only (PCRE2: any vertical space)
//   \p, \K, ... letters ECMAScript does not define as escapes stand for themselves
//   .       anything but \n, \r, U+2028 and U+2029
//   [ in a class is a plain character (PCRE2 would read "[:alpha:]")
QString toPcre(QStringView pattern) {
    static const QString space = spaceClassBody(false);
    static const QString nonSpace = spaceClassBody(true);
    static const QStringView ecmaEscapes = u"bBdDwWfnrtcxuk";
    QString out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar e = pattern[++i];
            if (e == u's' || e == u'S') {
                const QString& body = e == u's' ? space : nonSpace;
                out += inClass ? body : QLatin1Char('[') + body + QLatin1Char(']');
            } else if (e == u'v') {
                appendUnit(out, 0x000B);
            } else if (isAsciiLetter(e) && !ecmaEscapes.contains(e)) {
                out += e;
            } else {
                out += c;
                out += e;
            }
        } else if (inClass) {
            if (c == u']') inClass = false;
            out += c == u'[' ? QStringLiteral("\\[") : QString(c);
        } else if (c == u'[') {
            inClass = true;
            out += c;
            // A "]" right after "[" or "[^" closes the (empty) class, as in ECMAScript.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^') out += pattern[++i];
        } else if (c == u'.') {
            out += QStringLiteral("[^\\n\\r\\u2028\\u2029]");
        } else {
            out += c;
        }
    }
    return out;
}

PCRE2_SPTR16 subjectOf(QStringView text) {
    static const char16_t empty = 0;
    return reinterpret_cast<PCRE2_SPTR16>(text.isEmpty() ? &empty : text.utf16());
}

}  // namespace

void Regex::CodeFree::operator()(pcre2_real_code_16* code) const { pcre2_code_free_16(code); }
void Regex::ContextFree::operator()(pcre2_real_match_context_16* context) const {
    pcre2_match_context_free_16(context);
}
void Regex::MatchDataFree::operator()(pcre2_real_match_data_16* data) const { pcre2_match_data_free_16(data); }

Regex::Regex(QStringView pattern, Feature feature)
    : pattern_(pattern.toString()), startLimit_(feature == Feature::startLimit) {
    const QString pcre = toPcre(pattern);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    const uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF |
                             PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C |
                             (startLimit_ ? PCRE2_USE_OFFSET_LIMIT : 0u);
    code_.reset(pcre2_compile_16(subjectOf(pcre), static_cast<PCRE2_SIZE>(pcre.size()), options, &error,
                                 &errorOffset, nullptr));
    if (!code_) {
        throw RegexException(QStringLiteral("Invalid pattern \"%1\" at %2: %3")
                                 .arg(pattern_)
                                 .arg(errorOffset)
                                 .arg(errorText(error)));
    }
    jit_ = pcre2_jit_compile_16(code_.get(), PCRE2_JIT_COMPLETE) == 0;
    context_.reset(pcre2_match_context_create_16(nullptr));
    if (!context_) throw RegexException(QStringLiteral("Out of memory for a pattern"));
    if (jit_) pcre2_jit_stack_assign_16(context_.get(), threadJitStack, nullptr);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

void Regex::setMatchLimit(std::uint32_t limit) { pcre2_set_match_limit_16(context_.get(), limit); }
void Regex::setDepthLimit(std::uint32_t limit) { pcre2_set_depth_limit_16(context_.get(), limit); }

namespace {

// One search from `from`; false when there is no match. Throws when the search gives up.
bool search(const pcre2_code_16* code, pcre2_match_context_16* context, pcre2_match_data_16* data,
            QStringView text, qsizetype from, const QString& pattern, Span& found) {
    const int rc = pcre2_match_16(code, subjectOf(text), static_cast<PCRE2_SIZE>(text.size()),
                                  static_cast<PCRE2_SIZE>(from), 0, data, context);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) {
        throw RegexException(QStringLiteral("Matching \"%1\" failed: %2").arg(pattern, errorText(rc)));
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data);
    found = Span{static_cast<std::int64_t>(ovector[0]), static_cast<std::int64_t>(ovector[1])};
    return true;
}

}  // namespace

Regex::Search::Search(const Regex& regex)
    : regex_(regex), data_(pcre2_match_data_create_from_pattern_16(regex.code_.get(), nullptr)) {
    if (!data_) throw RegexException(QStringLiteral("Out of memory for a match"));
}

std::optional<Span> Regex::Search::next(QStringView text, qsizetype from) {
    if (from < 0 || from > text.size()) return std::nullopt;
    Span found;
    if (!search(regex_.code_.get(), regex_.context_.get(), data_.get(), text, from, regex_.pattern_, found)) {
        return std::nullopt;
    }
    return found;
}

std::optional<Span> Regex::Search::next(QStringView text, qsizetype from, qsizetype lastStart) {
    Q_ASSERT(regex_.startLimit_);
    if (from < 0 || from > text.size() || lastStart < from) return std::nullopt;
    if (!limited_) {
        limited_.reset(pcre2_match_context_copy_16(regex_.context_.get()));
        if (!limited_) throw RegexException(QStringLiteral("Out of memory for a match"));
    }
    pcre2_set_offset_limit_16(limited_.get(), static_cast<PCRE2_SIZE>(lastStart));
    Span found;
    if (!search(regex_.code_.get(), limited_.get(), data_.get(), text, from, regex_.pattern_, found)) {
        return std::nullopt;
    }
    return found;
}

std::optional<Span> Regex::firstMatch(QStringView text, qsizetype from) const {
    return Search(*this).next(text, from);
}

std::optional<Span> Regex::firstMatch(QStringView text, qsizetype from, qsizetype lastStart) const {
    return Search(*this).next(text, from, lastStart);
}

QList<Span> Regex::findAll(QStringView text, qsizetype from) const {
    QList<Span> out;
    Search search(*this);
    for (from = std::max<qsizetype>(from, 0); const auto found = search.next(text, from);) {
        out.append(*found);
        // An empty match moves the next search on by one unit.
        from = found->end > found->start ? found->end : found->end + 1;
    }
    return out;
}

QString Regex::escape(QStringView literal) {
    static const QStringView special = u"\\^$.*+?()[]{}|/-";
    QString out;
    out.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        if (special.contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

}  // namespace inkshade
