#pragma once
// One opened file as the application holds it, and the choice of preview the document pane shows.

#include "core/model.h"
#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace inkshade {

// Which preview the document pane shows: the document with its highlights, or the finished result
// (masked text, or the redacted output).
enum class PreviewMode { original, masked };

// "PreviewMode.original" and so on (diagnostic only).
QString toString(PreviewMode mode);

// One opened file. The model holds documents through `LoadedDocumentPtr`; a document's `pdf` is
// owned by it and released (asynchronously, on the PDF engine's worker) once the document has
// left the model. After the document has been added to the model only the analysis fields
// (`entities`, `analyzed`, `possibleMyNumber`) and the four redaction fields change.
class LoadedDocument {
public:
    LoadedDocument() = default;
    LoadedDocument(const LoadedDocument&) = delete;
    LoadedDocument& operator=(const LoadedDocument&) = delete;

    // The document's number, unique for the run, from 1 in load order.
    std::int64_t id = 0;
    // The file name: the part of the path after its last "/".
    QString name;
    // The whole text; every `Span` of the document counts UTF-16 code units in it.
    QString text;
    // The open PDF (for a PDF and for a picture wrapped into one); not open for a text file.
    PdfDocument pdf;
    bool isImage = false;
    // Pixel size of a picture's first page; 0 for other files.
    std::int64_t imageWidth = 0;
    std::int64_t imageHeight = 0;
    // The detections of `text`; empty until analysed.
    QList<DetectedEntity> entities;
    bool analyzed = false;
    // The normalized text holds a run of exactly twelve digits.
    bool possibleMyNumber = false;
    // A PDF that holds text-bearing form fields or annotations.
    bool hasAnnotationText = false;
    // The pages read wholly or partly by OCR, by page index from 0.
    QMap<int, PageText> ocrPages;
    // The ranges of `text` that came from OCR.
    QList<Span> ocrSpans;
    // Page numbers from 1 whose reading failed, and those that hold no text.
    QList<int> scanFailedPages;
    QList<int> noTextPages;
    // The redaction cache: the redacted PDF, the PNG of its first page (for a one-page picture),
    // the signature they were made for, and whether the last attempt failed.
    std::optional<QByteArray> redactedPdf;
    std::optional<QByteArray> redactedImage;
    std::optional<QString> redactSignature;
    bool redactFailed = false;

    // Whether the document has an open PDF (none for a text document, and none once released).
    bool hasPdf() const { return pdf.isOpen(); }
    // The number of pages of `pdf`, 0 without one.
    int pageCount() const { return pdf.pageCount(); }
    // "png" for a picture of exactly one page, "pdf" otherwise (text documents included).
    QString outputExtension() const;
    // The pixel size at which the first page of a one-page picture is redacted: the picture's
    // size, its longer side brought down to at most 4000 pixels (each side rounded, at least 1).
    // None unless the output is a PNG and both sides are known.
    std::optional<QSize> imageOutputPixelSize() const;
    // `redactedImage` when the output is a PNG, else `redactedPdf`.
    std::optional<QByteArray> redactedOutput() const;
    // "LoadedDocument(<name>, <n>文字, <m>件検出)" (diagnostic only).
    QString toString() const;
};

using LoadedDocumentPtr = std::shared_ptr<LoadedDocument>;

}  // namespace inkshade
