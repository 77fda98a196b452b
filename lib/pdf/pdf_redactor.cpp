#include "pdf/pdf_redactor.h"

#include "core/masking.h"
#include "core/serial_worker.h"
#include "core/surface_matcher.h"
#include "pdf/pdf_loader.h"
#include "pdf/pdf_writer.h"

#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPaintDevice>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <deque>
#include <cmath>
#include <vector>

// Every awaited task below is made into a named local first (GCC 12 coroutines: see
// serial_worker.h).

namespace inkshade {

namespace {

// The groups' surfaces as the redaction sees them, taken once before anything is awaited (the
// caller may change decisions while the redaction runs). Which surfaces mask and which protect is
// decided by `SurfaceRoles`, as for masked text; the token of a surface that several masked groups
// list is the redaction's own rule: the last of them gives it.
struct Surfaces {
    QHash<QString, QString> tokens;  // mask surface -> token of the last masked group that lists it
    QStringList mask;                // mask surfaces in the order they were first entered
    QStringList protecting;          // surfaces of undecided and kept groups, in group order
};

Surfaces surfacesOf(const QList<EntityGroupPtr>& groups) {
    SurfaceRoles roles = SurfaceRoles::of(groups);
    Surfaces out;
    for (const Masker::Replacement& m : std::as_const(roles.masked)) {
        if (!out.tokens.contains(m.needle)) out.mask.append(m.needle);
        out.tokens.insert(m.needle, m.repl);
    }
    out.protecting = std::move(roles.protecting);
    return out;
}

// Whether a protecting occurrence keeps a masked one uncovered: same page, overlapping, and longer
// or as long and starting strictly earlier.
bool protects(const PdfTextHit& p, const PdfTextHit& m) {
    if (p.pageIndex != m.pageIndex) return false;
    if (!(p.start < m.end && m.start < p.end)) return false;
    const qsizetype pl = p.end - p.start;
    const qsizetype ml = m.end - m.start;
    return pl > ml || (pl == ml && p.start < m.start);
}

// Whether some character of the extracted text could carry any information.
bool holdsText(const QString& text, const QStringList& maskSurfaces) {
    for (const QString& surface : maskSurfaces)
        if (!surface.isEmpty() && text.contains(surface)) return true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (!isWhitespace(c)) return true;
    }
    return false;
}

// The canvas pixels of a page rectangle in points, rounded outwards so that every pixel the box
// touches is filled (a partly covered pixel at the edge would otherwise keep a sliver of the glyph
// beneath it), and kept within the canvas.
QRect pixelBox(const PageRect& r, double pageHeight, double sx, double sy, QSize canvas) {
    auto within = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
    const int x0 = within(std::floor(r.left * sx), canvas.width());
    const int y0 = within(std::floor((pageHeight - r.top) * sy), canvas.height());
    const int x1 = within(std::ceil(r.right * sx), canvas.width());
    const int y1 = within(std::ceil((pageHeight - r.bottom) * sy), canvas.height());
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

QRectF canvasRect(const PageRect& r, double pageHeight, double sx, double sy) {
    return QRectF(QPointF(r.left * sx, (pageHeight - r.top) * sy), QPointF(r.right * sx, (pageHeight - r.bottom) * sy));
}

// Protecting hits of one page ordered by start, to judge the masked hits of that page against.
class PageProtection {
public:
    explicit PageProtection(QList<PdfTextHit> hits) : hits_(std::move(hits)) {
        std::stable_sort(hits_.begin(), hits_.end(), [](const PdfTextHit& a, const PdfTextHit& b) { return a.start < b.start; });
    }
    // Whether some protecting hit keeps `m` uncovered (see `protects`).
    bool keeps(const PdfTextHit& m) const {
        for (const PdfTextHit& p : hits_) {
            if (p.start >= m.end) break;  // this one and every later one start after m
            if (protects(p, m)) return true;
        }
        return false;
    }

private:
    QList<PdfTextHit> hits_;
};

// The masked hits to cover on every page (index = page), after the checks that must pass before
// anything is drawn: every masked occurrence has a position, the locator found as many as the page
// texts hold, and none runs across a page boundary. Plain work, run on the pool.
QList<QList<PdfTextHit>> coverageOf(const QList<PageText>& pages, const Surfaces& surfaces) {
    // Locate the mask surfaces, then the protecting ones, each string once.
    SurfaceSet wanted;
    for (const QString& s : surfaces.mask) wanted.add(s);
    for (const QString& s : surfaces.protecting) wanted.add(s);
    const QList<PdfTextHit> hits = PdfTextLocator::locateIn(pages, wanted.items());
    QList<PdfTextHit> maskHits;
    QList<QList<PdfTextHit>> protectingByPage(pages.size());
    for (const PdfTextHit& hit : hits) {
        if (surfaces.tokens.contains(hit.surface)) {
            maskHits.append(hit);
        } else if (hit.pageIndex >= 0 && hit.pageIndex < pages.size()) {
            protectingByPage[hit.pageIndex].append(hit);
        }
    }

    // Every occurrence to cover has a position.
    for (const PdfTextHit& hit : maskHits)
        if (hit.missing >= 1 || hit.rects.isEmpty()) throw PdfRedactException(PdfRedactError::coverageIncomplete);

    // The locator found every occurrence the pages hold, and none runs across a page boundary:
    // per mask surface, a = its hits, b = its matches page by page, c = its matches in the pages'
    // texts joined. Every surface is searched in one pass over each text.
    const qsizetype n = surfaces.mask.size();
    QHash<QString, qsizetype> located;
    for (const PdfTextHit& hit : maskHits) ++located[hit.surface];
    std::vector<qsizetype> onPages(size_t(n), 0);
    QString joined;
    for (const PageText& page : pages) {
        const QList<QList<Span>> found = SurfaceMatcher::rangesOfEach(surfaces.mask, page.text());
        for (qsizetype i = 0; i < n; ++i) onPages[size_t(i)] += found[i].size();
        joined += page.text();
    }
    const QList<QList<Span>> acrossPages = SurfaceMatcher::rangesOfEach(surfaces.mask, joined);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype a = located.value(surfaces.mask[i]);
        if (a < onPages[size_t(i)]) throw PdfRedactException(PdfRedactError::coverageIncomplete);
        if (a < acrossPages[i].size()) throw PdfRedactException(PdfRedactError::pageStraddling);
    }

    // Protection, pair by pair within each page; what remains is grouped by page in its order.
    std::vector<PageProtection> protection;
    protection.reserve(size_t(pages.size()));
    for (QList<PdfTextHit>& onPage : protectingByPage) protection.emplace_back(std::move(onPage));
    QList<QList<PdfTextHit>> toCover(pages.size());
    for (const PdfTextHit& m : maskHits) {
        if (m.pageIndex < 0 || m.pageIndex >= pages.size()) continue;
        if (!protection[size_t(m.pageIndex)].keeps(m)) toCover[m.pageIndex].append(m);
    }
    return toCover;
}

// Pages whose pictures may be held at once: one being drawn, the others being compressed.
constexpr size_t kPagesInFlight = 4;

}  // namespace

