#include "core/japanese_codec.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace inkshade;
using namespace Qt::StringLiterals;

namespace {

QByteArray hex(const char* digits) { return QByteArray::fromHex(digits); }

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values) bytes.append(char(v));
    return bytes;
}

QString units(std::initializer_list<char16_t> list) {
    QString s;
    for (char16_t u : list) s.append(QChar(u));
    return s;
}

std::string show(const std::optional<QString>& text) {
    if (!text) return "none";
    std::string out;
    for (QChar c : *text) out += QString::asprintf("U+%04X ", c.unicode()).toStdString();
    return out;
}

struct Case {
    const char* bytes;
    std::optional<QString> expected;
};

const std::optional<QString> none = std::nullopt;

// The Shift_JIS pair of a JIS X 0208 row and cell (1-94), by the standard transformation.
QByteArray shiftJisOf(int row, int cell) {
    const int lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    const int trail = row % 2 ? cell + (cell <= 63 ? 0x3F : 0x40) : cell + 0x9E;
    return bytesOf({lead, trail});
}

QByteArray eucJpOf(int row, int cell) { return bytesOf({row + 0xA0, cell + 0xA0}); }

}  // namespace

TEST(JapaneseCodec, ShiftJisCases) {
    const std::vector<Case> cases{
        {"", QString()},
        {"41 5c 7e 00", units({u'A', u'\\', u'~', 0})},  // ASCII stays ASCII, U+0000 included
        {"a1 b1 df", u"｡ｱﾟ"_s},
        {"82a0 8160 815f 818f", u"あ～＼￥"_s},
        {"889f 9872 eaa4", u"亜腕熙"_s},  // first kanji, last of level 1, last of level 2
        {"f040 f0fc f140 f9fc", units({0xE000, 0xE0BB, 0xE0BC, 0xE757})},
        {"81ca eef9 fa54", u"￢￢￢"_s},
        {"8740 ed40 fa40 fc4b", u"①纊ⅰ黑"_s},  // NEC row 13, NEC-selected IBM, IBM
        {"8540", none},       // unmapped row
        {"ef40", none},       // unmapped lead
        {"879f", none},       // unmapped second half of the NEC row
        {"eaa5", none},       // after the last kanji
        {"41 82", none},      // lead byte at the end
        {"82 7f", none},      // 0x7F is no trail byte
        {"82 3f", none},
        {"82 fd", none},
        {"82a0 80", none},
        {"a0", none},
        {"fd", none},
        {"fe", none},
        {"ff", none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(decodeShiftJis(hex(c.bytes))), show(c.expected)) << c.bytes;
    }
}

TEST(JapaneseCodec, EucJpCases) {
    const std::vector<Case> cases{
        {"", QString()},
        {"41 5c 7e 00", units({u'A', u'\\', u'~', 0})},
        {"a4a2 b0a1 f4a6", u"あ亜熙"_s},
        {"8ea1 8eb1 8edf", u"｡ｱﾟ"_s},
        // JIS X 0208's own characters where code page 932 chose others.
        {"a1c1 a1c2 a1dd a1f1 a1f2 a2cc", u"〜‖−¢£¬"_s},
        // Cells the same in both code pages.
        {"a1c0 a1ef a1bd", u"＼￥―"_s},
        {"ada1", none},  // row 13: NEC special characters are code page 932 only
        {"f9a1", none},  // row 89: IBM extensions
        {"fca1", none},  // row 92
        {"a9a1", none},  // row 9: empty in JIS X 0208
        {"f4a7", none},  // after the last kanji
        {"8fb0a1", none},  // JIS X 0212
        {"8e", none},
        {"8ee0", none},
        {"8ea0", none},
        {"a4", none},
        {"a4a2 a4", none},
        {"a4a0", none},
        {"a4ff", none},
        {"a441", none},
        {"80a1", none},
        {"8da1", none},
        {"90a1", none},
        {"a0a1", none},
        {"ffa1", none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(decodeEucJp(hex(c.bytes))), show(c.expected)) << c.bytes;
    }
}

