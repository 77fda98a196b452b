#include "core/document_loader.h"
#include "core/japanese_codec.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

using namespace inkshade;
using namespace Qt::StringLiterals;

namespace {

QByteArray hex(const char* digits) { return QByteArray::fromHex(digits); }

QString units(std::initializer_list<char16_t> list) {
    QString s;
    for (char16_t u : list) s.append(QChar(u));
    return s;
}

QByteArray readFixture(const char* name) {
    QFile file(QStringLiteral(INKSHADE_FIXTURES "/text/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return file.readAll();
}

std::string show(const std::optional<QString>& text) {
    if (!text) return "none";
    std::string out = "\"";
    for (QChar c : *text) {
        char buf[8];
        std::snprintf(buf, sizeof buf, c.unicode() < 0x80 && c.isPrint() ? "%c" : "\\u%04X",
                      c.unicode());
        out += buf;
    }
    return out + "\"";
}

struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<QString> expected;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(show(DocumentLoader::decodeText(c.bytes)), show(c.expected)) << c.name;
    }
}

const std::optional<QString> none = std::nullopt;

}  // namespace

TEST(DocumentLoader, DecisionOrder) {
    expectCases({
        {"empty file: UTF-8", {}, QString()},
        {"little-endian mark alone", hex("fffe"), QString()},
        {"big-endian mark alone", hex("feff"), QString()},
        {"little-endian mark", hex("fffe 4100 4200"), u"AB"_s},
        {"big-endian mark", hex("feff 0041 0042"), u"AB"_s},
        {"after a mark U+0000 is kept", hex("fffe 4100 0000"), units({u'A', 0})},
        {"after a mark a lone high surrogate: none", hex("feff d800 0041"), none},
        {"after a mark a lone low surrogate: none", hex("fffe 00dc 4100"), none},
        {"after a mark a surrogate pair is kept", hex("fffe 3dd8 00de"), units({0xD83D, 0xDE00})},
        {"a second mark is text", hex("fffe fffe 4100"), units({0xFEFF, u'A'})},
        {"mark and odd count: decided by UTF-8 and after, none fits", hex("fffe 41"), none},
        {"little-endian without a mark", hex("4100 4200"), u"AB"_s},
        {"big-endian without a mark", hex("0041 0042"), u"AB"_s},
        {"zeros tied between even and odd offsets: little-endian first", hex("0041 4200"),
         units({0x4100, u'B'})},
        {"more zeros at odd offsets: little-endian", hex("0030 4100 4200"), units({0x3000, u'A', u'B'})},
        {"more zeros at even offsets: big-endian", hex("3000 0041 0042"), units({0x3000, u'A', u'B'})},
        {"UTF-16 holding U+0000 without a mark: every step fails", hex("4100 0000 4200"), none},
        {"lone surrogate little-endian: big-endian is tried next", hex("00d8 4100"), units({0x00D8, 0x4100})},
        {"lone surrogate in both byte orders: none", hex("d8d8 0041"), none},
        {"a surrogate pair without a mark", hex("3dd8 00de 0a00"), units({0xD83D, 0xDE00, u'\n'})},
        {"odd count with a zero byte", hex("4100 42"), none},
        {"zero byte alone", hex("00"), none},
        {"UTF-8", hex("e38182 41"), u"あA"_s},
        {"UTF-8 mark dropped at the start", hex("efbbbf e38182"), u"あ"_s},
        {"UTF-8 mark alone", hex("efbbbf"), QString()},
        {"UTF-8 mark kept inside the text", hex("41 efbbbf"), units({u'A', 0xFEFF})},
        {"valid UTF-8 and valid Shift_JIS: UTF-8", hex("c3a9"), u"é"_s},
        {"Shift_JIS", hex("82a0 5c 7e"), u"あ\\~"_s},
        {"valid Shift_JIS and EUC-JP: Shift_JIS (two half-width katakana)", hex("a4a2"), u"､｢"_s},
        {"EUC-JP once Shift_JIS fails", hex("a4a2 a1fe"), u"あ◇"_s},
        {"EUC-JP half-width katakana after a Shift_JIS failure", hex("8eb1 a1fe"), u"ｱ◇"_s},
        {"nothing fits", hex("80"), none},
        {"nothing fits: FF", hex("41 ff"), none},
    });
}