// --- PdfRedactor -----------------------------------------------------------------------------

QCoro::Task<PdfRedactResult> PdfRedactor::redact(const PdfDocument& document, QList<EntityGroupPtr> groups,
                                                 PdfRedactOptions options) {
    const Surfaces surfaces = surfacesOf(groups);
    const bool drawTokens = options.drawTokens;
    const bool keepPageImages = options.keepPageImages;
    const QMap<int, PageText> ocrPages = std::move(options.ocrPages);
    const std::optional<QSize> firstPageSize = options.firstPageSize;
    const double scale = options.scale;
    Progress& progress = options.progress;
    const int pageCount = document.pageCount();

    // Rotation, before anything else. The page sizes are kept for the output.
    std::vector<PdfPageInfo> infos;
    infos.reserve(size_t(pageCount));
    for (int i = 0; i < pageCount; ++i) {
        QCoro::Task<PdfPageInfo> reading = document.page(i).info();
        infos.push_back(co_await std::move(reading));
        if (infos.back().rotation != 0) throw PdfRedactException(PdfRedactError::unsupportedRotation);
    }

    // The page texts as the system knows them; what to cover is worked out from them on the pool
    // (thousands of surfaces over many pages would hold up the caller's thread for seconds).
    QCoro::Task<QList<PageText>> reading = PdfTextLocator::pageTexts(document, ocrPages);
    QList<PageText> pageTexts = co_await std::move(reading);
    QCoro::Task<QList<QList<PdfTextHit>>> planning = runOnPool(
        QThreadPool::globalInstance(), [pageTexts = std::move(pageTexts), surfaces] { return coverageOf(pageTexts, surfaces); });
    const QList<QList<PdfTextHit>> toCover = co_await std::move(planning);

    // The pages, one after the other. Pictures are compressed on pool threads while the engine
    // renders the next pages, and are added to the new document in page order; at most
    // kPagesInFlight pictures are held at a time.
    PdfRedactResult result;
    result.ocrPageCount = int(ocrPages.size());
    int boxCount = 0;
    std::function<void()> countBox = [&boxCount] { ++boxCount; };
    PdfWriter writer;
    std::deque<std::pair<QCoro::Task<PdfDeflatedPixels>, QSizeF>> pending;  // compressing, in page order
    qint64 pendingPixels = 0;  // of the pictures in `pending`, kept within the picture budget
    for (int m = 0; m < pageCount || !pending.empty(); ++m) {
        if (m < pageCount) {
            progress.throwIfCancelled();
            progress.report(double(m) / pageCount);
            const PdfPageInfo& info = infos[size_t(m)];
            if (!(std::isfinite(info.width) && std::isfinite(info.height) && info.width > 0 && info.height > 0))
                throw PdfRedactException(PdfRedactError::renderFailed);
            std::optional<QSize> size = m == 0 ? firstPageSize : std::nullopt;
            QCoro::Task<QImage> rasterizing =
                _rasterize(drawTokens, toCover[m], countBox, document.page(m), size, surfaces.tokens, scale);
            QImage picture = co_await std::move(rasterizing);
            if (keepPageImages) {
                QCoro::Task<QByteArray> encoding = runOnPool(QThreadPool::globalInstance(), [picture] { return _encodePng(picture); });
                QByteArray png = co_await std::move(encoding);
                if (png.isEmpty()) throw PdfRedactException(PdfRedactError::renderFailed);
                result.pageImages.append(std::move(png));
            }
            pendingPixels += qint64(picture.width()) * picture.height();
            pending.emplace_back(runOnPool(QThreadPool::globalInstance(), [picture = std::move(picture)] { return PdfPicture::deflate(picture); }),
                                 QSizeF(info.width, info.height));
        }
        // The oldest picture joins the document once enough pages are under way, or at the end.
        while (!pending.empty() &&
               (m + 1 >= pageCount || pending.size() >= kPagesInFlight || pendingPixels > PdfPicture::kMaxPixels)) {
            QCoro::Task<PdfDeflatedPixels> compressing = std::move(pending.front().first);
            const QSizeF pageSize = pending.front().second;
            pending.pop_front();
            PdfDeflatedPixels pixels = co_await std::move(compressing);
            pendingPixels -= qint64(pixels.size.width()) * pixels.size.height();
            QCoro::Task<PdfPicture> taking = PdfPicture::fromDeflated(std::move(pixels));
            PdfPicture placed = co_await std::move(taking);
            QCoro::Task<void> adding = writer.addPicturePage(placed, pageSize);
            co_await std::move(adding);
        }
    }

    QCoro::Task<QByteArray> saving = writer.save();
    QByteArray pdf = co_await std::move(saving);

    // The output must give no text at all.
    QCoro::Task<void> verifying = _verify(pdf, surfaces.mask);
    co_await std::move(verifying);

    result.pdf = std::move(pdf);
    result.boxCount = boxCount;
    co_return result;
}

