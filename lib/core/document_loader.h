#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace inkshade {

// Turns the bytes of an opened file into what the application works on. Static operations only:
// the loader keeps no state between calls.
class DocumentLoader {
public:
    DocumentLoader() = delete;

    // The text of a text file, its encoding found from the bytes alone by trying in turn UTF-16
    // after a byte-order mark, UTF-16 without one (byte order guessed from where the zero bytes
    // lie), strict UTF-8, Shift_JIS and EUC-JP. After a byte-order mark the UTF-16 text is taken
    // as it is, U+0000 included; every other attempt must also yield no U+0000. A UTF-16 text
    // holding a lone surrogate is no text. Zero bytes only at the end of a UTF-8 text are dropped
    // (a terminator, not UTF-16). None when nothing fits.
    // Synchronous and without side effects.
    static std::optional<QString> decodeText(QByteArrayView bytes);

private:
    enum class ByteOrder { littleEndian, bigEndian };

    // One code unit per byte pair in `order`, from byte 2 when `skipMark` and from byte 0
    // otherwise; none when the byte count is odd. Units are not validated: unpaired surrogates
    // and U+0000 pass through.
    static std::optional<QString> _decodeUtf16(QByteArrayView bytes, ByteOrder order, bool skipMark);
};

}  // namespace inkshade
