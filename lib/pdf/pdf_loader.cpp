/*
 * Turns PDF bytes into document text and answers two related questions about a PDF. `loadPdf`
 * opens the document and reads each page in order: the text layer first, then OCR for a blank
 * layer, or otherwise the embedded-picture callback. Each page's text is appended to one string,
 * and the OCR ranges are noted in it. `releasingOnFailure` makes sure the document is released
 * whenever reading fails. `hasTextBearingAnnotations` tries cheap byte scans before it asks the
 * parsed document.
 */
#include "pdf/pdf_loader.h"

#include "core/document_load_error.h"
#include "core/surface_matcher.h"
#include "pdf/pdf_streams.h"

#include <exception>

namespace inkshade {

namespace {

// Runs `body` and, when it fails, releases the document before the failure passes on.
template <typename T>
QCoro::Task<T> releasingOnFailure(PdfDocument& document, QCoro::Task<T> body) {
    // The failure is stored and rethrown after the handler because a coroutine cannot await inside
    // a catch block; this lets the release be awaited before the failure passes on.
    std::exception_ptr failure;
    try {
        co_return co_await std::move(body);
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<void> releasing = document.release();
    co_await std::move(releasing);
    std::rethrow_exception(failure);
}

}  // namespace

qsizetype PdfLoader::_indexOfAscii(const QByteArray& bytes, const char* text, qsizetype start) {
    // A negative start is searched from the beginning.
    if (start < 0) start = 0;
    return bytes.indexOf(QByteArrayView(text), start);
}

bool PdfLoader::_containsAscii(const QByteArray& bytes, const char* text) {
    return _indexOfAscii(bytes, text, 0) != -1;
}

bool PdfLoader::_inflatedStreamsContain(const QByteArray& bytes) {
    bool found = false;
    // Returning false stops the walk, so `found` stays true once a stream holding "/AcroForm" is
    // met.
    PdfStreams::forEachRaw(bytes, [&](QByteArrayView raw) {
        found = PdfStreams::inflatedContains(raw, "/AcroForm");
        return !found;
    });
    return found;
}

QCoro::Task<std::optional<PageText>> PdfLoader::_tryRead(std::function<QCoro::Task<std::optional<PageText>>()> read,
                                                         int pageIndex, QList<int>& failedPages) {
    try {
        // Cancellation passes through unchanged so that it never counts as a failed page.
        co_return co_await read();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // A page that OCR cannot read is recorded, whatever the failure; reading goes on.
        failedPages.append(pageIndex + 1);
    }
    co_return std::nullopt;
}

QCoro::Task<PdfLoadResult> PdfLoader::loadPdf(QByteArray bytes, ReadEmbedded readEmbedded, ReadByOcr readByOcr,
                                              Progress progress) {
    PdfDocument document;
    try {
        QCoro::Task<PdfDocument> opening = PdfDocument::open(std::move(bytes));
        document = co_await std::move(opening);
    } catch (const PdfEngineException&) {
        throw DocumentLoadException(DocumentLoadError::unreadable);
    }

    auto readPages = [&]() -> QCoro::Task<PdfLoadResult> {
        PdfLoadResult result;
        const int n = document.pageCount();
        for (int i = 0; i < n; ++i) {
            progress.throwIfCancelled();
            // Reports the share of pages already done: with 4 pages this gives 0, 0.25, 0.5 and
            // 0.75.
            progress.report(double(i) / n);
            PdfPage page = document.page(i);
            std::optional<PdfRawText> loaded;
            try {
                QCoro::Task<PdfRawText> loading = page.text(progress);
                loaded = co_await std::move(loading);
            } catch (const PdfEngineException& e) {
                // Any other engine failure leaves `readPages`, and `releasingOnFailure` then
                // releases the document.
                if (e.reason() != PdfEngineException::Reason::tooMuchWork) throw;
            }
            if (!loaded) {
                // A page whose content needs more work than a page is given (forms that draw
                // forms, without end) is a failed page without text; OCR is not tried, since
                // drawing the page would take the same work. The other pages go on.
                result.scanFailedPages.append(i + 1);
                result.noTextPages.append(i + 1);
                continue;
            }
            PdfRawText layer = std::move(*loaded);
            QString t = layer.text;
            // The offset where this page's text will start in `result.text`, taken before it is
            // appended.
            const qsizetype off = result.text.size();
            if (isBlank(t)) {
                std::function<QCoro::Task<std::optional<PageText>>()> read =
                    [&]() -> QCoro::Task<std::optional<PageText>> {
                    QCoro::Task<PageText> reading = readByOcr(page);
                    co_return co_await std::move(reading);
                };
                QCoro::Task<std::optional<PageText>> trying = _tryRead(std::move(read), i, result.scanFailedPages);
                std::optional<PageText> r = co_await std::move(trying);
                if (r && !isBlank(r->text())) {
                    // The span covers the whole OCR text: off 100 and 40 characters give Span{100,
                    // 140}.
                    result.ocrSpans.append(Span{off, off + r->text().size()});
                    t = r->text();
                    result.ocrPages.insert(i, std::move(*r));
                }
            } else if (readEmbedded) {
                const qsizetype layerLength = t.size();
                PageText textLayer = PageText::fromPdf(std::move(layer));
                std::function<QCoro::Task<std::optional<PageText>>()> read = [&]() {
                    return readEmbedded(page, textLayer);
                };
                QCoro::Task<std::optional<PageText>> trying = _tryRead(std::move(read), i, result.scanFailedPages);
                std::optional<PageText> r = co_await std::move(trying);
                if (r) {
                    // The span starts one character past the layer's end and ends at the extended
                    // text's end: off 100, a 30-character layer and a 50-character result give
                    // Span{131, 150}.
                    result.ocrSpans.append(Span{off + layerLength + 1, off + r->text().size()});
                    t = r->text();
                    result.ocrPages.insert(i, std::move(*r));
                }
            }
            // This is judged on the final text, so a page whose OCR callback failed can be listed
            // here and in `scanFailedPages` alike.
            if (isBlank(t)) result.noTextPages.append(i + 1);
            result.text.append(t);
        }
        co_return result;
    };

    // `readPages` captures `document` and the callbacks by reference; they outlive it because the
    // task is awaited within this frame.
    QCoro::Task<PdfLoadResult> reading = releasingOnFailure(document, readPages());
    PdfLoadResult result = co_await std::move(reading);
    if (isBlank(result.text)) {
        QCoro::Task<void> releasing = document.release();
        co_await std::move(releasing);
        throw DocumentLoadException(DocumentLoadError::noTextLayer);
    }
    // From here on the caller owns the document, and this function no longer releases it.
    result.document = std::move(document);
    co_return result;
}

QCoro::Task<QString> PdfLoader::extractText(const PdfDocument& document) {
    QString text;
    for (int i = 0; i < document.pageCount(); ++i) {
        PdfPage page = document.page(i);
        QCoro::Task<PdfRawText> loading = page.text();
        text.append((co_await std::move(loading)).text);
    }
    co_return text;
}

QCoro::Task<bool> PdfLoader::hasTextBearingAnnotations(QByteArray bytes, const PdfDocument& document) {
    // An object stream can hide the key from a plain byte scan, so streams are inflated only when
    // "/ObjStm" appears.
    if (_containsAscii(bytes, "/AcroForm")) co_return true;
    if (_containsAscii(bytes, "/ObjStm") && _inflatedStreamsContain(bytes)) co_return true;
    // The parsed document: a form however its key is spelled, and on every page the strings of the
    // annotations, the values of the fields and any text their appearances draw.
    if (document.hasForm()) co_return true;
    // Pages without annotations are passed over all at once.
    QCoro::Task<QList<int>> listing = document.annotatedPages();
    const QList<int> annotated = co_await std::move(listing);
    for (int i : annotated) {
        PdfPage page = document.page(i);
        QCoro::Task<QList<PdfPageLink>> linking = page.links();
        const QList<PdfPageLink> links = co_await std::move(linking);
        for (const PdfPageLink& link : links) {
            if (!link.annotation) continue;
            const PdfAnnotationText& a = *link.annotation;
            // Joining the three strings tests in one call whether any of them holds a non-blank
            // character.
            if (!isBlank(a.title + a.contents + a.subject)) co_return true;
        }
        QCoro::Task<PdfAnnotationShows> reading = page.annotationText();
        const PdfAnnotationShows shows = co_await std::move(reading);
        if (shows.drawsText) co_return true;
        for (const QString& value : shows.fieldValues)
            if (!isBlank(value)) co_return true;
    }
    co_return false;
}

}  // namespace inkshade
