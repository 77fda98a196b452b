#pragma once

// PDF intake: opens a PDF from its bytes and turns it into document text (text layers, and text
// read by OCR through the application's callbacks), plus the check for text in form fields and
// annotations and the plain text of a whole document. The text-file and picture parts of
// document loading live in core, which does not know the PDF engine.

#include "core/model.h"
#include "core/progress.h"
#include "core/test_access.h"
#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace inkshade {

// Reads a whole page by OCR; the result may be blank.
using ReadByOcr = std::function<QCoro::Task<PageText>(PdfPage page)>;
// Reads the pictures inside a page that has a text layer: none, or the given text layer extended
// with `PageText::append` by the lines that OCR read.
using ReadEmbedded = std::function<QCoro::Task<std::optional<PageText>>(PdfPage page, PageText textLayer)>;

struct PdfLoadResult {
    // The open document; the caller owns it from now on.
    PdfDocument document;
    // Page numbers (from 1, ascending) whose text is blank after every reading.
    QList<int> noTextPages;
    // For every page read wholly or partly by OCR, by page index (from 0): its whole text.
    QMap<int, PageText> ocrPages;
    // The ranges of `text` that came from OCR, in page order, at most one per page.
    QList<Span> ocrSpans;
    // Page numbers (from 1, ascending) whose callback failed.
    QList<int> scanFailedPages;
    // Every page's text in page order, joined with nothing between them.
    QString text;
};

class PdfLoader {
public:
    // Opens the PDF and reads every page in order. A page whose text layer needs more work than
    // a page is given counts as a failed page (in `scanFailedPages` and `noTextPages`, not read by
    // OCR). Fails with `DocumentLoadException` (`unreadable` when the engine cannot open the
    // bytes, `noTextLayer` when no page yields any text), with `Cancelled` (also while a page's
    // text layer is being read), or with the engine's failure to read a page; the document is
    // then released before the failure passes on.
    static QCoro::Task<PdfLoadResult> loadPdf(QByteArray bytes, ReadEmbedded readEmbedded, ReadByOcr readByOcr,
                                              Progress progress);

    // The text layers of all pages, joined with nothing between them.
    static QCoro::Task<QString> extractText(const PdfDocument& document);

    // Whether the PDF may hold text in form fields or annotations: "/AcroForm" in its bytes or in an
    // inflated stream, a form in its catalog, or on some page an annotation with a title, contents
    // or subject, a field with a text value, or an appearance that draws text.
    static QCoro::Task<bool> hasTextBearingAnnotations(QByteArray bytes, const PdfDocument& document);

private:
    friend struct TestAccess<PdfLoader>;

    // Awaits one page callback; when it fails with anything but `Cancelled`, adds the page number
    // (index + 1) to `failedPages` and completes with none.
    static QCoro::Task<std::optional<PageText>> _tryRead(std::function<QCoro::Task<std::optional<PageText>>()> read,
                                                         int pageIndex, QList<int>& failedPages);

    // Whether some stream of the file, inflated, holds "/AcroForm".
    static bool _inflatedStreamsContain(const QByteArray& bytes);
    // The first position at or after `start` where `text` stands as bytes, or -1.
    static qsizetype _indexOfAscii(const QByteArray& bytes, const char* text, qsizetype start);
    static bool _containsAscii(const QByteArray& bytes, const char* text);
};

}  // namespace inkshade
