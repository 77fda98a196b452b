#pragma once

// Helpers of the picture tests: pictures generated with Qt, EXIF orientation patched into a JPEG,
// PNG files assembled chunk by chunk, and colour comparisons.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>

namespace inkshade::testing {

inline QByteArray encodePicture(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

inline QImage decodePicture(const QByteArray& bytes, bool autoTransform) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(autoTransform);
    return reader.read();
}

inline const QColor kQuadrantColours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};

// A picture whose four quadrants are red (top left), green (top right), blue (bottom left) and
// yellow (bottom right): every rotation and mirroring of it looks different.
inline QImage quadrantPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    const int hw = width / 2;
    const int hh = height / 2;
    painter.fillRect(0, 0, hw, hh, kQuadrantColours[0]);
    painter.fillRect(hw, 0, width - hw, hh, kQuadrantColours[1]);
    painter.fillRect(0, hh, hw, height - hh, kQuadrantColours[2]);
    painter.fillRect(hw, hh, width - hw, height - hh, kQuadrantColours[3]);
    return image;
}

// The colours at the centres of the four quadrants, in reading order.
inline QList<QColor> quadrantColours(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    return {image.pixelColor(w / 4, h / 4), image.pixelColor(3 * w / 4, h / 4), image.pixelColor(w / 4, 3 * h / 4),
            image.pixelColor(3 * w / 4, 3 * h / 4)};
}

inline bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
inline int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i) worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

// The JPEG with an EXIF segment naming `orientation` inserted after its start marker.
inline QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                                         // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);                       // Orientation, SHORT, 1
    tiff += char(0), tiff += char(orientation), tiff += QByteArray(2, '\0');  // value
    tiff += QByteArray(4, '\0');                                              // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    const int length = int(payload.size()) + 2;
    segment += char(length >> 8), segment += char(length & 0xff);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const char type[4], const QByteArray& data) {
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return chunk + body + crc;
}

inline QByteArray bigEndian32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// A well-formed PNG file that declares `width` × `height` RGB pixels and holds `data` as its
// compressed rows.
inline QByteArray pngWithData(quint32 width, quint32 height, const QByteArray& data) {
    QByteArray header = bigEndian32(width) + bigEndian32(height) + QByteArray("\x08\x02\0\0\0", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data) + pngChunk("IEND", {});
}

// A PNG that declares `width` × `height` RGB pixels but holds only a small compressed run of
// zero rows: the shape of a decompression bomb, without its size.
inline QByteArray declaredPng(quint32 width, quint32 height) {
    return pngWithData(width, height, qCompress(QByteArray(1 << 16, '\0')).mid(4));  // zlib stream, no Qt prefix
}

// An uncompressed 8-bit grey TIFF of the given pages; a page holds `data` bytes of pixels (all of
// them when -1), so that a page can declare a size far beyond what the file holds.
struct TiffPage {
    quint32 width;
    quint32 height;
    qint64 data = -1;
};

inline QByteArray declaredTiff(const QList<TiffPage>& pages) {
    auto le16 = [](quint16 v) { QByteArray out(2, '\0'); qToLittleEndian(v, out.data()); return out; };
    auto le32 = [](quint32 v) { QByteArray out(4, '\0'); qToLittleEndian(v, out.data()); return out; };
    QByteArray out = QByteArray("II*\0", 4) + le32(8);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const TiffPage& page = pages[i];
        const quint32 declared = page.width * page.height;
        const quint32 held = page.data < 0 ? declared : quint32(page.data);
        const quint32 ifdSize = 2 + 9 * 12 + 4;
        const quint32 dataAt = quint32(out.size()) + ifdSize;
        const quint32 next = i + 1 < pages.size() ? dataAt + held : 0;
        auto entry = [&](quint16 tag, quint16 type, quint32 value) {
            return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(quint16(value)) + le16(0) : le32(value));
        };
        out += le16(9);
        out += entry(256, 4, page.width) + entry(257, 4, page.height) + entry(258, 3, 8) + entry(259, 3, 1) +
               entry(262, 3, 1) + entry(273, 4, dataAt) + entry(277, 3, 1) + entry(278, 4, page.height) +
               entry(279, 4, declared);
        out += le32(next);
        out += QByteArray(qsizetype(held), '\x80');
    }
    return out;
}

// The JPEG with the size in its frame header replaced.
inline QByteArray withDeclaredJpegSize(QByteArray jpeg, quint16 width, quint16 height) {
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = quint8(jpeg[i + 1]);
        if (quint8(jpeg[i]) == 0xff && (marker == 0xc0 || marker == 0xc2)) {
            jpeg[i + 5] = char(height >> 8), jpeg[i + 6] = char(height & 0xff);
            jpeg[i + 7] = char(width >> 8), jpeg[i + 8] = char(width & 0xff);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

}  // namespace inkshade::testing
