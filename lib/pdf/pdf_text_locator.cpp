#include "pdf/pdf_text_locator.h"

#include "core/regex.h"
#include "core/surface_matcher.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace inkshade {

namespace {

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
        if (isWhitespace(text[k].unicode())) continue;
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
        if (std::abs(runCentre - centre) < 0.6 * (run->top - run->bottom)) {
            run = PageRect{std::min(run->left, r.left), std::max(run->top, r.top), std::max(run->right, r.right),
                           std::min(run->bottom, r.bottom)};
        } else {
            rects.append(*run);
            run = r;
        }
    }
    if (run) rects.append(*run);
    for (PageRect& r : rects) r = PageRect{r.left - 1, r.top + 1, r.right + 1, r.bottom - 1};
}

}  // namespace

QCoro::Task<std::optional<PageText>> PdfTextLocator::_pageText(PdfPage page) {
    QCoro::Task<PdfRawText> loading = page.text();
    PdfRawText raw = co_await std::move(loading);
    co_return PageText::fromPdf(std::move(raw));
}

QCoro::Task<QList<PdfTextHit>> PdfTextLocator::locate(const PdfDocument& document, QMap<int, PageText> ocrPages,
                                                      QStringList surfaces) {
    // Longest first (in code points), ties in the caller's order.
    std::stable_sort(surfaces.begin(), surfaces.end(),
                     [](const QString& a, const QString& b) { return codePointCount(a) > codePointCount(b); });
    // Each pattern is compiled once for all pages.
    std::vector<std::optional<Regex>> patterns;
    patterns.reserve(size_t(surfaces.size()));
    for (const QString& s : surfaces) patterns.push_back(SurfaceMatcher::regexFor(s));

    QList<PdfTextHit> hits;
    const int pageCount = document.pageCount();
    for (int i = 0; i < pageCount; ++i) {
        std::optional<PageText> page;
        if (auto it = ocrPages.constFind(i); it != ocrPages.constEnd()) {
            page = *it;
        } else {
            QCoro::Task<std::optional<PageText>> loading = _pageText(document.page(i));
            page = co_await std::move(loading);
        }
        if (!page) continue;
        const QString& text = page->text();
        std::vector<bool> claimed(size_t(text.size()), false);
        for (qsizetype s = 0; s < surfaces.size(); ++s) {
            if (!patterns[size_t(s)]) continue;
            for (const Span& m : patterns[size_t(s)]->findAll(text)) {
                const auto from = claimed.begin() + m.start;
                const auto to = claimed.begin() + m.end;
                PdfTextHit hit;
                hit.pageIndex = i;
                hit.surface = surfaces[s];
                hit.fresh = std::none_of(from, to, [](bool c) { return c; });
                std::fill(from, to, true);
                coverOccurrence(*page, m.start, m.end, hit.rects, hit.missing);
                hit.start = m.start;
                hit.end = m.end;
                hits.append(std::move(hit));
            }
        }
    }
    co_return hits;
}

}  // namespace inkshade