// Malformed UTF-8 must fail the UTF-8 attempt; each of these bytes also fails both code pages,
// so the whole decoding gives none. Well-formed edge values decode.
TEST(DocumentLoader, Utf8IsStrict) {
    const std::vector<Case> malformed{
        {"overlong U+0000", hex("c080"), none},
        {"overlong three-byte form", hex("e09fa0"), none},
        {"overlong two-byte form", hex("c1a0"), none},
        {"encoded surrogate", hex("eda080"), none},
        {"above U+10FFFF", hex("f4908080"), none},
        {"five-byte form", hex("f888808080"), none},
        {"truncated at the end", hex("41 e3"), none},
        {"lone continuation byte", hex("80 41"), none},
    };
    for (const Case& c : malformed) {
        ASSERT_FALSE(decodeShiftJis(c.bytes)) << c.name;
        ASSERT_FALSE(decodeEucJp(c.bytes)) << c.name;
    }
    expectCases(malformed);
    expectCases({
        {"largest code point", hex("f48fbfbf"), units({0xDBFF, 0xDFFF})},
        {"supplementary plane", hex("f09f9880"), units({0xD83D, 0xDE00})},
        {"noncharacter U+FFFE is well-formed", hex("efbfbe 41"), units({0xFFFE, u'A'})},
        {"U+FFFD itself is text", hex("efbfbd"), units({0xFFFD})},
    });
}

TEST(DocumentLoader, ZeroByteAnywhereButUtf16GivesNone) {
    // Text that would decode as UTF-8, Shift_JIS or EUC-JP, with a zero byte: an odd count rules
    // out UTF-16, and so does a 00 00 pair at an even offset (U+0000 in either byte order).
    for (const char* digits : {"e38182 00 41", "00 82a0", "a4a2 a1fe 00", "41 00 42", "e381 0000 8241",
                               "0000 82a0", "a4a2 0000 a1fe"}) {
        EXPECT_FALSE(DocumentLoader::decodeText(hex(digits))) << digits;
    }
    // An even count with zero bytes that make no U+0000 in the first byte order tried is UTF-16,
    // even when it would also be UTF-8 text...
    EXPECT_EQ(DocumentLoader::decodeText(hex("e38182 00 4100")), units({0x81E3, 0x0082, 0x0041}));
    // ...unless the zero bytes all stand at the end after a UTF-8 text: a terminator or padding.
    EXPECT_EQ(DocumentLoader::decodeText(hex("e38182 00")), u"あ"_s);
    EXPECT_EQ(DocumentLoader::decodeText(hex("41 42 00 00")), u"AB"_s);
    EXPECT_EQ(DocumentLoader::decodeText(hex("0000")), none);
    // Not UTF-8 before the zeros: the UTF-16 tries decide as before.
    EXPECT_EQ(DocumentLoader::decodeText(hex("e565 2c67 0a00")), u"日本\n"_s);
    // Two zero bytes that straddle a pair are no U+0000.
    EXPECT_EQ(DocumentLoader::decodeText(hex("41 0000 41")), units({0x0041, 0x4100}));
}

