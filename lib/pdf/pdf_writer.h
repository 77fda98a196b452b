#pragma once

// Writing new PDF documents whose pages each show one picture stretched over the whole page: the
// wrapping of picture files and the redacted output are made this way. Like the rest of the PDF
// engine, every MuPDF call runs on the engine's worker thread and is awaited.

#include "core/exception.h"
#include "pdf/picture_format.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace inkshade {

namespace detail {
struct PdfPictureState;
struct PdfWriterState;
}  // namespace detail

// A failure of the PDF writer. Text form: "PdfWriteException: " and the message.
class PdfWriteException : public Exception {
public:
    enum class Reason {
        // The bytes are no picture the writer can read, its header is damaged, it declares more
        // than `PdfPicture::kMaxPixels` pixels, or its data cannot be decoded when it is added.
        badPicture,
        // The document cannot be written.
        writeFailed,
    };

    PdfWriteException(Reason reason, const QString& message);

    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// Pixels made ready for a picture: rows of 8-bit grey or RGB samples, deflated (zlib). Plain data,
// made on any thread, so that compressing a large picture can overlap other work.
struct PdfDeflatedPixels {
    QByteArray data;
    QSize size;
    bool grey = false;
};

// A picture ready to be placed on pages of a `PdfWriter`, held by the PDF engine. Move-only RAII
// handle; its engine object is dropped on the engine's worker when the handle goes away (waiting
// for it). One picture can be placed on any number of pages of any number of writers.
class PdfPicture {
public:
    // Pictures larger than this many pixels are refused before anything is decoded (the picture
    // budget at four bytes per pixel), so that a small file declaring a huge size cannot exhaust
    // memory.
    static constexpr qint64 kMaxPixels = kPictureMemoryBudget / 4;

    PdfPicture() = default;
    PdfPicture(PdfPicture&& other) noexcept;
    PdfPicture& operator=(PdfPicture&& other) noexcept;
    PdfPicture(const PdfPicture&) = delete;
    PdfPicture& operator=(const PdfPicture&) = delete;
    ~PdfPicture();

    // A picture from the bytes of a picture file of one of the `PictureFormat`s (others are
    // refused); only its header is read here. The engine reads JPEG, PNG, TIFF (its first page),
    // GIF (its first frame) and BMP:
    // a JPEG's bytes are embedded as they are (no decoding, no loss) and shown as its EXIF
    // orientation says; the others are decoded when the picture is first added to a document and
    // embedded losslessly, as stored. Formats the engine does not know but Qt's decoders do (such
    // as WebP) are decoded by Qt here and embedded losslessly, as stored. Fails with
    // `PdfWriteException` (`badPicture`).
    static QCoro::Task<PdfPicture> fromBytes(QByteArray bytes);
    // A picture from decoded pixels, embedded losslessly (transparent pixels are laid on white, as
    // a page shows them). Fails with `PdfWriteException` (`badPicture`) for a null image.
    static QCoro::Task<PdfPicture> fromImage(QImage image);
    // The pixels as `fromImage` embeds them (transparency laid on white; grey when every pixel is
    // grey), deflated. Blocking and thread-safe. Fails with `PdfWriteException` (`badPicture`) for
    // a null image or one of more than `kMaxPixels` pixels.
    static PdfDeflatedPixels deflate(const QImage& image);
    // A picture of pixels deflated by `deflate`, embedded as they are (nothing is compressed again
    // when the document is saved).
    static QCoro::Task<PdfPicture> fromDeflated(PdfDeflatedPixels pixels);

    bool isNull() const { return state_ == nullptr; }
    // The pixel size as displayed, after the orientation (a quarter turn exchanges the stored
    // width and height).
    QSize size() const { return size_; }
    // The EXIF orientation (1 to 8) with which the picture is shown: 1 (as stored) for every
    // picture but a JPEG that names another.
    int orientation() const { return orientation_; }

private:
    friend class PdfWriter;
    PdfPicture(std::shared_ptr<detail::PdfPictureState> state, QSize size, int orientation)
        : state_(std::move(state)), size_(size), orientation_(orientation) {}
    void releaseBlocking() noexcept;

    std::shared_ptr<detail::PdfPictureState> state_;
    QSize size_;
    int orientation_ = 1;
};

// A new PDF document being written. Move-only RAII handle; the engine's document is dropped on the
// engine's worker when the handle goes away (waiting for it).
class PdfWriter {
public:
    PdfWriter();
    PdfWriter(PdfWriter&& other) noexcept;
    PdfWriter& operator=(PdfWriter&& other) noexcept;
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;
    ~PdfWriter();

    // Appends a page of `pageSize` points (media box from the origin, no margins, no rotation)
    // whose only content is the picture stretched over the whole page, shown as its orientation
    // says. The size must be positive and finite (std::invalid_argument otherwise). Fails with
    // `PdfWriteException` (`badPicture` when the picture's data cannot be decoded, `writeFailed`
    // otherwise); the document is then as it was before the call.
    QCoro::Task<void> addPicturePage(const PdfPicture& picture, QSizeF pageSize);

    // Pages added so far.
    int pageCount() const { return pageCount_; }

    // The document as PDF bytes, its streams compressed (a JPEG stays as it is). The writer stays
    // usable. Fails with `PdfWriteException` (`writeFailed`).
    QCoro::Task<QByteArray> save();

private:
    void releaseBlocking() noexcept;

    std::shared_ptr<detail::PdfWriterState> state_;
    int pageCount_ = 0;
};

}  // namespace inkshade
