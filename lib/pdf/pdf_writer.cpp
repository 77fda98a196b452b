/*
 * Builds PDFs whose pages are each a single picture, using MuPDF on the engine's worker.
 * PdfPicture turns bytes or a QImage into an fz_image. Formats the engine recognises are taken as
 * they are; other formats are decoded by Qt, flattened onto white and deflated row by row. The
 * image lives in a shared state that is dropped on the worker. PdfWriter holds a pdf_document
 * created with its first page. addPicturePage adds a page whose content draws the picture over the
 * whole mediabox, using a matrix chosen by the picture's orientation. save writes the document to
 * a buffer and returns it as bytes.
 */
#include "pdf/pdf_writer.h"

#include "pdf/pdf_engine_internal.h"

extern "C" {
#include <mupdf/pdf.h>
}

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

// As in pdf_engine.cpp: every fz_try block calls only C functions and touches only objects that
// were constructed before it, so that MuPDF's longjmp never skips a C++ destructor.

namespace inkshade {

namespace detail {

// Shared between a PdfPicture and the jobs that use it, so a queued job keeps the state alive.
// orientation is an EXIF code, 1 when the picture is shown as stored.
struct PdfPictureState {
    fz_image* image = nullptr;  // touched on the engine's worker only
    int orientation = 1;
};

struct PdfWriterState {
    // Shared with queued jobs in the same way as PdfPictureState. The document stays null until
    // the first page is added or the writer saves.
    pdf_document* doc = nullptr;  // touched on the engine's worker only; made with the first page
};

}  // namespace detail

namespace {

PdfWriteException badPicture(const QString& why) {
    return PdfWriteException(PdfWriteException::Reason::badPicture, why);
}

PdfWriteException writeFailed(const QString& why) {
    return PdfWriteException(PdfWriteException::Reason::writeFailed, why);
}

QString caughtMessage(fz_context* ctx) { return QString::fromUtf8(fz_caught_message(ctx)); }

// qint64 keeps the product of any two int sides from overflowing.
bool tooLarge(qint64 width, qint64 height) { return width * height > PdfPicture::kMaxPixels; }

QString sizeText(qint64 width, qint64 height) { return QStringLiteral("%1×%2").arg(width).arg(height); }

// MuPDF's orientation codes (0 unknown, 1-4 rotations, 5-8 flips) as EXIF orientations.
int exifOrientation(int mupdfOrientation) {
    static constexpr int kExif[9] = {1, 1, 8, 3, 6, 2, 5, 4, 7};
    // Any code outside 0..8 is shown as stored (1).
    return mupdfOrientation >= 0 && mupdfOrientation <= 8 ? kExif[mupdfOrientation] : 1;
}

// EXIF 5 to 8 turn the picture by a quarter, so the displayed width and height are the stored ones
// swapped.
bool swapsSides(int exif) { return exif >= 5 && exif <= 8; }

// --- pictures --------------------------------------------------------------------------------

enum class EngineRead { ok, unknownFormat, failed };

// The engine's picture for the bytes, reading only the header.
EngineRead readWithEngine(fz_context* ctx, const QByteArray& bytes, fz_image** out, bool* jpeg, QString* message) {
    // The format is recognised from an 8-byte header. Shorter input is left to the Qt path.
    if (bytes.size() < 8) return EngineRead::unknownFormat;
    unsigned char head[8];
    std::memcpy(head, bytes.constData(), 8);
    const int type = fz_recognize_image_format(ctx, head);
    if (type == FZ_IMAGE_UNKNOWN) return EngineRead::unknownFormat;
    *jpeg = type == FZ_IMAGE_JPEG;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = size_t(bytes.size());
    fz_buffer* buffer = nullptr;
    fz_image* image = nullptr;
    EngineRead outcome = EngineRead::ok;
    // fz_var keeps these variables' values valid after the longjmp into fz_always or fz_catch.
    fz_var(buffer);
    fz_var(image);
    fz_var(outcome);
    fz_try(ctx) {
        // A copy: a document that embeds the picture as it is may keep the buffer beyond the
        // lifetime of the caller's bytes.
        buffer = fz_new_buffer_from_copied_data(ctx, data, size);
        image = fz_new_image_from_buffer(ctx, buffer);
    }
    fz_always(ctx) {
        // This drops only this function's reference to the buffer, on success and on failure
        // alike. The buffer itself is freed only once the image no longer refers to it.
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) {
        *message = caughtMessage(ctx);
        outcome = EngineRead::failed;
    }
    *out = image;
    return outcome;
}

// Decodes a picture the engine does not know with Qt, as stored (no orientation applied).
QImage decodeWithQt(const QByteArray& bytes) {
    // The reader is held to the format that pictureFormatOf finds in the bytes. The size it
    // declares is checked before any pixel is decoded, so an oversized picture is refused before
    // its pixels take up memory.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::optional<PictureFormat> format = pictureFormatOf(bytes);
    if (!format) throw badPicture(QStringLiteral("unknown picture format"));
    QImageReader reader(&buffer);
    restrictReader(reader, *format);
    if (!reader.canRead()) throw badPicture(QStringLiteral("unknown picture format"));
    const QSize declared = reader.size();
    if (declared.isValid() && tooLarge(declared.width(), declared.height()))
        throw badPicture(QStringLiteral("the picture declares %1 pixels").arg(sizeText(declared.width(), declared.height())));
    QImage image = reader.read();
    if (image.isNull()) throw badPicture(QStringLiteral("cannot decode the picture: ") + reader.errorString());
    return image;
}

// The pixels as 8-bit grey or RGB, transparency laid on white.
QImage opaquePixels(QImage source) {
    // The source is a copy. With a device pixel ratio of 1, drawImage copies it pixel for pixel
    // instead of scaling it to a logical size.
    source.setDevicePixelRatio(1);
    if (source.hasAlphaChannel()) {
        // Alpha is composited by drawing onto a white RGB888 canvas, so a grey picture with alpha
        // also comes out as RGB.
        QImage flat(source.size(), QImage::Format_RGB888);
        if (flat.isNull()) throw badPicture(QStringLiteral("out of memory"));
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, source);
        painter.end();
        return flat;
    }
    // Without alpha, a grey picture stays one channel (Grayscale8) and any other picture becomes
    // RGB888.
    QImage flat = source.convertToFormat(source.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (flat.isNull()) throw badPicture(QStringLiteral("out of memory"));
    return flat;
}

// The engine's picture of deflated pixels; the document embeds the compressed rows as they are.
fz_image* engineImageFromDeflated(fz_context* ctx, const PdfDeflatedPixels& pixels, QString* message) {
    const auto* data = reinterpret_cast<const unsigned char*>(pixels.data.constData());
    const auto size = size_t(pixels.data.size());
    const int width = pixels.size.width();
    const int height = pixels.size.height();
    const bool grey = pixels.grey;
    fz_buffer* buffer = nullptr;
    fz_compressed_buffer* compressed = nullptr;
    fz_image* image = nullptr;
    fz_var(buffer);
    fz_var(compressed);
    fz_var(image);
    // Ownership passes from buffer to compressed and then to the image. Each pointer is nulled as
    // its ownership moves on, so fz_always and fz_catch drop only what this code still owns.
    fz_try(ctx) {
        buffer = fz_new_buffer_from_copied_data(ctx, data, size);
        compressed = fz_malloc_struct(ctx, fz_compressed_buffer);
        compressed->buffer = buffer;
        buffer = nullptr;
        compressed->params.type = FZ_IMAGE_FLATE;
        compressed->params.u.flate.columns = width;
        compressed->params.u.flate.colors = grey ? 1 : 3;
        // Predictor 1 means the rows are plain samples, exactly as deflateRows writes them, with
        // no filter byte per row.
        compressed->params.u.flate.predictor = 1;
        compressed->params.u.flate.bpc = 8;
        fz_compressed_buffer* owned = compressed;
        compressed = nullptr;  // the image owns it from here on, also when making it fails
        // 96 dpi, no interpolation, not a mask, no decode array or colour key. The page's content
        // matrix, not this resolution, sets the picture's size on the page.
        image = fz_new_image_from_compressed_buffer(ctx, width, height, 8, grey ? fz_device_gray(ctx) : fz_device_rgb(ctx),
                                                    96, 96, 0, 0, nullptr, nullptr, owned, nullptr);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) {
        fz_drop_compressed_buffer(ctx, compressed);
        *message = caughtMessage(ctx);
        image = nullptr;
    }
    return image;
}

struct MadePicture {
    QSize size;  // as displayed
    int orientation = 1;
};

// Runs on the worker and takes ownership of image. On a bad size the image is dropped before the
// throw; otherwise it moves into the state.
MadePicture adopt(detail::PdfPictureState& state, fz_image* image, int orientation) {
    fz_context* ctx = detail::pdfEngineContext();
    const int width = image->w;
    const int height = image->h;
    if (width <= 0 || height <= 0 || tooLarge(width, height)) {
        fz_drop_image(ctx, image);
        throw badPicture(QStringLiteral("the picture declares %1 pixels").arg(sizeText(width, height)));
    }
    state.image = image;
    state.orientation = orientation;
    // The size is as displayed: a 4000×3000 JPEG with EXIF orientation 6 reports 3000×4000.
    return MadePicture{swapsSides(orientation) ? QSize(height, width) : QSize(width, height), orientation};
}

MadePicture makeFromDeflated(detail::PdfPictureState& state, const PdfDeflatedPixels& pixels) {
    // A picture with no pixels or no data is refused before the engine is called.
    if (pixels.size.isEmpty() || pixels.data.isEmpty()) throw badPicture(QStringLiteral("empty picture"));
    QString message;
    fz_image* made = engineImageFromDeflated(detail::pdfEngineContext(), pixels, &message);
    if (!made) throw badPicture(QStringLiteral("cannot take the picture: ") + message);
    return adopt(state, made, 1);
}

// Deflates the rows of 8-bit samples of `pixels` (grey or RGB888) as one zlib stream.
QByteArray deflateRows(const QImage& pixels, int rowBytes) {
    // The output is sized with deflateBound for all rows, so one buffer holds the whole stream and
    // deflate never runs out of output space.
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw badPicture(QStringLiteral("cannot compress the picture"));
    // rowBytes is the width times the samples per pixel, not bytesPerLine, so scanline padding is
    // left out. For example, a 101-pixel RGB row is 303 bytes, although Qt's scanline holds 304.
    const uLong total = uLong(rowBytes) * uLong(pixels.height());
    QByteArray out(qsizetype(deflateBound(&z, total)), Qt::Uninitialized);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int rc = Z_OK;
    for (int y = 0; y < pixels.height() && rc == Z_OK; ++y) {
        z.next_in = const_cast<Bytef*>(pixels.constScanLine(y));
        z.avail_in = uInt(rowBytes);
        // Z_FINISH is passed only on the last row. Each earlier row returns Z_OK, so the loop ends
        // after the last row or at the first error.
        rc = deflate(&z, y + 1 == pixels.height() ? Z_FINISH : Z_NO_FLUSH);
    }
    const uLong written = z.total_out;
    deflateEnd(&z);
    // An image with no rows never reaches Z_FINISH and fails here.
    if (rc != Z_STREAM_END) throw badPicture(QStringLiteral("cannot compress the picture"));
    out.truncate(qsizetype(written));
    return out;
}

// --- pages -----------------------------------------------------------------------------------

// A number for a content stream: fixed notation, no exponent, no trailing zeros.
QByteArray pdfNumber(double value) {
    // Examples: 1.5 gives "1.500000" and then "1.5"; 2 gives "2"; −0.0000001 gives "-0.000000",
    // then "-0", then "0".
    QByteArray text = QByteArray::number(value, 'f', 6);
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

// The content that draws the picture over a page of w × h points. The picture's unit square
// (s to the right, t up, its first row at t = 1) goes to the page so that the picture appears as
// its EXIF orientation says: the stored pixel at (u, v) (v down) is shown at (dx, dy) of the
// displayed picture, which lies at (w dx, h (1 − dy)) on the page.
QByteArray pictureContent(int orientation, double w, double h) {
    // m is the PDF cm matrix [a b c d e f], which maps (s, t) to (a s + c t + e, b s + d t + f).
    // The default case maps the unit square onto w × h at the origin. Case 6 maps (s, t) to (w t,
    // h − h s).
    double m[6];
    switch (orientation) {
    case 2: m[0] = -w, m[1] = 0, m[2] = 0, m[3] = h, m[4] = w, m[5] = 0; break;    // mirrored
    case 3: m[0] = -w, m[1] = 0, m[2] = 0, m[3] = -h, m[4] = w, m[5] = h; break;   // half turn
    case 4: m[0] = w, m[1] = 0, m[2] = 0, m[3] = -h, m[4] = 0, m[5] = h; break;    // upside down
    case 5: m[0] = 0, m[1] = -h, m[2] = -w, m[3] = 0, m[4] = w, m[5] = h; break;   // transposed
    case 6: m[0] = 0, m[1] = -h, m[2] = w, m[3] = 0, m[4] = 0, m[5] = h; break;    // quarter turn clockwise
    case 7: m[0] = 0, m[1] = h, m[2] = w, m[3] = 0, m[4] = 0, m[5] = 0; break;     // transversed
    case 8: m[0] = 0, m[1] = h, m[2] = -w, m[3] = 0, m[4] = w, m[5] = 0; break;    // quarter turn counter-clockwise
    default: m[0] = w, m[1] = 0, m[2] = 0, m[3] = h, m[4] = 0, m[5] = 0; break;
    }
    // q and Q save and restore the graphics state around the cm. /Im0 is the name that addPage
    // gives the picture in the page's resources.
    QByteArray content = "q";
    for (double v : m) content += ' ' + pdfNumber(v);
    content += " cm /Im0 Do Q\n";
    return content;
}

enum class AddOutcome { ok, badPicture, failed };

AddOutcome addPage(fz_context* ctx, detail::PdfWriterState& state, fz_image* image, fz_rect mediabox,
                   const QByteArray& content, QString* message) {
    const auto* contentData = reinterpret_cast<const unsigned char*>(content.constData());
    const auto contentSize = size_t(content.size());
    pdf_obj* imageRef = nullptr;
    pdf_obj* resources = nullptr;
    pdf_obj* page = nullptr;
    fz_buffer* contents = nullptr;
    AddOutcome outcome = AddOutcome::ok;
    // Set only around pdf_add_image, so fz_catch can tell a picture the document cannot embed
    // (badPicture) from a failure in any other step (failed).
    bool addingPicture = false;
    fz_var(imageRef);
    fz_var(resources);
    fz_var(page);
    fz_var(contents);
    fz_var(outcome);
    fz_var(addingPicture);
    fz_try(ctx) {
        // The document is created on the worker inside the try, so a failure to create it is
        // caught like any other failure.
        if (!state.doc) state.doc = pdf_create_document(ctx);
        // Decodes the picture unless the document can hold it as it is (a JPEG).
        addingPicture = true;
        imageRef = pdf_add_image(ctx, state.doc, image);
        addingPicture = false;
        resources = pdf_new_dict(ctx, state.doc, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, "Im0", imageRef);
        contents = fz_new_buffer_from_copied_data(ctx, contentData, contentSize);
        // The page object is created with rotation 0 and then appended as the last page (−1).
        page = pdf_add_page(ctx, state.doc, mediabox, 0, resources, contents);
        pdf_insert_page(ctx, state.doc, -1, page);
    }
    fz_always(ctx) {
        // Only this function's references are dropped here, on success and on failure alike. What
        // the document stored stays referenced by the document.
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, imageRef);
    }
    fz_catch(ctx) {
        *message = caughtMessage(ctx);
        outcome = addingPicture ? AddOutcome::badPicture : AddOutcome::failed;
    }
    return outcome;
}

// --- saving ----------------------------------------------------------------------------------

struct BufferDropper {
    void operator()(fz_buffer* buffer) const { fz_drop_buffer(detail::pdfEngineContext(), buffer); }
};

fz_buffer* writeDocument(fz_context* ctx, detail::PdfWriterState& state, QString* message) {
    pdf_write_options options = pdf_default_write_options;
    options.do_compress = 1;         // page contents
    options.do_compress_images = 1;  // pixels deflated; a JPEG stays as it is
    options.do_garbage = 1;          // nothing left of a page that failed halfway
    fz_buffer* buffer = nullptr;
    fz_output* output = nullptr;
    fz_var(buffer);
    fz_var(output);
    fz_try(ctx) {
        // Saving before any page has been added still creates a document to write.
        if (!state.doc) state.doc = pdf_create_document(ctx);
        buffer = fz_new_buffer(ctx, 8192);
        output = fz_new_output_with_buffer(ctx, buffer);
        pdf_write_document(ctx, state.doc, output, &options);
        // The output is closed before fz_always drops it, so the last bytes reach the buffer.
        fz_close_output(ctx, output);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, output);
    }
    fz_catch(ctx) {
        *message = caughtMessage(ctx);
        // On failure the partly written buffer is dropped and null is returned, with the reason
        // left in message.
        fz_drop_buffer(ctx, buffer);
        buffer = nullptr;
    }
    return buffer;
}

}  // namespace

