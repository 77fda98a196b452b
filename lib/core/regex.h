#pragma once

#include "core/exception.h"
#include "core/model.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

struct pcre2_real_code_16;
struct pcre2_real_match_context_16;
struct pcre2_real_match_data_16;

namespace inkshade {

// A pattern that does not compile, or a match that gives up (match limit, resource limit).
class RegexException : public Exception {
public:
    explicit RegexException(QString message) : Exception(QStringLiteral("RegexException"), std::move(message)) {}
};

// One compiled regular expression in ECMAScript syntax, matched over the UTF-16 code units of a
// text: case-sensitive, not multi-line and not in Unicode mode, so "\d" and "\w" are ASCII and a
// character above U+FFFF is two units. Lookbehind must have a fixed length.
//
// Compiled once (with the JIT where it is available) and then shared: matching only reads the
// compiled code and makes its own match data, so one object can serve several threads at once.
// The limits are set before the object is shared.
class Regex {
public:
    // `startLimit` compiles the pattern so that firstMatch can bound where a match starts.
    enum class Feature { none, startLimit };

    // Throws RegexException when the pattern does not compile.
    explicit Regex(QStringView pattern, Feature feature = Feature::none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The pattern as given.
    const QString& pattern() const { return pattern_; }
    bool isJitCompiled() const { return jit_; }

    // Caps the work of one match attempt (backtracking steps) and, for the interpreter, the
    // depth of nested backtracking. A match that reaches a cap throws RegexException.
    void setMatchLimit(std::uint32_t limit);
    void setDepthLimit(std::uint32_t limit);

    // The leftmost match that starts at `from` or later (text before `from` is still seen by
    // lookbehind).
    std::optional<Span> firstMatch(QStringView text, qsizetype from = 0) const;
    bool matchesIn(QStringView text) const { return firstMatch(text).has_value(); }
    // The leftmost match that starts from `from` to `lastStart`, both included; the match may
    // end beyond `lastStart`, and lookaround sees the whole text. Needs Feature::startLimit.
    std::optional<Span> firstMatch(QStringView text, qsizetype from, qsizetype lastStart) const;

    // Every match from `from` on, left to right; each search begins where the previous match
    // ended, so matches never overlap. After an empty match the next search begins one code unit
    // further on.
    QList<Span> findAll(QStringView text, qsizetype from = 0) const;

    // `literal` as a pattern that matches exactly it.
    static QString escape(QStringView literal);

    struct CodeFree {
        void operator()(pcre2_real_code_16* code) const;
    };
    struct ContextFree {
        void operator()(pcre2_real_match_context_16* context) const;
    };
    struct MatchDataFree {
        void operator()(pcre2_real_match_data_16* data) const;
    };

    // The state of a run of searches with one pattern, made once and reused between them. For
    // one thread at a time; the Regex must outlive it.
    class Search {
    public:
        explicit Search(const Regex& regex);
        // As Regex::firstMatch.
        std::optional<Span> next(QStringView text, qsizetype from);
        std::optional<Span> next(QStringView text, qsizetype from, qsizetype lastStart);

    private:
        const Regex& regex_;
        std::unique_ptr<pcre2_real_match_data_16, MatchDataFree> data_;
        std::unique_ptr<pcre2_real_match_context_16, ContextFree> limited_;  // made on first use
    };

private:
    QString pattern_;
    std::unique_ptr<pcre2_real_code_16, CodeFree> code_;
    std::unique_ptr<pcre2_real_match_context_16, ContextFree> context_;
    bool jit_ = false;
    bool startLimit_ = false;
};

}  // namespace inkshade
