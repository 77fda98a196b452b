#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace inkshade {

// Maps characters to the ids of the named-entity model's vocabulary, one token per code point.
// Immutable once built.
class CharTokenizer {
public:
    // Builds from the vocabulary text: one token per LF-separated line, id = line index (the last
    // of several equal lines decides). One trailing empty line is dropped; a CR stays part of its
    // line. Throws `NERException` when "[UNK]", "[CLS]", "[SEP]" or "[PAD]" is missing.
    static CharTokenizer fromVocab(const QString& text);

    // One id per code point; `unkId` for a character not in the vocabulary.
    std::vector<std::int32_t> encode(const std::vector<char32_t>& codePoints) const;

    const QHash<QString, std::int32_t>& vocab() const { return vocab_; }
    std::int32_t unkId() const { return unkId_; }
    std::int32_t clsId() const { return clsId_; }
    std::int32_t sepId() const { return sepId_; }
    std::int32_t padId() const { return padId_; }

private:
    CharTokenizer() = default;

    QHash<QString, std::int32_t> vocab_;
    // Single-unit characters, looked up by code unit without building a string.
    QHash<char32_t, std::int32_t> chars_;
    std::int32_t unkId_ = 0;
    std::int32_t clsId_ = 0;
    std::int32_t sepId_ = 0;
    std::int32_t padId_ = 0;
};

}  // namespace inkshade