// --- PdfWriteException -----------------------------------------------------------------------

PdfWriteException::PdfWriteException(Reason reason, const QString& message)
    : Exception(QStringLiteral("PdfWriteException"), message), reason_(reason) {}

// --- PdfPicture ------------------------------------------------------------------------------

PdfPicture::PdfPicture(PdfPicture&& other) noexcept
    : state_(std::move(other.state_)), size_(other.size_), orientation_(other.orientation_) {}

// The picture drops its own image first and then takes the other's state. The moved-from picture
// is left with a null state and releases nothing.
PdfPicture& PdfPicture::operator=(PdfPicture&& other) noexcept {
    if (this != &other) {
        releaseBlocking();
        state_ = std::move(other.state_);
        size_ = other.size_;
        orientation_ = other.orientation_;
    }
    return *this;
}

PdfPicture::~PdfPicture() { releaseBlocking(); }

// Moving state_ out first makes a second call do nothing, and likewise the destructor of a
// moved-from picture. The image is dropped on the engine's worker while the caller waits. A job
// that still holds the state afterwards sees a null image, which addPicturePage's job reports as
// released.
void PdfPicture::releaseBlocking() noexcept {
    if (!state_) return;
    auto state = std::move(state_);
    detail::pdfEngineWorker().runBlocking([state] {
        fz_drop_image(detail::pdfEngineContext(), state->image);
        state->image = nullptr;
    });
}