TEST(DocumentLoader, FilesWrittenByIconvRoundTrip) {
    const QString original = QString::fromUtf8(readFixture("sample.utf8.txt"));
    ASSERT_FALSE(original.isEmpty());

    // Code page 932 carries six JIS X 0208 characters as its own choices: a Shift_JIS file gives
    // those, an EUC-JP file the JIS characters.
    QString asCp932 = original;
    const std::vector<std::pair<char16_t, char16_t>> cp932Choices{
        {0x301C, 0xFF5E}, {0x2016, 0x2225}, {0x2212, 0xFF0D},
        {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2},
    };
    for (auto [jis, cp932] : cp932Choices) {
        ASSERT_TRUE(original.contains(QChar(jis))) << "sample lacks U+" << std::hex << int(jis);
        asCp932.replace(QChar(jis), QChar(cp932));
    }
    EXPECT_EQ(DocumentLoader::decodeText(readFixture("sample.cp932.txt")), asCp932);
    EXPECT_EQ(DocumentLoader::decodeText(readFixture("sample.eucjp.txt")), original);
    EXPECT_EQ(DocumentLoader::decodeText(readFixture("sample.utf8.txt")), original);

    const QByteArray utf8 = readFixture("sample.utf8.txt");
    QByteArray utf16le("\xff\xfe", 2), utf16be;
    for (QChar c : original) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    EXPECT_EQ(DocumentLoader::decodeText(utf16le), original);
    EXPECT_EQ(DocumentLoader::decodeText(utf16be), original);  // no mark; zeros from ASCII

    // NEC and IBM characters and the user-defined area, which only code page 932 has.
    EXPECT_EQ(DocumentLoader::decodeText(readFixture("cp932_extras.cp932.txt")),
              QString::fromUtf8(readFixture("cp932_extras.utf8.txt")));
}

// Random and damaged input gives a text or none: no crash and no replacement character.
TEST(DocumentLoader, RandomAndTruncatedInput) {
    std::mt19937 random(20240501);
    const QByteArray sjis = readFixture("sample.cp932.txt");
    const QByteArray euc = readFixture("sample.eucjp.txt");
    const QByteArray utf8 = readFixture("sample.utf8.txt");
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        const QByteArray& source = round % 3 == 0 ? sjis : round % 3 == 1 ? euc : utf8;
        switch (round % 4) {
        case 0: {  // random bytes without zero bytes (so no UTF-16)
            bytes.resize(std::uniform_int_distribution<int>(1, 64)(random));
            for (char& b : bytes) b = char(std::uniform_int_distribution<int>(1, 255)(random));
            break;
        }
        case 1:  // a cut anywhere, often inside a character
            bytes = source.left(std::uniform_int_distribution<qsizetype>(0, source.size())(random));
            break;
        case 2: {  // a slice with cuts at both ends
            const auto from = std::uniform_int_distribution<qsizetype>(0, source.size() - 1)(random);
            bytes = source.mid(from, std::uniform_int_distribution<qsizetype>(1, 40)(random));
            break;
        }
        default: {  // one byte replaced
            bytes = source;
            bytes[std::uniform_int_distribution<qsizetype>(0, bytes.size() - 1)(random)] =
                char(std::uniform_int_distribution<int>(1, 255)(random));
            break;
        }
        }
        const auto text = DocumentLoader::decodeText(bytes);
        if (!text) continue;
        ++decoded;
        if (!bytes.contains("\xef\xbf\xbd")) {
            ASSERT_FALSE(text->contains(QChar(0xFFFD))) << bytes.toHex(' ').constData();
        }
        ASSERT_FALSE(text->contains(QChar(0))) << bytes.toHex(' ').constData();
    }
    EXPECT_GT(decoded, 5000);  // the damage is not always fatal: results are checked too
}

TEST(DocumentLoader, FiftyMegabyteFiles) {
    constexpr qsizetype size = 50 * 1024 * 1024;
    const QByteArray sjis = readFixture("sample.cp932.txt");
    const QString sjisText = *decodeShiftJis(sjis);
    QByteArray bytes;
    bytes.reserve(size + sjis.size());
    QString expected;
    while (bytes.size() < size) {
        bytes += sjis;
        expected += sjisText;
    }
    EXPECT_EQ(DocumentLoader::decodeText(bytes), expected);

    // A lead byte at the very end: every attempt runs to the end and fails.
    bytes.append('\x82');
    EXPECT_FALSE(DocumentLoader::decodeText(bytes));

    // Random bytes hold 00 00 pairs at even offsets, so both UTF-16 tries hold U+0000, and the
    // zero bytes rule out every other attempt.
    std::mt19937 random(7);
    bytes.resize(size);
    for (char& b : bytes) b = char(random());
    EXPECT_FALSE(DocumentLoader::decodeText(bytes));
}
