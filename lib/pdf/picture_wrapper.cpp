#include "pdf/picture_wrapper.h"

#include "core/progress.h"
#include "core/serial_worker.h"
#include "pdf/picture_format.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <optional>

namespace inkshade {

namespace {

DocumentLoadException refused(DocumentLoadError error) { return DocumentLoadException(error); }

// The codec's own worker: decoding stays off the caller's thread and off the PDF engine's worker.
SerialWorker& pictureWorker() {
    static SerialWorker worker;
    return worker;
}

bool tooLarge(QSize size) { return qint64(size.width()) * size.height() > PdfPicture::kMaxPixels; }

// A reader over the bytes that decodes their own format only and allocates no more than the
// picture budget.
struct Reader {
    Reader(const QByteArray& bytes, PictureFormat format) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        restrictReader(reader, format);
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
    PictureFormat format = PictureFormat::png;
    int frameCount = 0;
    // For a TIFF of several pages every page's size (invalid where a page's header does not
    // read), otherwise the picture's.
    QList<QSize> pageSizes;
};

// Reads the header: the format from the signature, the frame count and the sizes. A picture that
// declares more pixels than the budget allows, or a PNG or JPEG too short to hold what it
// declares, is refused here, before anything is decoded.
PictureHeader readHeader(const QByteArray& bytes) {
    const std::optional<PictureFormat> format = pictureFormatOf(bytes);
    if (!format) throw refused(DocumentLoadError::unreadable);
    Reader r(bytes, *format);
    QImageReader& reader = r.reader;
    if (!reader.canRead()) throw refused(DocumentLoadError::unreadable);
    PictureHeader header;
    header.format = *format;
    // The count before the size: Qt's TIFF decoder miscounts the pages once it has read a size.
    header.frameCount = reader.imageCount();
    const QSize size = reader.size();
    if (!size.isValid()) throw refused(DocumentLoadError::unreadable);
    if (header.format == PictureFormat::jpeg && jpegDataTooShort(bytes)) throw refused(DocumentLoadError::unreadable);
    if (header.format == PictureFormat::png) {
        if (pngDataTooShort(bytes)) throw refused(DocumentLoadError::unreadable);
        header.frameCount = std::max(header.frameCount, animatedPngFrames(bytes));
    }
    if (header.format == PictureFormat::tiff && header.frameCount > 1) {
        // One pass from the first page to the last: the decoder reaches a page from the one before.
        header.pageSizes.append(size);
        bool reachable = true;
        for (int k = 1; k < header.frameCount; ++k) {
            reachable = reachable && reader.jumpToNextImage();
            header.pageSizes.append(reachable ? reader.size() : QSize());
        }
    } else {
        header.pageSizes.append(size);
    }
    for (const QSize& s : header.pageSizes)
        if (s.isValid() && tooLarge(s)) throw refused(DocumentLoadError::unreadable);
    return header;
}

// A single picture decoded as stored; a picture that cannot be decoded whole is unreadable.
QImage decodePicture(const QByteArray& bytes, PictureFormat format) {
    Reader r(bytes, format);
    QImage image = r.reader.read();
    if (image.isNull()) throw refused(DocumentLoadError::unreadable);
    return image;
}

// The pages of a TIFF decoded in file order by one reader, which moves forward from page to page
// (reaching page k from the first would make the whole file quadratic). Used on the codec's worker
// only, one page after the other.
class TiffPages {
public:
    explicit TiffPages(QByteArray bytes) : bytes_(std::move(bytes)) {}

    // Page k (not before the last page asked for), decoded as stored; a null image when the
    // decoder gives nothing.
    QImage page(int k) {
        if (!r_) {
            r_.emplace(bytes_, PictureFormat::tiff);
            // The page count is read while the device is still at the file's start: the decoder
            // reads it lazily from wherever the device stands.
            r_->reader.imageCount();
        }
        QImageReader& reader = r_->reader;
        while (reader.currentImageNumber() < k)
            if (!reader.jumpToNextImage()) return {};
        if (reader.currentImageNumber() != k) return {};
        return reader.read();
    }

private:
    QByteArray bytes_;
    std::optional<Reader> r_;  // made on the worker, by the first page asked for
};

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
    // Named before it is awaited (GCC 12 coroutines: see serial_worker.h).
    auto inspect = [bytes] { return readHeader(bytes); };
    QCoro::Task<PictureHeader> headerTask = pictureWorker().run(std::move(inspect));
    const PictureHeader header = co_await std::move(headerTask);

    PdfWriter writer;
    WrappedPicture result;
    if (header.frameCount <= 1) {
        // A JPEG is embedded as it is; every other picture is decoded here, by the decoder of its
        // own format, and embedded losslessly (the engine would decode it when adding it anyway).
        PdfPicture picture;
        if (header.format == PictureFormat::jpeg) {
            QCoro::Task<PdfPicture> pictureTask = _memoryImage(bytes);
            picture = co_await std::move(pictureTask);
        } else {
            auto decode = [bytes, format = header.format] { return decodePicture(bytes, format); };
            QCoro::Task<QImage> decodeTask = pictureWorker().run(std::move(decode));
            QImage image = co_await std::move(decodeTask);
            QCoro::Task<PdfPicture> pictureTask = PdfPicture::fromImage(std::move(image));
            picture = co_await std::move(pictureTask);
        }
        QCoro::Task<QSize> pageTask = _addImagePage(writer, picture);
        const QSize size = co_await std::move(pageTask);
        result.width = size.width();
        result.height = size.height();
        result.pageCount = 1;
    } else if (header.format != PictureFormat::tiff) {
        throw refused(DocumentLoadError::animatedImage);
    } else {
        double largest = 0;
        for (const QSize& size : header.pageSizes) largest = std::max(largest, areaOf(size));
        auto pages = std::make_shared<TiffPages>(bytes);
        for (int k = 0; k < header.pageSizes.size(); ++k) {
            // Small pages (thumbnails and the like) are skipped before they are decoded.
            if (areaOf(header.pageSizes[k]) < 0.05 * largest) continue;
            auto decode = [pages, k] { return pages->page(k); };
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