QCoro::Task<PdfPicture> PdfPicture::fromBytes(QByteArray bytes) {
    auto state = std::make_shared<detail::PdfPictureState>();
    auto job = [state, bytes = std::move(bytes)] {
        fz_context* ctx = detail::pdfEngineContext();
        fz_image* image = nullptr;
        bool jpeg = false;
        QString message;
        // Only the formats the system reads, each by its own decoder: the engine knows a few more.
        if (!pictureFormatOf(bytes)) throw badPicture(QStringLiteral("unknown picture format"));
        switch (readWithEngine(ctx, bytes, &image, &jpeg, &message)) {
        case EngineRead::ok:
            // Only a JPEG's orientation counts; other formats are shown as stored.
            return adopt(*state, image, jpeg ? exifOrientation(fz_image_orientation(ctx, image)) : 1);
        case EngineRead::failed:
            throw badPicture(QStringLiteral("cannot read the picture: ") + message);
        case EngineRead::unknownFormat:
            break;
        }
        // A format the system reads but the engine does not recognise is decoded by Qt, flattened
        // and deflated on the worker, then taken in the same way as fromDeflated's pixels.
        return makeFromDeflated(*state, PdfPicture::deflate(decodeWithQt(bytes)));
    };
    // Named before it is awaited (GCC 12 coroutines: see serial_worker.h).
    QCoro::Task<MadePicture> task = detail::pdfEngineWorker().run(std::move(job));
    MadePicture made = co_await std::move(task);
    // The size and orientation found on the worker are copied into the picture, while the image
    // itself stays in the shared state.
    co_return PdfPicture(std::move(state), made.size, made.orientation);
}

