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

}  // namespace inkshade
