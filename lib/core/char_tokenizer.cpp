/*
 * Builds a character-level tokenizer from a vocabulary text, one token per line, where the line
 * index is the token id. Tokens that are a single code point go into a second map, which encode
 * uses to turn each code point into an id.
 */
#include "core/char_tokenizer.h"

#include "core/ner_exception.h"

#include <optional>

namespace inkshade {

namespace {

// The code point that `token` consists of, when it is exactly one (a lone surrogate counts as one
// of its own value).
std::optional<char32_t> singleCodePoint(const QString& token) {
    // A single UTF-16 unit counts even when it is a lone surrogate; a valid pair is combined into
    // one code point.
    if (token.size() == 1) return token.at(0).unicode();
    if (token.size() == 2 && token.at(0).isHighSurrogate() && token.at(1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(token.at(0), token.at(1));
    }
    return std::nullopt;
}

}  // namespace

CharTokenizer CharTokenizer::fromVocab(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final newline would otherwise add an empty token with its own id.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();

    CharTokenizer t;
    t.vocab_.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto id = static_cast<std::int32_t>(i);
        // For a repeated line, insert replaces the earlier entry, so the later id wins.
        t.vocab_.insert(lines[i], id);
        if (auto cp = singleCodePoint(lines[i])) t.chars_.insert(*cp, id);
    }
    // A vocabulary that lacks any of the four special tokens is rejected with NERException.
    const auto special = [&](const char* name) {
        auto it = t.vocab_.constFind(QLatin1String(name));
        if (it == t.vocab_.constEnd()) throw NERException(QStringLiteral("vocab.txt に特殊トークンがありません"));
        return *it;
    };
    t.unkId_ = special("[UNK]");
    t.clsId_ = special("[CLS]");
    t.sepId_ = special("[SEP]");
    t.padId_ = special("[PAD]");
    return t;
}

std::vector<std::int32_t> CharTokenizer::encode(const std::vector<char32_t>& codePoints) const {
    std::vector<std::int32_t> ids;
    ids.reserve(codePoints.size());
    for (char32_t cp : codePoints) ids.push_back(chars_.value(cp, unkId_));
    return ids;
}

}  // namespace inkshade