QCoro::Task<void> PdfRedactor::_verify(QByteArray pdf, QStringList maskSurfaces) {
    std::optional<PdfDocument> reopened;
    try {
        QCoro::Task<PdfDocument> opening = PdfDocument::open(std::move(pdf));
        reopened.emplace(co_await std::move(opening));
    } catch (const Cancelled&) {
        throw;
    } catch (const Exception&) {
    }
    if (!reopened) throw PdfRedactException(PdfRedactError::verificationFailed);
    std::optional<QString> text;
    try {
        QCoro::Task<QString> extracting = PdfLoader::extractText(*reopened);
        text = co_await std::move(extracting);
    } catch (const Cancelled&) {
        throw;
    } catch (const Exception&) {
        // Text that cannot be read is text that cannot be verified.
    }
    QCoro::Task<void> releasing = reopened->release();
    co_await std::move(releasing);
    if (!text || holdsText(*text, maskSurfaces)) throw PdfRedactException(PdfRedactError::verificationFailed);
}

QCoro::Task<QImage> PdfRedactor::_rasterize(bool drawTokens, QList<PdfTextHit> hits, std::function<void()> boxCounter,
                                            PdfPage page, std::optional<QSize> pixelSize,
                                            QHash<QString, QString> tokens, double scale) {
    QCoro::Task<PdfPageInfo> reading = page.info();
    const PdfPageInfo info = co_await std::move(reading);
    const double pageWidth = info.width;
    const double pageHeight = info.height;

    // The pixel size, and the page rendered into it.
    QSize size;
    QSizeF drawSize;
    if (pixelSize) {
        size = *pixelSize;
        drawSize = QSizeF(size);
    } else {
        drawSize = QSizeF(pageWidth * scale, pageHeight * scale);
        const double w = std::trunc(drawSize.width());
        const double h = std::trunc(drawSize.height());
        // Beyond int the engine cannot render anyway; the size is then left empty, and fails below.
        if (w >= 0 && h >= 0 && w <= INT_MAX && h <= INT_MAX) size = QSize(int(w), int(h));
    }
    // A page whose picture would exceed the picture budget (a poster metres wide) is refused
    // before anything is drawn.
    if (qint64(size.width()) * size.height() > PdfPicture::kMaxPixels) throw PdfRedactException(PdfRedactError::renderFailed);
    QImage canvas;
    try {
        // Hard glyph edges: smoothed text triples the size of the page's picture for nothing a
        // reader of the redacted copy needs.
        QCoro::Task<QImage> rendering = page.render(size, drawSize, PdfGlyphEdges::hard);
        canvas = co_await std::move(rendering);
    } catch (const PdfEngineException& e) {
        if (e.reason() != PdfEngineException::Reason::renderFailed) throw;
    }
    if (canvas.isNull()) throw PdfRedactException(PdfRedactError::renderFailed);

    // Pixels per point, from the picture's actual size.
    const double sx = canvas.width() / pageWidth;
    const double sy = canvas.height() / pageHeight;

    // Boxes and tokens, hit by hit, on the rendered page itself.
    QPainter painter(&canvas);
    if (!painter.isActive()) throw PdfRedactException(PdfRedactError::renderFailed);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const PdfTextHit& hit : hits) {
        for (const PageRect& r : hit.rects) {
            painter.fillRect(pixelBox(r, pageHeight, sx, sy, canvas.size()), Qt::black);
            boxCounter();
        }
        if (!drawTokens || !hit.fresh || hit.rects.isEmpty()) continue;
        const QString token = tokens.value(hit.surface);
        if (token.isEmpty()) continue;
        const PageRect* widest = &hit.rects.first();
        for (const PageRect& r : hit.rects)
            if (r.right - r.left > widest->right - widest->left) widest = &r;
        _drawToken(painter, token, canvasRect(*widest, pageHeight, sx, sy), sy);
    }
    painter.end();
    co_return canvas;
}

void PdfRedactor::_drawToken(QPainter& canvas, const QString& token, const QRectF& r, double s) {
    const double fontSize = std::clamp(0.65 * r.height(), 0.0, 12 * s);
    if (fontSize < 4 * s || !(fontSize > 0)) return;

    QFont font = QGuiApplication::font();
    // Pixels on this canvas: its point size is converted at the device's resolution.
    const int dpi = canvas.device() ? canvas.device()->logicalDpiY() : 72;
    font.setPointSizeF(fontSize * 72.0 / (dpi > 0 ? dpi : 72));

    QTextLayout layout(token, font, canvas.device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    line.setNumColumns(int(token.size()));  // the whole token on one line, no width limit
    layout.endLayout();
    const double width = line.naturalTextWidth();
    const double height = line.height();
    if (width > r.width() - 2 * s) return;

    canvas.save();
    canvas.setRenderHint(QPainter::TextAntialiasing, true);
    canvas.setPen(Qt::white);
    layout.draw(&canvas, QPointF(r.center().x() - width / 2, r.center().y() - height / 2));
    canvas.restore();
}

QByteArray PdfRedactor::_encodePng(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture)) return {};
    return bytes;
}

}  // namespace inkshade
