/*
 * Locates strings in page texts and turns each occurrence into rectangles in page points.
 * pageTexts builds one PageText per page, one page after another: the OCR text where one is given,
 * otherwise the loaded text layer. locate awaits that and then runs locateIn on the global thread
 * pool. locateIn sorts the surfaces longest first, finds all of them on a page in one matcher
 * pass, and marks the code units of each occurrence as claimed. It then passes the occurrence's
 * range to coverOccurrence, which merges the characters' rectangles into one rectangle per line.
 */
#include "pdf/pdf_text_locator.h"

#include "core/serial_worker.h"
#include "core/surface_matcher.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <vector>

namespace inkshade {

namespace {

// A surrogate pair counts as one code point, and a lone surrogate also counts as one. For example,
// "a𠮷" is 3 code units and 2 code points.
qsizetype codePointCount(const QString& s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

// The covering rectangles and the count of characters without a position, for the code units
// [start, end) of a page.
void coverOccurrence(const PageText& page, qsizetype start, qsizetype end, QList<PageRect>& rects, int& missing) {
    const QString& text = page.text();
    const QList<PageRect>& charRects = page.charRects();
    std::optional<PageRect> run;
    for (qsizetype k = start; k < end; ++k) {
        // Whitespace needs no cover and is not counted as missing. It also does not close the
        // current run, so the words on either side of a space can share one rectangle.
        if (isWhitespace(text[k].unicode())) continue;
        // A character past the end of the rectangle list, or one with an unusable rectangle, is
        // only counted. The caller decides what a non-zero missing count means.
        if (k >= charRects.size() || !charRects[k].usable()) {
            ++missing;
            continue;
        }
        const PageRect& r = charRects[k];
        if (!run) {
            run = r;
            continue;
        }
        const double runCentre = (run->top + run->bottom) / 2;
        const double centre = (r.top + r.bottom) / 2;
        // Coordinates grow upwards, so top − bottom is the run's height. A character joins the run
        // when its vertical centre lies within 0.6 of that height from the run's centre. Example:
        // a run spanning 100..90 (centre 95, height 10) takes a character centred at 99 (distance
        // 4 < 6), but a character centred at 101 (distance 6) starts a new run.
        if (std::abs(runCentre - centre) < 0.6 * (run->top - run->bottom)) {
            run = PageRect{std::min(run->left, r.left), std::max(run->top, r.top), std::max(run->right, r.right),
                           std::min(run->bottom, r.bottom)};
        } else {
            rects.append(*run);
            run = r;
        }
    }
    if (run) rects.append(*run);
    // Every rectangle in the list grows by 1 point on each side. With top above bottom, that means
    // top + 1 and bottom − 1.
    for (PageRect& r : rects) r = PageRect{r.left - 1, r.top + 1, r.right + 1, r.bottom - 1};
}

}  // namespace

QCoro::Task<std::optional<PageText>> PdfTextLocator::_pageText(PdfPage page) {
    QCoro::Task<PdfRawText> loading = page.text();
    PdfRawText raw = co_await std::move(loading);
    co_return PageText::fromPdf(std::move(raw));
}

QCoro::Task<QList<PageText>> PdfTextLocator::pageTexts(const PdfDocument& document, QMap<int, PageText> ocrPages) {
    QList<PageText> pages;
    const int pageCount = document.pageCount();
    pages.reserve(pageCount);
    for (int i = 0; i < pageCount; ++i) {
        if (auto it = ocrPages.constFind(i); it != ocrPages.constEnd()) {
            pages.append(*it);
        } else {
            QCoro::Task<std::optional<PageText>> loading = _pageText(document.page(i));
            std::optional<PageText> page = co_await std::move(loading);
            // A page whose text layer yields nothing becomes an empty PageText, so pages[i] stays
            // page i for every i.
            pages.append(page ? std::move(*page) : PageText());
        }
    }
    co_return pages;
}

QCoro::Task<QList<PdfTextHit>> PdfTextLocator::locate(const PdfDocument& document, QMap<int, PageText> ocrPages,
                                                      QStringList surfaces) {
    QCoro::Task<QList<PageText>> reading = pageTexts(document, std::move(ocrPages));
    const QList<PageText> pages = co_await std::move(reading);
    // Thousands of surfaces over hundreds of pages take a while: searched on the pool.
    QCoro::Task<QList<PdfTextHit>> searching =
        runOnPool(QThreadPool::globalInstance(), [pages, surfaces = std::move(surfaces)] { return locateIn(pages, surfaces); });
    co_return co_await std::move(searching);
}

QList<PdfTextHit> PdfTextLocator::locateIn(const QList<PageText>& pages, QStringList surfaces) {
    // Longest first (in code points), ties in the caller's order.
    std::stable_sort(surfaces.begin(), surfaces.end(),
                     [](const QString& a, const QString& b) { return codePointCount(a) > codePointCount(b); });

    QList<PdfTextHit> hits;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const PageText& page = pages[i];
        const QString& text = page.text();
        const QList<QList<Span>> found = SurfaceMatcher::rangesOfEach(surfaces, text);
        // One flag per code unit of the page. An occurrence is fresh only when none of its units
        // was claimed by a hit recorded earlier on this page. So a shorter surface found inside a
        // longer surface's match is still reported, but as not fresh.
        std::vector<bool> claimed(size_t(text.size()), false);
        for (qsizetype s = 0; s < surfaces.size(); ++s) {
            for (const Span& m : found[s]) {
                const auto from = claimed.begin() + m.start;
                const auto to = claimed.begin() + m.end;
                PdfTextHit hit;
                hit.pageIndex = int(i);
                hit.surface = surfaces[s];
                hit.fresh = std::none_of(from, to, [](bool c) { return c; });
                // Units are claimed whether or not the hit is fresh, so later occurrences that
                // overlap this one are not fresh either.
                std::fill(from, to, true);
                coverOccurrence(page, m.start, m.end, hit.rects, hit.missing);
                hit.start = m.start;
                hit.end = m.end;
                hits.append(std::move(hit));
            }
        }
    }
    return hits;
}

}  // namespace inkshade