// Over every double-byte code: 9,604 mapped, never to U+FFFD, the user-defined area in order.
TEST(JapaneseCodec, ShiftJisDoubleByteCodes) {
    int mapped = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead <= 0xDF) continue;
        int cell = 0;
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const bool isTrail = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
            const auto text = decodeShiftJis(bytesOf({lead, trail}));
            if (!isTrail) {
                ASSERT_FALSE(text) << std::hex << lead << ' ' << trail;
                continue;
            }
            if (text) {
                ++mapped;
                ASSERT_EQ(text->size(), 1);
                ASSERT_NE(text->at(0).unicode(), 0xFFFD);
            }
            if (lead >= 0xF0 && lead <= 0xF9) {
                ASSERT_EQ(show(text), show(units({char16_t(0xE000 + 188 * (lead - 0xF0) + cell)})));
            }
            ++cell;
        }
    }
    EXPECT_EQ(mapped, 9604);
}

// Cell by cell the EUC-JP table is the Shift_JIS table for rows 1-8 and 16-84, with six cells of
// JIS X 0208's own; every other row is unmapped.
TEST(JapaneseCodec, EucJpFollowsShiftJisByRowAndCell) {
    const std::vector<std::pair<int, int>> ownCells{{1, 33}, {1, 34}, {1, 61}, {1, 81}, {1, 82}, {2, 44}};
    int mapped = 0, own = 0;
    for (int row = 1; row <= 94; ++row) {
        for (int cell = 1; cell <= 94; ++cell) {
            const auto euc = decodeEucJp(eucJpOf(row, cell));
            mapped += euc.has_value();
            ASSERT_TRUE(!euc || euc->at(0).unicode() != 0xFFFD);
            const bool inJisX0208 = (row >= 1 && row <= 8) || (row >= 16 && row <= 84);
            if (!inJisX0208) {
                ASSERT_FALSE(euc) << row << '-' << cell;
                continue;
            }
            const auto sjis = decodeShiftJis(shiftJisOf(row, cell));
            if (std::find(ownCells.begin(), ownCells.end(), std::pair{row, cell}) != ownCells.end()) {
                ++own;
                ASSERT_TRUE(euc && sjis);
                ASSERT_NE(*euc, *sjis) << row << '-' << cell;
            } else {
                ASSERT_EQ(show(euc), show(sjis)) << row << '-' << cell;
            }
        }
    }
    EXPECT_EQ(mapped, 6879);
    EXPECT_EQ(own, 6);
    // Code page 932's rows 13 and 89-92 are mapped there and not here.
    EXPECT_TRUE(decodeShiftJis(shiftJisOf(13, 1)));
    EXPECT_TRUE(decodeShiftJis(shiftJisOf(89, 1)));
}

// A cut anywhere gives the text of the whole characters before it, or none when it falls inside
// a character.
TEST(JapaneseCodec, EveryCutOfAnEncodedText) {
    struct Piece { const char* bytes; char16_t unit; };
    const std::vector<std::pair<std::optional<QString> (*)(QByteArrayView), std::vector<Piece>>> encodings{
        {&decodeShiftJis, {{"41", u'A'}, {"82a0", u'あ'}, {"b1", u'ｱ'}, {"889f", u'亜'},
                           {"5c", u'\\'}, {"f9fc", 0xE757}, {"8740", u'①'}, {"7e", u'~'}}},
        {&decodeEucJp, {{"41", u'A'}, {"a4a2", u'あ'}, {"8eb1", u'ｱ'}, {"b0a1", u'亜'},
                        {"5c", u'\\'}, {"a1c1", u'〜'}, {"7e", u'~'}}},
    };
    for (const auto& [decode, pieces] : encodings) {
        QByteArray bytes;
        std::vector<qsizetype> boundaries{0};
        for (const Piece& p : pieces) {
            bytes += hex(p.bytes);
            boundaries.push_back(bytes.size());
        }
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            const auto at = std::find(boundaries.begin(), boundaries.end(), cut);
            std::optional<QString> expected;
            if (at != boundaries.end()) {
                expected = QString();
                for (auto i = 0; i < at - boundaries.begin(); ++i) expected->append(QChar(pieces[i].unit));
            }
            EXPECT_EQ(show(decode(bytes.left(cut))), show(expected)) << "cut at " << cut;
        }
    }
}
