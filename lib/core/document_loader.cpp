#include "core/document_loader.h"

#include "core/japanese_codec.h"

#include <QStringDecoder>
#include <QtEndian>

#include <array>
#include <cstdint>

namespace inkshade {

namespace {

using TextDecoder = std::optional<QString> (*)(QByteArrayView);

// The code pages tried after UTF-8, in this order: bytes that both accept are Shift_JIS.
constexpr std::array<TextDecoder, 2> kJapaneseDecoders{&decodeShiftJis, &decodeEucJp};

bool holdsNul(const QString& text) { return text.contains(QChar(u'\0')); }

// Every surrogate stands in a pair, high then low: a lone one is no character, and no text file
// holds one.
bool wellFormedUtf16(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return false;
        }
    }
    return true;
}

// Well-formed UTF-8 only (no overlong forms, surrogates, values above U+10FFFF or truncated
// sequences); an initial EF BB BF is dropped.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    // The validator stops at the first malformed sequence; the decoder would run to the end
    // (replacing what it cannot read), so it only gets input that is known to be well-formed.
    if (!bytes.isValidUtf8()) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<QString> DocumentLoader::_decodeUtf16(QByteArrayView bytes, ByteOrder order, bool skipMark) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const qsizetype from = skipMark ? 2 : 0;
    const qsizetype units = (bytes.size() - from) / 2;
    QString text(units, Qt::Uninitialized);
    if (order == ByteOrder::littleEndian) {
        qFromLittleEndian<char16_t>(bytes.data() + from, units, text.data());
    } else {
        qFromBigEndian<char16_t>(bytes.data() + from, units, text.data());
    }
    return text;
}

std::optional<QString> DocumentLoader::decodeText(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());

    // 1. A byte-order mark decides, whatever the units hold; with an odd count it decides nothing.
    if (n >= 2) {
        std::optional<ByteOrder> marked;
        if (b[0] == 0xFF && b[1] == 0xFE) marked = ByteOrder::littleEndian;
        if (b[0] == 0xFE && b[1] == 0xFF) marked = ByteOrder::bigEndian;
        if (marked) {
            // A marked text with a lone surrogate is damaged: no other reading of it is better.
            if (auto text = _decodeUtf16(bytes, *marked, true)) {
                if (!wellFormedUtf16(*text)) return std::nullopt;
                return text;
            }
        }
    }

    // 2. UTF-16 without a mark, when there are zero bytes: more of them at even offsets suggest
    // big-endian (the high byte comes first), otherwise little-endian is tried first.
    qsizetype evenZeros = 0;
    qsizetype oddZeros = 0;
    for (qsizetype i = 0; i + 1 < n; i += 2) {
        evenZeros += b[i] == 0;
        oddZeros += b[i + 1] == 0;
    }
    if (n % 2 != 0) evenZeros += b[n - 1] == 0;
    const bool hasZeroByte = evenZeros + oddZeros > 0;

    // Zero bytes only at the very end are a terminator or padding after the text, not a sign of
    // UTF-16: a UTF-8 text before them is that text (read as UTF-16 it would turn into other
    // characters).
    if (hasZeroByte) {
        qsizetype textEnd = n;
        while (textEnd > 0 && b[textEnd - 1] == 0) --textEnd;
        if (textEnd > 0 && n - textEnd == evenZeros + oddZeros) {
            if (auto text = decodeUtf8Strict(bytes.first(textEnd))) return text;
        }
    }
    if (n % 2 == 0 && hasZeroByte) {
        const std::array<ByteOrder, 2> orders =
            oddZeros < evenZeros ? std::array{ByteOrder::bigEndian, ByteOrder::littleEndian}
                                 : std::array{ByteOrder::littleEndian, ByteOrder::bigEndian};
        for (const ByteOrder order : orders) {
            auto text = _decodeUtf16(bytes, order, false);
            if (text && !holdsNul(*text) && wellFormedUtf16(*text)) return text;
        }
    }

    // Every decoding below turns a zero byte into U+0000 or fails on it, and none of them makes
    // U+0000 from anything else: with a zero byte, none of them can give an acceptable text.
    if (hasZeroByte) return std::nullopt;

    // 3. UTF-8.
    if (auto text = decodeUtf8Strict(bytes)) return text;

    // 4, 5. The Japanese code pages.
    for (const TextDecoder decode : kJapaneseDecoders) {
        if (auto text = decode(bytes)) return text;
    }
    return std::nullopt;
}

}  // namespace inkshade