// Uses only Qt and zlib and makes no engine call; fromImage runs it inside the worker job.
PdfDeflatedPixels PdfPicture::deflate(const QImage& image) {
    if (image.isNull()) throw badPicture(QStringLiteral("empty picture"));
    // Checked before opaquePixels makes a copy, so an oversized image is refused without a second
    // allocation.
    if (tooLarge(image.width(), image.height()))
        throw badPicture(QStringLiteral("the picture has %1 pixels").arg(sizeText(image.width(), image.height())));
    const QImage pixels = opaquePixels(image);
    const bool grey = pixels.format() == QImage::Format_Grayscale8;
    // Grey rows take one byte per pixel and RGB rows take three, matching the colour count that
    // engineImageFromDeflated declares.
    return PdfDeflatedPixels{deflateRows(pixels, pixels.width() * (grey ? 1 : 3)), pixels.size(), grey};
}

QCoro::Task<PdfPicture> PdfPicture::fromDeflated(PdfDeflatedPixels pixels) {
    auto state = std::make_shared<detail::PdfPictureState>();
    auto job = [state, pixels = std::move(pixels)] { return makeFromDeflated(*state, pixels); };
    QCoro::Task<MadePicture> task = detail::pdfEngineWorker().run(std::move(job));
    MadePicture made = co_await std::move(task);
    co_return PdfPicture(std::move(state), made.size, made.orientation);
}

