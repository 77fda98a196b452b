/*
 * Checks how CharTokenizer builds a vocabulary from lines and encodes code points. Each line's
 * index is its id, the four special tokens are required, and unknown characters encode as the
 * unknown id.
 */
#include "core/char_tokenizer.h"
#include "core/ner_detector.h"

#include <gtest/gtest.h>

using namespace inkshade;

namespace {

const QString kSpecials = QStringLiteral("[PAD]\n[UNK]\n[CLS]\n[SEP]\n");

}  // namespace

TEST(CharTokenizer, IdsAreLineIndexesAndTheLastDuplicateWins) {
    // 田, 中 and 田 take indexes 4, 5 and 6, so 田 maps to 6. x is absent and encodes as 1.
    const CharTokenizer t = CharTokenizer::fromVocab(kSpecials + QStringLiteral("田\n中\n田\n"));
    EXPECT_EQ(t.padId(), 0);
    EXPECT_EQ(t.unkId(), 1);
    EXPECT_EQ(t.clsId(), 2);
    EXPECT_EQ(t.sepId(), 3);
    EXPECT_EQ(t.vocab().value(QStringLiteral("田")), 6);
    EXPECT_EQ(t.encode({U'田', U'中', U'x'}), (std::vector<std::int32_t>{6, 5, 1}));
}

TEST(CharTokenizer, OnlyOneTrailingEmptyLineIsDropped) {
    EXPECT_FALSE(CharTokenizer::fromVocab(kSpecials + QStringLiteral("a\n")).vocab().contains(QString()));
    // The split leaves a at 4 and an empty entry at 5. Only the last empty piece is dropped.
    const CharTokenizer t = CharTokenizer::fromVocab(kSpecials + QStringLiteral("a\n\n"));
    EXPECT_EQ(t.vocab().value(QString(), -1), 5);
}

// A character above U+FFFF is one token of two UTF-16 units; a lone surrogate is a character of
// its own; longer tokens are never looked up.
TEST(CharTokenizer, EncodesCodePoints) {
    const QString astral = QString::fromUcs4(U"\U00020BB7");
    const CharTokenizer t = CharTokenizer::fromVocab(kSpecials + astral + QStringLiteral("\nab\n") + QChar(0xD842) +
                                                     QStringLiteral("\n"));
    // The astral character is 4, ab is 5 and the lone surrogate is 6. So a alone and the unpaired
    // low surrogate both encode as 1.
    EXPECT_EQ(t.encode({U'\U00020BB7', U'a', char32_t(0xD842), char32_t(0xDFB7)}),
              (std::vector<std::int32_t>{4, 1, 6, 1}));
}

TEST(CharTokenizer, MissingSpecialTokenFails) {
    const QString crlf = QStringLiteral("[PAD]\r\n[UNK]\r\n[CLS]\r\n[SEP]\r\n田\r\n");
    // CRLF leaves \r on every token, so no special token matches. The others lack [SEP] or every
    // token.
    for (const QString& vocab : {crlf, QStringLiteral("[PAD]\n[UNK]\n[CLS]\n"), QString()}) {
        try {
            CharTokenizer::fromVocab(vocab);
            ADD_FAILURE() << "built from " << vocab.toStdString();
        } catch (const NERException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("vocab.txt に特殊トークンがありません"));
            EXPECT_EQ(e.text(), QStringLiteral("NERException: vocab.txt に特殊トークンがありません"));
        }
    }
}
