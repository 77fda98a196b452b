#include "pdf/picture_format.h"

#include <QImageReader>
#include <QtEndian>

#include <algorithm>

namespace inkshade {

namespace {

bool startsWith(QByteArrayView bytes, QByteArrayView prefix) { return bytes.startsWith(prefix); }

}  // namespace

std::optional<PictureFormat> pictureFormatOf(QByteArrayView b) {
    if (startsWith(b, QByteArrayView("\x89PNG\r\n\x1a\n", 8))) return PictureFormat::png;
    if (startsWith(b, QByteArrayView("\xff\xd8\xff", 3))) return PictureFormat::jpeg;
    if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return PictureFormat::gif;
    if (startsWith(b, "BM")) return PictureFormat::bmp;
    if (b.size() >= 12 && startsWith(b, "RIFF") && b.sliced(8, 4) == QByteArrayView("WEBP")) return PictureFormat::webp;
    // Classic TIFF and BigTIFF, in either byte order.
    if (startsWith(b, QByteArrayView("II*\0", 4)) || startsWith(b, QByteArrayView("MM\0*", 4)) ||
        startsWith(b, QByteArrayView("II+\0", 4)) || startsWith(b, QByteArrayView("MM\0+", 4)))
        return PictureFormat::tiff;
    return std::nullopt;
}

const char* qtFormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::png: return "png";
    case PictureFormat::jpeg: return "jpeg";
    case PictureFormat::gif: return "gif";
    case PictureFormat::bmp: return "bmp";
    case PictureFormat::webp: return "webp";
    case PictureFormat::tiff: return "tiff";
    }
    return "";
}

void restrictReader(QImageReader& reader, PictureFormat format) {
    reader.setFormat(qtFormatName(format));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(int(kPictureMemoryBudget >> 20));
}

bool pngDataTooShort(QByteArrayView png) {
    // Deflate codes a run of 258 repeated bytes in two bits at best.
    constexpr qint64 kBestRatio = 1032;
    if (png.size() < 33) return true;
    const auto* p = png.data();
    const qint64 width = qFromBigEndian<quint32>(p + 16);
    const qint64 height = qFromBigEndian<quint32>(p + 20);
    const int depth = quint8(p[24]);
    const int colourType = quint8(p[25]);
    int channels = 1;
    switch (colourType) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;  // grey, palette
    }
    // The rows' bytes without their filter bytes: less than an interlaced picture holds too.
    const qint64 rowBytes = (width * channels * depth + 7) / 8;
    const qint64 rawBytes = rowBytes * height;
    qint64 compressed = 0;
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const qint64 length = qFromBigEndian<quint32>(p + at);
        const QByteArrayView type = png.sliced(at + 4, 4);
        const qint64 held = std::min<qint64>(length, png.size() - (at + 8));
        if (type == QByteArrayView("IDAT")) compressed += held;
        if (type == QByteArrayView("IEND")) break;
        at += 12 + qsizetype(held);
    }
    return compressed * kBestRatio < rawBytes;
}

bool jpegDataTooShort(QByteArrayView jpeg) {
    const auto* p = reinterpret_cast<const quint8*>(jpeg.data());
    const qsizetype n = jpeg.size();
    qint64 width = 0;
    qint64 height = 0;
    bool huffman = false;
    for (qsizetype at = 2; at + 4 <= n;) {
        if (p[at] != 0xFF) {  // stray bytes between segments, which decoders pass over
            ++at;
            continue;
        }
        const quint8 marker = p[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9) return true;  // the end, before any scan
        const qsizetype length = (qsizetype(p[at + 2]) << 8) | p[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && at + 9 <= n) {
            height = (qint64(p[at + 5]) << 8) | p[at + 6];
            width = (qint64(p[at + 7]) << 8) | p[at + 8];
            huffman = marker <= 0xC3;  // arithmetic coding can take less than a bit a block
        }
        if (marker == 0xDA) {
            if (!huffman || width == 0 || height == 0) return false;
            const qint64 data = n - (at + 2 + length);
            // Sampling factors reach 4: the most subsampled component has a block per 32 × 32
            // pixels at least, each coded in one bit at best.
            const qint64 blocks = ((width + 31) / 32) * ((height + 31) / 32);
            return data * 8 < blocks;
        }
        at += 2 + length;
    }
    return true;  // no scan at all
}

}  // namespace inkshade