QCoro::Task<PdfPicture> PdfPicture::fromImage(QImage image) {
    auto state = std::make_shared<detail::PdfPictureState>();
    // Flattening and deflating also run inside the job, on the worker rather than on the calling
    // thread.
    auto job = [state, image = std::move(image)] { return makeFromDeflated(*state, deflate(image)); };
    QCoro::Task<MadePicture> task = detail::pdfEngineWorker().run(std::move(job));
    MadePicture made = co_await std::move(task);
    co_return PdfPicture(std::move(state), made.size, made.orientation);
}

// --- PdfWriter -------------------------------------------------------------------------------

PdfWriter::PdfWriter() : state_(std::make_shared<detail::PdfWriterState>()) {}

// The moved-from writer keeps a null state and a page count of 0. Its addPicturePage and save
// calls throw logic_error, and its destructor releases nothing.
PdfWriter::PdfWriter(PdfWriter&& other) noexcept : state_(std::move(other.state_)), pageCount_(other.pageCount_) {
    other.pageCount_ = 0;
}

PdfWriter& PdfWriter::operator=(PdfWriter&& other) noexcept {
    if (this != &other) {
        releaseBlocking();
        state_ = std::move(other.state_);
        pageCount_ = other.pageCount_;
        other.pageCount_ = 0;
    }
    return *this;
}

