#pragma once

// The PDF engine: the only part of the system that talks to MuPDF. Every MuPDF call runs on one
// dedicated worker thread with one MuPDF context; callers on the user-interface thread await the
// results as coroutines. Nothing here includes MuPDF headers, so no other file needs them.

#include "core/exception.h"
#include "core/progress.h"
#include "pdf/page_text.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace inkshade {

namespace detail {
struct PdfDocumentState;
}

// A failure reported by the PDF engine: a file it cannot open, a page it cannot load, a rendering
// it cannot make. Text form: "PdfEngineException: " and the message.
class PdfEngineException : public Exception {
public:
    // `closed`: a page was used after its document was released (a document closed while an
    // operation on it was still going on). `tooMuchWork`: reading or drawing the page was stopped
    // at the work limit of one page (`PdfPage::kWorkLimit`).
    enum class Reason { damaged, needsPassword, pageFailed, renderFailed, closed, tooMuchWork };

    PdfEngineException(Reason reason, const QString& message);

    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// Size and rotation of a page as it is shown: `width` and `height` in points with the page's
// rotation applied (a page rotated by 90 degrees has its box's height as its width). `rotation`
// is the clockwise rotation in degrees: 0, 90, 180 or 270.
struct PdfPageInfo {
    double width = 0;
    double height = 0;
    int rotation = 0;
};

// Text strings of an annotation: its "T" (title), "Contents" and "Subj" (subject) entries, each
// empty when missing.
struct PdfAnnotationText {
    QString title;
    QString contents;
    QString subject;
};

// A link of a page. Every entry of the page's annotation list that has a destination, a URI action,
// a title, contents or a subject is listed, whatever its kind (widgets and sticky notes included),
// and carries its annotation's strings.
struct PdfPageLink {
    std::optional<PdfAnnotationText> annotation;
};

// What the annotations and form fields of a page show besides the page's own content: whether
// their appearances, drawn as the page is shown, draw any text, and the text values of its fields.
struct PdfAnnotationShows {
    bool drawsText = false;
    QStringList fieldValues;
};

class PdfPage;

// An open PDF document: the RAII handle of the engine's document and of the bytes it reads from,
// which stay alive as long as it is open. Move-only. `release` closes it on the engine's worker and
// is awaited; a handle destroyed while still open closes its document there too, waiting for it.
class PdfDocument {
public:
    PdfDocument() = default;
    PdfDocument(PdfDocument&& other) noexcept;
    PdfDocument& operator=(PdfDocument&& other) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    // Opens a document from its bytes with no password (a document encrypted with an empty user
    // password opens). Fails with `PdfEngineException` (`damaged` or `needsPassword`).
    static QCoro::Task<PdfDocument> open(QByteArray bytes);

    bool isOpen() const { return state_ != nullptr; }
    int pageCount() const;
    // Whether the catalog has an interactive form (its key read as parsed: "/Acro#46orm" counts).
    bool hasForm() const;
    // The pages (from 0, ascending) that have annotations (form fields and links included): the
    // others have no links with an annotation and nothing that annotations show.
    QCoro::Task<QList<int>> annotatedPages() const;
    // The bytes the document was opened from.
    const QByteArray& bytes() const;
    // A page, 0 <= index < pageCount(). The page keeps working only while the document is open.
    PdfPage page(int index) const;

    // Closes the document on the engine's worker; nothing when it is not open.
    QCoro::Task<void> release();

    // Documents open in this process right now (for leak checks).
    static int openCount();

private:
    explicit PdfDocument(std::shared_ptr<detail::PdfDocumentState> state) : state_(std::move(state)) {}
    void releaseBlocking() noexcept;

    std::shared_ptr<detail::PdfDocumentState> state_;
};

// One page of an open document. A light value; every operation runs on the engine's worker and
// fails with `PdfEngineException` (`closed`) once the document has been released.
// How the edges of glyphs are drawn: smoothed (antialiased) as for the screen, or hard, two-tone
// edges, which make a picture of a text page compress to about a quarter.
enum class PdfGlyphEdges { smooth, hard };

//
// Reading the text of a page and drawing it run the page's content, which a small file can make
// endless (forms that draw forms, many times over). Both are watched while they are awaited: they
// stop with `PdfEngineException` (`tooMuchWork`) once the engine has worked on the call for the
// work limit, and with `Cancelled` as soon as the given progress's cancel test answers true.
class PdfPage {
public:
    // The engine's working time one reading or drawing of a page may take. Real pages take far
    // less: a dense technical drawing drawn for OCR a few seconds. (The engine's own step count
    // cannot serve: it starts again with every form a page draws.)
    static constexpr std::chrono::milliseconds kWorkLimit{10'000};
    // The limit in force (`kWorkLimit` unless changed); changing it is for tests and benchmarks,
    // which need the limit reached sooner. Returns the limit it replaces.
    static std::chrono::milliseconds setWorkLimit(std::chrono::milliseconds limit);

    int index() const { return index_; }

    QCoro::Task<PdfPageInfo> info() const;
    // The text layer: the page's text with one rectangle per UTF-16 code unit, in points with the
    // origin at the bottom left of the page as shown. Lines are separated by "\n" with the zero
    // rectangle; a character above U+FFFF has its rectangle twice, once for each of its units.
    // Fails with `PdfEngineException` (`pageFailed`) when the page cannot be loaded, or
    // `tooMuchWork`, or with `Cancelled`.
    QCoro::Task<PdfRawText> text(Progress progress = {}) const;
    // The page's links in the order of its annotation list.
    QCoro::Task<QList<PdfPageLink>> links() const;
    // What its annotations and form fields show (see `PdfAnnotationShows`).
    QCoro::Task<PdfAnnotationShows> annotationText() const;
    // The whole page as shown, annotations and form fields included, on opaque white, drawn to fill
    // a picture of exactly `pixelSize`. Format RGB888. Fails with `PdfEngineException`
    // (`renderFailed`, `tooMuchWork`) or with `Cancelled`.
    QCoro::Task<QImage> render(QSize pixelSize, Progress progress = {}) const;
    // As above, into a picture of `pixelSize`, the page drawn at `drawSize` pixels from the top
    // left (what falls outside the picture is cut off, what it does not reach stays white).
    // `glyphs` chooses how the edges of text are drawn.
    QCoro::Task<QImage> render(QSize pixelSize, QSizeF drawSize, PdfGlyphEdges glyphs = PdfGlyphEdges::smooth,
                               Progress progress = {}) const;
    // One part of the page drawn at `drawSize` pixels: the picture of `pixelSize` whose top left is
    // the point `origin` of that drawing (a tile of a page too large to render whole).
    QCoro::Task<QImage> render(QSize pixelSize, QSizeF drawSize, QPointF origin, PdfGlyphEdges glyphs = PdfGlyphEdges::smooth,
                               Progress progress = {}) const;

private:
    friend class PdfDocument;
    PdfPage(std::shared_ptr<detail::PdfDocumentState> state, int index) : state_(std::move(state)), index_(index) {}

    std::shared_ptr<detail::PdfDocumentState> state_;
    int index_ = 0;
};

// Writing PDFs of picture pages is in pdf/pdf_writer.h, on the same worker.

}  // namespace inkshade
