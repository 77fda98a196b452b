#pragma once

// The picture formats the system reads, and the memory a picture may take once decoded. Picture
// files come from outside: a format is known by its signature bytes alone and only its own decoder
// is ever run on the bytes (never one that the content or a file name would pick), and no picture
// is decoded beyond the budget below.

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

class QImageReader;

namespace inkshade {

// The six formats of picture files. Anything else (SVG, icons, XPM, XBM, the PNM family, ...) is
// no picture the system reads: some of those decoders follow references to other files.
enum class PictureFormat { png, jpeg, gif, bmp, webp, tiff };

// Decoded pixels of one picture: at most this many bytes (512 MiB), counted as the decoder holds
// them (four bytes a pixel, eight for 16-bit samples). Every decoding of a picture, every picture
// handed to the PDF writer and every page picture of a redaction stays within it; wrapping a
// picture holds at most about twice this at its peak (the decoded and the flattened pixels).
inline constexpr qint64 kPictureMemoryBudget = qint64(512) << 20;

// The format whose signature the bytes begin with; none for anything else.
std::optional<PictureFormat> pictureFormatOf(QByteArrayView bytes);

// Qt's name of the format ("png", "jpeg", ...).
const char* qtFormatName(PictureFormat format);

// Sets `reader` up to decode `format` only: content-based detection off, pictures taken as stored
// (no orientation applied) and no allocation beyond `kPictureMemoryBudget`. Its device must be set.
void restrictReader(QImageReader& reader, PictureFormat format);

// Whether a PNG's compressed data is too short to hold the rows its header declares, even at the
// best ratio deflate can reach: a file cut short that would decode to nothing but its size.
bool pngDataTooShort(QByteArrayView png);

// The same for a JPEG: one without any scan, or whose Huffman-coded scan data is shorter than one
// bit for each block of its most subsampled component could be.
bool jpegDataTooShort(QByteArrayView jpeg);

}  // namespace inkshade