PdfWriter::~PdfWriter() { releaseBlocking(); }

// As with PdfPicture::releaseBlocking: this runs at most once, the document is dropped on the
// worker, and the caller waits for it.
void PdfWriter::releaseBlocking() noexcept {
    if (!state_) return;
    auto state = std::move(state_);
    detail::pdfEngineWorker().runBlocking([state] {
        pdf_drop_document(detail::pdfEngineContext(), state->doc);
        state->doc = nullptr;
    });
}

// These checks run on the calling thread before any job is queued, so bad arguments throw at once
// without touching the document.
QCoro::Task<void> PdfWriter::addPicturePage(const PdfPicture& picture, QSizeF pageSize) {
    if (!state_) throw std::logic_error("PDF writer: the writer has been moved from");
    if (picture.isNull()) throw std::invalid_argument("PDF writer: no picture");
    const double w = pageSize.width();
    const double h = pageSize.height();
    // The negated form also rejects NaN, for which every comparison is false.
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) throw std::invalid_argument("PDF writer: bad page size");
    // The job holds shared references to both states, so neither is freed while it waits for the
    // worker. The content stream is built here from the orientation and the page size in points.
    auto job = [state = state_, pictureState = picture.state_, content = pictureContent(picture.orientation(), w, h),
                mediabox = fz_rect{0, 0, float(w), float(h)}] {
        if (!pictureState->image) throw std::logic_error("PDF writer: the picture has been released");
        QString message;
        switch (addPage(detail::pdfEngineContext(), *state, pictureState->image, mediabox, content, &message)) {
        case AddOutcome::ok:
            return;
        case AddOutcome::badPicture:
            throw badPicture(QStringLiteral("cannot embed the picture: ") + message);
        case AddOutcome::failed:
            throw writeFailed(QStringLiteral("cannot add a page: ") + message);
        }
    };
    QCoro::Task<void> task = detail::pdfEngineWorker().run(std::move(job));
    co_await std::move(task);
    // A page is counted only after its job returns, so a page that failed is not counted.
    ++pageCount_;
}

QCoro::Task<QByteArray> PdfWriter::save() {
    if (!state_) throw std::logic_error("PDF writer: the writer has been moved from");
    auto job = [state = state_] {
        fz_context* ctx = detail::pdfEngineContext();
        QString message;
        // The unique_ptr drops the engine's buffer on the worker when the job ends, after its
        // bytes have been copied into the returned QByteArray.
        std::unique_ptr<fz_buffer, BufferDropper> buffer(writeDocument(ctx, *state, &message));
        if (!buffer) throw writeFailed(QStringLiteral("cannot write the document: ") + message);
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(ctx, buffer.get(), &data);
        return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    };
    QCoro::Task<QByteArray> task = detail::pdfEngineWorker().run(std::move(job));
    co_return co_await std::move(task);
}

}  // namespace inkshade
