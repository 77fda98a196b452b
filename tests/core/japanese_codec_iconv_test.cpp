// Cross-checks the Shift_JIS and EUC-JP decoders against glibc's iconv converters "CP932" and
// "EUC-JP" (glibc's "SHIFT_JIS" is not the peer: it reads 0x5C and 0x7E as U+00A5 and U+203E and
// lacks code page 932's extensions).
//
// Over every double-byte code the two agree exactly, including code page 932's NEC and IBM rows,
// its many-to-one codes, the user-defined area and the six cells where EUC-JP keeps JIS X 0208's
// own characters. They differ only outside the double-byte codes, where our decoders are
// deliberately narrower:
//  - EUC-JP single bytes 0x80-0x8D and 0x90-0x9F: glibc passes them through as the C1 controls
//    U+0080-U+009F; we reject them, since no EUC-JP text holds them and accepting them would let
//    a file in another encoding pass as EUC-JP.
//  - EUC-JP 0x8F prefix (three-byte JIS X 0212 codes): glibc decodes them; we reject them, as
//    the supported EUC-JP is JIS X 0208 only.
#include "core/japanese_codec.h"

#include <QFile>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>

#include <iconv.h>

#include <optional>
#include <random>
#include <vector>

using namespace inkshade;

namespace {

// One glibc converter into UTF-16LE, closed with its owner.
class Iconv {
public:
    explicit Iconv(const char* from) : cd_(iconv_open("UTF-16LE", from)) {}
    ~Iconv() {
        if (valid()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted, or none when any of it is invalid or incomplete.
    std::optional<QString> decode(QByteArrayView bytes) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out_.resize(static_cast<size_t>(bytes.size()) * 4 + 16);
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = static_cast<size_t>(bytes.size());
        char* out = out_.data();
        size_t outLeft = out_.size();
        if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
        if (iconv(cd_, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
        QString text((out - out_.data()) / 2, Qt::Uninitialized);
        qFromLittleEndian<char16_t>(out_.data(), text.size(), text.data());
        return text;
    }

private:
    iconv_t cd_;
    std::vector<char> out_;
};

std::string show(const std::optional<QString>& text) {
    if (!text) return "none";
    std::string out;
    for (QChar c : *text) out += QString::asprintf("U+%04X ", c.unicode()).toStdString();
    return out;
}

bool holdsC1Control(const std::optional<QString>& text) {
    if (!text) return false;
    return std::any_of(text->begin(), text->end(), [](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; });
}

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values) bytes.append(char(v));
    return bytes;
}

QByteArray pair(int a, int b) { return bytesOf({a, b}); }

QByteArray readFixture(const char* name) {
    QFile file(QStringLiteral(INKSHADE_FIXTURES "/text/") + QString::fromUtf8(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(JapaneseCodecIconv, ShiftJisAgreesWithCp932OnEveryTwoByteInput) {
    Iconv glibc("CP932");
    ASSERT_TRUE(glibc.valid());
    int agreedText = 0;
    for (int a = 0; a <= 0xFF; ++a) {
        for (int b = 0; b <= 0xFF; ++b) {
            const auto ours = decodeShiftJis(pair(a, b));
            ASSERT_EQ(show(ours), show(glibc.decode(pair(a, b)))) << std::hex << a << ' ' << b;
            agreedText += ours && ours->size() == 1;
        }
    }
    EXPECT_EQ(agreedText, 9604);  // every double-byte code that maps, glibc maps alike
    for (int a = 0; a <= 0xFF; ++a) {
        ASSERT_EQ(show(decodeShiftJis(QByteArray(1, char(a)))), show(glibc.decode(QByteArray(1, char(a)))));
    }
}

TEST(JapaneseCodecIconv, EucJpAgreesWithGlibcExceptC1Bytes) {
    Iconv glibc("EUC-JP");
    ASSERT_TRUE(glibc.valid());
    int doubleByte = 0;
    for (int a = 0; a <= 0xFF; ++a) {
        for (int b = 0; b <= 0xFF; ++b) {
            const auto ours = decodeEucJp(pair(a, b));
            const auto theirs = glibc.decode(pair(a, b));
            if (holdsC1Control(theirs)) {
                ASSERT_FALSE(ours) << std::hex << a << ' ' << b;
                continue;
            }
            ASSERT_EQ(show(ours), show(theirs)) << std::hex << a << ' ' << b;
            doubleByte += a >= 0x80 && ours.has_value();
        }
    }
    EXPECT_EQ(doubleByte, 6879 + 63);  // JIS X 0208 and the half-width katakana
    for (int a = 0; a <= 0xFF; ++a) {
        const auto theirs = glibc.decode(QByteArray(1, char(a)));
        const bool c1 = (a >= 0x80 && a <= 0x8D) || (a >= 0x90 && a <= 0x9F);
        EXPECT_EQ(holdsC1Control(theirs), c1) << std::hex << a;
        if (!c1) {
            EXPECT_EQ(show(decodeEucJp(QByteArray(1, char(a)))), show(theirs)) << std::hex << a;
        }
    }
}

TEST(JapaneseCodecIconv, JisX0212IsGlibcsOnly) {
    Iconv glibc("EUC-JP");
    ASSERT_TRUE(glibc.valid());
    int glibcDecodes = 0;
    for (int b = 0xA1; b <= 0xFE; ++b) {
        for (int c = 0xA1; c <= 0xFE; ++c) {
            const QByteArray code = bytesOf({0x8F, b, c});
            ASSERT_FALSE(decodeEucJp(code));
            glibcDecodes += glibc.decode(code).has_value();
        }
    }
    EXPECT_GT(glibcDecodes, 6000);
}

// glibc's own two converters differ, for the same JIS X 0208 row and cell, exactly where ours do:
// the six cells and the code page 932 extension rows.
TEST(JapaneseCodecIconv, CodePagesDifferWhereGlibcsDo) {
    Iconv cp932("CP932"), eucJp("EUC-JP");
    ASSERT_TRUE(cp932.valid() && eucJp.valid());
    for (int row = 1; row <= 94; ++row) {
        for (int cell = 1; cell <= 94; ++cell) {
            const int lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
            const int trail = row % 2 ? cell + (cell <= 63 ? 0x3F : 0x40) : cell + 0x9E;
            const QByteArray sjis = pair(lead, trail), euc = pair(row + 0xA0, cell + 0xA0);
            const bool glibcDiffers = show(cp932.decode(sjis)) != show(eucJp.decode(euc));
            const bool oursDiffer = show(decodeShiftJis(sjis)) != show(decodeEucJp(euc));
            ASSERT_EQ(oursDiffer, glibcDiffers) << row << '-' << cell;
        }
    }
}

// Damaged Japanese text: on every input, ours and glibc give the same text or both none, apart
// from the differences above.
TEST(JapaneseCodecIconv, DamagedTextAgrees) {
    Iconv cp932("CP932"), eucJp("EUC-JP");
    ASSERT_TRUE(cp932.valid() && eucJp.valid());
    const QByteArray sjisText = readFixture("sample.cp932.txt");
    const QByteArray eucText = readFixture("sample.eucjp.txt");
    ASSERT_FALSE(sjisText.isEmpty() || eucText.isEmpty());
    std::mt19937 random(5);
    int bothDecoded = 0;
    for (int round = 0; round < 20000; ++round) {
        const bool sjis = round % 2 == 0;
        const QByteArray& source = sjis ? sjisText : eucText;
        QByteArray bytes = source.mid(std::uniform_int_distribution<qsizetype>(0, source.size() - 1)(random), 48);
        for (int k = std::uniform_int_distribution<int>(1, 3)(random); k > 0; --k) {
            bytes[std::uniform_int_distribution<qsizetype>(0, bytes.size() - 1)(random)] = char(random());
        }
        bytes.truncate(std::uniform_int_distribution<qsizetype>(0, bytes.size())(random));
        const auto ours = sjis ? decodeShiftJis(bytes) : decodeEucJp(bytes);
        const auto theirs = sjis ? cp932.decode(bytes) : eucJp.decode(bytes);
        if (!sjis && (holdsC1Control(theirs) || bytes.contains('\x8f'))) {
            if (!ours) continue;
        }
        ASSERT_EQ(show(ours), show(theirs)) << bytes.toHex(' ').constData();
        ASSERT_FALSE(ours && ours->contains(QChar(0xFFFD)));
        bothDecoded += ours.has_value();
    }
    EXPECT_GT(bothDecoded, 1000);
}
