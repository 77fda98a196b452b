#include "pdf/picture_wrapper.h"

#include "core/progress.h"
#include "core/serial_worker.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QtEndian>

#include <algorithm>

namespace inkshade {

namespace {

DocumentLoadException refused(DocumentLoadError error) { return DocumentLoadException(error); }

// The codec's own worker: decoding stays off the caller's thread and off the PDF engine's worker.
SerialWorker& pictureWorker() {
    static SerialWorker worker;
    return worker;
}

bool tooLarge(QSize size) { return qint64(size.width()) * size.height() > PdfPicture::kMaxPixels; }

// A reader over the bytes that refuses to allocate more than the largest picture accepted.
struct Reader {
    explicit Reader(const QByteArray& bytes) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        // Pictures are taken as stored; the only orientation honoured, a JPEG's, is the PDF
        // writer's business.
        reader.setAutoTransform(false);
        reader.setAllocationLimit(int(PdfPicture::kMaxPixels * 4 / (1024 * 1024)));
    }
    QBuffer buffer;
    QImageReader reader;
};

// The frame count of an animated PNG, which Qt's PNG decoder does not read (it shows the first
// frame only): the count in the animation control chunk that precedes the pixel data; 1 for a
// still PNG.
int animatedPngFrames(const QByteArray& bytes) {
    qsizetype at = 8;  // after the signature
    while (at + 8 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (type == "IDAT") break;
        if (type == "acTL" && length >= 8 && at + 12 <= bytes.size()) {
            const quint32 frames = qFromBigEndian<quint32>(bytes.constData() + at + 8);
            return int(std::min<quint32>(frames, 1u << 30));
        }
        if (length > quint32(bytes.size())) break;
        at += 12 + qsizetype(length);
    }
    return 1;
}

struct PictureHeader {
    bool tiff = false;
    int frameCount = 0;
    // For a TIFF of several pages every page's size (invalid where a page's header does not
    // read), otherwise the picture's.
    QList<QSize> pageSizes;
};

// Reads the header: the format from the bytes' content, the frame count and the sizes. A picture
// that declares more pixels than can safely be decoded is refused here, before anything is
// decoded.
PictureHeader readHeader(const QByteArray& bytes) {
    Reader r(bytes);
    QImageReader& reader = r.reader;
    if (!reader.canRead()) throw refused(DocumentLoadError::unreadable);
    const QByteArray format = reader.format();
    PictureHeader header;
    // The count before the size: Qt's TIFF decoder miscounts the pages once it has read a size.
    header.frameCount = reader.imageCount();
    const QSize size = reader.size();
    if (!size.isValid()) throw refused(DocumentLoadError::unreadable);
    header.tiff = format == "tiff";
    if (format == "png") header.frameCount = std::max(header.frameCount, animatedPngFrames(bytes));
    if (header.tiff && header.frameCount > 1) {
        for (int k = 0; k < header.frameCount; ++k)
            header.pageSizes.append(reader.jumpToImage(k) ? reader.size() : QSize());
    } else {
        header.pageSizes.append(size);
    }
    for (const QSize& s : header.pageSizes)
        if (s.isValid() && tooLarge(s)) throw refused(DocumentLoadError::unreadable);
    return header;
}

// Page k of a TIFF, decoded as stored; a null image when the decoder gives nothing.
QImage decodeTiffPage(const QByteArray& bytes, int k) {
    Reader r(bytes);
    if (!r.reader.jumpToImage(k)) return {};
    return r.reader.read();
}

double areaOf(QSize size) { return size.isValid() ? double(size.width()) * double(size.height()) : 0.0; }

}  // namespace

QCoro::Task<WrappedPicture> PictureWrapper::wrapImageInPdf(QByteArray bytes) {
    try {
        QCoro::Task<WrappedPicture> task = _wrapImageInPdf(std::move(bytes));
        co_return co_await std::move(task);
    } catch (const DocumentLoadException&) {
        throw;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // A decoding or encoding error, the writer's failure, exhausted memory: the file cannot
        // be read, whatever the reason.
        throw refused(DocumentLoadError::unreadable);
    }
}

QCoro::Task<WrappedPicture> PictureWrapper::_wrapImageInPdf(QByteArray bytes) {
    // (No closures or handles inside a co_await expression: GCC 12 destroys its temporaries twice.)
    auto inspect = [bytes] { return readHeader(bytes); };
    QCoro::Task<PictureHeader> headerTask = pictureWorker().run(std::move(inspect));
    const PictureHeader header = co_await std::move(headerTask);

    PdfWriter writer;
    WrappedPicture result;
    if (header.frameCount <= 1) {
        QCoro::Task<PdfPicture> pictureTask = _memoryImage(bytes);
        const PdfPicture picture = co_await std::move(pictureTask);
        QCoro::Task<QSize> pageTask = _addImagePage(writer, picture);
        const QSize size = co_await std::move(pageTask);
        result.width = size.width();
        result.height = size.height();
        result.pageCount = 1;
    } else if (!header.tiff) {
        throw refused(DocumentLoadError::animatedImage);
    } else {
        double largest = 0;
        for (const QSize& size : header.pageSizes) largest = std::max(largest, areaOf(size));
        for (int k = 0; k < header.pageSizes.size(); ++k) {
            // Small pages (thumbnails and the like) are skipped before they are decoded.
            if (areaOf(header.pageSizes[k]) < 0.05 * largest) continue;
            auto decode = [bytes, k] { return decodeTiffPage(bytes, k); };
            QCoro::Task<QImage> decodeTask = pictureWorker().run(std::move(decode));
            QImage page = co_await std::move(decodeTask);
            if (page.isNull()) continue;
            // The decoded pixels go to the writer as they are, losslessly.
            QCoro::Task<PdfPicture> pictureTask = PdfPicture::fromImage(std::move(page));
            const PdfPicture picture = co_await std::move(pictureTask);
            QCoro::Task<QSize> pageTask = _addImagePage(writer, picture);
            const QSize size = co_await std::move(pageTask);
            if (result.pageCount == 0) {
                result.width = size.width();
                result.height = size.height();
            }
            ++result.pageCount;
        }
        if (result.pageCount == 0) throw refused(DocumentLoadError::unreadable);
    }
    QCoro::Task<QByteArray> saveTask = writer.save();
    result.pdf = co_await std::move(saveTask);
    co_return result;
}

QCoro::Task<QSize> PictureWrapper::_addImagePage(PdfWriter& writer, const PdfPicture& picture) {
    const int w = picture.size().width();
    const int h = picture.size().height();
    if (w <= 0 || h <= 0) throw refused(DocumentLoadError::unreadable);
    const double scale = std::min(1.0, kMaxPageSide / double(std::max(w, h)));
    // A shrunk picture whose shorter side would come to less than 500 pixels when the page is
    // read at 3 pixels per point cannot be read.
    if (scale < 1 && double(std::min(w, h)) * scale * 3 < 500) throw refused(DocumentLoadError::extremeAspect);
    QCoro::Task<void> task = writer.addPicturePage(picture, QSizeF(w * scale, h * scale));
    co_await std::move(task);
    co_return QSize(w, h);
}

QCoro::Task<PdfPicture> PictureWrapper::_memoryImage(QByteArray bytes) {
    try {
        QCoro::Task<PdfPicture> task = PdfPicture::fromBytes(std::move(bytes));
        co_return co_await std::move(task);
    } catch (const Cancelled&) {
        throw;
    } catch (const Exception&) {
        throw refused(DocumentLoadError::unreadable);
    }
}

}  // namespace inkshade
