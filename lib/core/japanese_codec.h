#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace inkshade {

// Table-driven decoders for the two Japanese code pages that text files arrive in. Each decodes
// all of `bytes` in one pass and gives the text, or none at the first byte sequence that is
// invalid or not mapped: neither ever produces a replacement character or skips a byte.

// Shift_JIS as code page 932 (Windows-31J) maps it: ASCII bytes as themselves (0x5C is U+005C,
// 0x7E is U+007E), single-byte half-width katakana, the double-byte codes of Microsoft's table
// with its NEC and IBM extensions, and the user-defined area F040-F9FC on U+E000-U+E757.
std::optional<QString> decodeShiftJis(QByteArrayView bytes);

// EUC-JP with the characters of JIS X 0208 and the half-width katakana (8E xx); JIS X 0212
// (8F xx xx) and the code page 932 extension rows are not accepted.
std::optional<QString> decodeEucJp(QByteArrayView bytes);

}  // namespace inkshade
