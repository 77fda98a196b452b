#pragma once

#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace inkshade {

// One occurrence of one surface on one page. `start` and `end` count UTF-16 code units in the
// page's own text, not in the document text.
struct PdfTextHit {
    int pageIndex = 0;
    // The covering rectangles in page points, one per run of characters on one line, each grown by
    // 1 point on every side; empty when no character of the occurrence has a usable rectangle.
    QList<PageRect> rects;
    QString surface;
    // Code units of the occurrence that are not whitespace and have no usable rectangle.
    int missing = 0;
    // No character of the occurrence had been claimed on this page by an occurrence found before.
    bool fresh = true;
    qsizetype start = 0;
    qsizetype end = 0;
};

// Finds the occurrences of strings on the pages of an open document, in each page's text as the
// system knows it (its OCR text when it has one, else its text layer), with the rectangles that
// cover them. Longer strings are located first and claim their characters. Stateless.
class PdfTextLocator {
public:
    PdfTextLocator() = delete;

    // Hits ordered by page, then by the order in which the surfaces were located (longest first,
    // ties in the caller's order), then by position. The document is only read; it must stay open
    // until the task completes. The engine's failures while loading a page's text pass on.
    static QCoro::Task<QList<PdfTextHit>> locate(const PdfDocument& document, QMap<int, PageText> ocrPages,
                                                 QStringList surfaces);

    // The page texts of a document, page by page from 0: the OCR text of a page that has one in
    // `ocrPages`, else its text layer. The engine's failures pass on.
    static QCoro::Task<QList<PageText>> pageTexts(const PdfDocument& document, QMap<int, PageText> ocrPages);

    // `locate` over page texts already read (`pages[i]` is page i): plain work on the calling
    // thread, safe on any thread. All surfaces are searched in one pass over each page.
    static QList<PdfTextHit> locateIn(const QList<PageText>& pages, QStringList surfaces);

private:
    // The page's text layer.
    static QCoro::Task<std::optional<PageText>> _pageText(PdfPage page);
};

}  // namespace inkshade
