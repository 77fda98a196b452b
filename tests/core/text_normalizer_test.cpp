#include "core/text_normalizer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace inkshade;

namespace {

struct Case {
    const char16_t* input;
    const char16_t* text;
    QList<qsizetype> offsets;
};

}  // namespace

TEST(TextNormalizer, FoldsWidthsAndPunctuationAndMapsEveryUnitBack) {
    const std::vector<Case> cases{
        {u"", u"", {0}},
        {u"ｶﾞｷﾞ", u"ガギ", {0, 2, 4}},
        {u"ﾊﾟ", u"パ", {0, 2}},
        {u"ｳﾞ", u"ヴ", {0, 2}},
        // No voiced form: both characters stay, the mark becomes the spacing mark.
        {u"ｱﾞ", u"ア゛", {0, 1, 2}},
        {u"ﾟ", u"゜", {0, 1}},
        {u"ｶﾟ", u"カ゜", {0, 1, 2}},
        {u"ﾊﾞﾊﾟﾊ", u"バパハ", {0, 2, 4, 5}},
        {u"｡｢ｰ｣", u"。「ー」", {0, 1, 2, 3, 4}},
        {u"Ａ１！～", u"A1!~", {0, 1, 2, 3, 4}},
        {u"a\u3000b", u"a b", {0, 1, 2, 3}},
        {u"\u2010\u2011\u2012\u2013\u2014\u2015\u2212", u"-------", {0, 1, 2, 3, 4, 5, 6, 7}},
        {u"\u301C\uFF5E", u"~~", {0, 1, 2}},
        // A character above U+FFFF passes with two equal offsets; the next entry is 2 greater.
        {u"a𠮷ｶﾞ", u"a𠮷ガ", {0, 1, 1, 3, 5}},
        {u"ﾊﾟ𠮷𠮷x", u"パ𠮷𠮷x", {0, 2, 2, 4, 4, 6, 7}},
        {u"xｶﾞ𠮷", u"xガ𠮷", {0, 1, 3, 3, 5}},
        // Untouched: case, other compatibility forms, full-width yen and the like.
        {u"aB㈱①￥", u"aB㈱①￥", {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        const auto n = TextNormalizer::normalize(QString::fromUtf16(c.input));
        EXPECT_EQ(n.text, QString::fromUtf16(c.text)) << qPrintable(QString::fromUtf16(c.input));
        EXPECT_EQ(n.sourceOffsets(), c.offsets) << qPrintable(QString::fromUtf16(c.input));
        NormalizedText::Walker walker(n);
        for (qsizetype i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(n.sourceOffset(i), c.offsets[i]);
            EXPECT_EQ(walker.sourceOffset(i), c.offsets[i]);
        }
    }
}

TEST(TextNormalizer, HalfWidthTableCoversTheWholeBlock) {
    // Every code point U+FF61..U+FF9F has a full-width form; the sound marks become spacing marks.
    QString all;
    for (char16_t c = 0xFF61; c <= 0xFF9F; ++c) {
        all += QChar(c);
        all += QLatin1Char('x');  // keeps sound marks from merging with the previous character
    }
    const auto n = TextNormalizer::normalize(all);
    ASSERT_EQ(n.text.size(), all.size());
    for (qsizetype i = 0; i < n.text.size(); i += 2) {
        EXPECT_FALSE(n.text[i].unicode() >= 0xFF61 && n.text[i].unicode() <= 0xFF9F) << i;
    }
    EXPECT_EQ(n.text[all.size() - 4], QChar(0x309B));
    EXPECT_EQ(n.text[all.size() - 2], QChar(0x309C));
}

TEST(TextNormalizer, LoneSurrogatesPassAsTheirOwnCharacters) {
    const QString input = QString(QChar(0xDC00)) + QStringLiteral("ｶ") + QChar(0xD800);
    const auto n = TextNormalizer::normalize(input);
    EXPECT_EQ(n.text, QString(QChar(0xDC00)) + QStringLiteral("カ") + QChar(0xD800));
    EXPECT_EQ(n.sourceOffsets(), (QList<qsizetype>{0, 1, 2, 3}));
    // A high surrogate followed by a half-width sound mark: no pair, the mark maps by itself.
    const auto m = TextNormalizer::normalize(QString(QChar(0xD800)) + QStringLiteral("ﾞ"));
    EXPECT_EQ(m.text, QString(QChar(0xD800)) + QStringLiteral("゛"));
}

TEST(TextNormalizer, RangesOfTheResultMapBackToTheInput) {
    const QString input = QStringLiteral("株式会社ｶﾞｽ　０３－１２３４－５６７８ 𠮷野家");
    const auto n = TextNormalizer::normalize(input);
    const qsizetype phone = n.text.indexOf(QStringLiteral("03-1234-5678"));
    ASSERT_GE(phone, 0);
    const auto from = n.sourceOffset(phone), to = n.sourceOffset(phone + 12);
    EXPECT_EQ(input.mid(from, to - from), QStringLiteral("０３－１２３４－５６７８"));
    const qsizetype gas = n.text.indexOf(QStringLiteral("ガス"));
    EXPECT_EQ(input.mid(n.sourceOffset(gas), n.sourceOffset(gas + 2) - n.sourceOffset(gas)), QStringLiteral("ｶﾞｽ"));
    const qsizetype yoshi = n.text.indexOf(QStringLiteral("𠮷野家"));
    EXPECT_EQ(input.mid(n.sourceOffset(yoshi), n.sourceOffset(yoshi + 4) - n.sourceOffset(yoshi)),
              QStringLiteral("𠮷野家"));
    for (qsizetype i = 1; i < n.sourceOffsets().size(); ++i) EXPECT_LE(n.sourceOffset(i - 1), n.sourceOffset(i));
    EXPECT_EQ(n.sourceOffsets().last(), input.size());
}
