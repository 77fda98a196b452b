/*
 * Shows a PDF as one vertical column of pages in a scroll area and renders only what is on screen.
 * Page sizes are read from the engine in batches, and each page is laid out with a guessed size
 * until its own is known. Layout gives every page a top in increasing order, which the binary
 * searches rely on. Visible parts are rendered as tiles at the device scale, a few at a time, into
 * a cache trimmed by least recent use. Text for selection loads per page on demand. The counters
 * generation_ (renders) and documentGeneration_ (page info and text) make late coroutine results
 * from an abandoned state be dropped.
 */
#include "ui/pdf_view.h"

#include "core/serial_worker.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace inkshade {

namespace {

// Pages are rendered in tiles: a page side of at most this many device pixels is one tile,
// a longer side is cut into tiles of `kTileSide`.
constexpr int kWholeSide = 2048;
constexpr int kTileSide = 1024;
// Renders waiting on the engine's worker at one time: few, so that scrolling past pages does
// not queue work for pages no longer seen, and other users of the worker are not held up.
constexpr int kMaxInFlight = 2;
// Page info requests per round trip to the worker while the page sizes are read.
constexpr int kInfoBatch = 64;
// Page size assumed until a page's size is known (A4 in points).
const QSizeF kDefaultPoints(595, 842);
constexpr QRgb kSelection = 0x663D8BFF;
constexpr QRgb kFailedSheet = 0xFF3A3A3A;

// For positive operands only. Example: ceilDiv(2526, 1024) = 3.
int ceilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

QRectF PdfDrawnPage::map(const PageRect& r) const {
    // The negated comparisons also reject NaN sizes. An unknown page size maps to an empty
    // rectangle.
    if (!(points.width() > 0) || !(points.height() > 0)) return {};
    const double sx = rect.width() / points.width();
    const double sy = rect.height() / points.height();
    // Page rectangles are in points with y growing upward from the page bottom, so y is flipped.
    // Example: a 600×800 pt page drawn at (10, 20) with 300×400 gives sx = sy = 0.5. The rect left
    // 100, top 700, right 200, bottom 650 maps to (60, 70)–(110, 95).
    return QRectF(QPointF(rect.left() + r.left * sx, rect.top() + (points.height() - r.top) * sy),
                  QPointF(rect.left() + r.right * sx, rect.top() + (points.height() - r.bottom) * sy));
}

PdfView::PdfView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // Opaque painting: paintEvent fills every exposed rectangle with the background itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

PdfView::~PdfView() {
    // Raising both counters makes every pending render, info and text coroutine drop its result.
    // Its body uses only the document it is given, so releasing the owned document can finish
    // after the view is gone.
    ++generation_;
    ++documentGeneration_;
    if (owned_) releaseLater(std::move(owned_));
}

QCoro::Task<void> PdfView::releaseLater(std::unique_ptr<PdfDocument> document) {
    QCoro::Task<void> task = document->release();
    co_await std::move(task);
}

// --- document ----------------------------------------------------------------------------------

void PdfView::reset() {
    // Both counters rise, so work started for the previous document is dropped when it comes back.
    // The in-flight count and the request set restart from zero with it.
    ++generation_;
    ++documentGeneration_;
    pages_.clear();
    infosDone_ = false;
    cache_.clear();
    requested_.clear();
    cacheBytes_ = 0;
    inFlight_ = 0;
    renderedPages_.clear();
    texts_.clear();
    anchor_.reset();
    focus_.reset();
    lastRange_.reset();
    dragging_ = false;
    // A new document starts fitted to the width.
    fitting_ = true;
}

void PdfView::setDocument(const PdfDocument* document) {
    // Read before reset() clears the anchor and focus, so listeners learn that a selection went
    // away.
    const bool hadSelection = hasSelection();
    reset();
    // An owned document is released only when a different one replaces it. openBytes sets owned_
    // right after this call, so the old one is released here first.
    if (owned_ && owned_.get() != document) releaseLater(std::move(owned_));
    // Only an open document is shown; anything else leaves the view empty.
    document_ = document && document->isOpen() ? document : nullptr;
    startDocument();
    if (hadSelection) emit selectionChanged();
}

QCoro::Task<void> PdfView::openBytes(QByteArray bytes) {
    QPointer<PdfView> self(this);
    QCoro::Task<PdfDocument> task = PdfDocument::open(std::move(bytes));
    PdfDocument opened = co_await std::move(task);
    auto document = std::make_unique<PdfDocument>(std::move(opened));
    // The view may have been destroyed while the bytes were opened. The new document is then
    // released rather than kept.
    if (!self) {
        releaseLater(std::move(document));
        co_return;
    }
    setDocument(document.get());
    owned_ = std::move(document);
}

void PdfView::startDocument() {
    if (document_) {
        // Every page starts with the default size, unknown and not failed, so a full layout exists
        // before any size is read.
        pages_.assign(size_t(document_->pageCount()), Page{kDefaultPoints, false, false, 0});
        fetchInfos(QPointer<PdfView>(this), documentGeneration_);
    }
    relayout();
    viewport()->update();
    emit changed();
}

QCoro::Task<void> PdfView::fetchInfos(QPointer<PdfView> self, quint64 generation) {
    const int count = self->pageCount();
    for (int first = 0; first < count; first += kInfoBatch) {
        // The document is read anew for every batch: it may have been released in between.
        if (!self || self->documentGeneration_ != generation || !self->open()) co_return;
        const int end = std::min(count, first + kInfoBatch);
        std::vector<QCoro::Task<PdfPageInfo>> tasks;
        tasks.reserve(size_t(end - first));
        // The batch's tasks are created first and then awaited in order. A page whose info fails
        // records no info but does not stop the batch.
        for (int i = first; i < end; ++i) tasks.push_back(self->document_->page(i).info());
        std::vector<std::optional<PdfPageInfo>> infos;
        for (auto& task : tasks) {
            try {
                PdfPageInfo info = co_await std::move(task);
                infos.push_back(info);
            } catch (const PdfEngineException&) {
                infos.push_back(std::nullopt);
            }
        }
        if (!self || self->documentGeneration_ != generation) co_return;
        PdfView* view = self.data();
        // Keep what is at the top left of the view in place while sizes change under it.
        const std::optional<Anchor> keep = view->anchorAt(view->position());
        QSizeF last = first > 0 ? view->pages_[size_t(first - 1)].points : kDefaultPoints;
        for (int i = first; i < end; ++i) {
            Page& page = view->pages_[size_t(i)];
            const auto& info = infos[size_t(i - first)];
            if (info && info->width > 0 && info->height > 0) {
                page.points = QSizeF(info->width, info->height);
                last = page.points;
            } else {
                // A page without a usable size takes the last known size and is marked failed; it
                // is drawn as a failed sheet.
                page.points = last;
                page.failed = true;
            }
            page.known = true;
        }
        // Pages not read yet take the last known size. Example: after the first 64 pages, pages 64
        // onward assume page 63's size, which keeps the guessed layout close.
        for (int i = end; i < count; ++i) view->pages_[size_t(i)].points = last;
        // Only the batch that reaches the last page makes the view ready.
        view->infosDone_ = end == count;
        view->relayout(keep);
        view->viewport()->update();
        emit view->changed();
    }
}

bool PdfView::isReady() const { return open() && infosDone_ && !pages_.empty(); }

bool PdfView::pageFailed(int pageNumber) const {
    return pageNumber >= 1 && pageNumber <= pageCount() && pages_[size_t(pageNumber - 1)].failed;
}

// --- layout ------------------------------------------------------------------------------------

double PdfView::minScale() const {
    double widest = 0;
    for (const Page& page : pages_) widest = std::max(widest, page.points.width());
    if (!(widest > 0)) return 1.0;
    // The fit zoom puts the widest page in the viewport less the gaps, with at least 40 pixels of
    // room. Example: 952 pixels of room over a 595 pt page gives 1.6, clamped to [0.01,
    // kMaxScale].
    const double room = std::max(40.0, double(viewport()->width()) - 2 * kPageGap);
    return std::clamp(room / widest, 0.01, kMaxScale);
}

double PdfView::layoutWidth() const {
    double widest = 0;
    for (const Page& page : pages_) widest = std::max(widest, page.points.width() * zoom_);
    // Never narrower than the viewport, so narrower pages sit centred.
    return std::max(double(viewport()->width()), std::ceil(widest) + 2 * kPageGap);
}

double PdfView::layoutHeight() const {
    if (pages_.empty()) return 0;
    const Page& last = pages_.back();
    return last.top + std::round(last.points.height() * zoom_) + kPageGap;
}

double PdfView::pageLeft(int index) const {
    return std::round((layoutWidth() - pages_[size_t(index)].points.width() * zoom_) / 2);
}

QRectF PdfView::pageLayoutRect(int pageNumber) const {
    if (pageNumber < 1 || pageNumber > pageCount()) return {};
    const Page& page = pages_[size_t(pageNumber - 1)];
    return QRectF(pageLeft(pageNumber - 1), page.top, page.points.width() * zoom_, page.points.height() * zoom_);
}

std::optional<PdfView::Anchor> PdfView::anchorAt(QPointF layoutPoint, bool evenAtTheOrigin) const {
    // At the top left of the document there is nothing to keep: the view stays there.
    if (pages_.empty() || (!evenAtTheOrigin && layoutPoint.y() <= 0 && layoutPoint.x() <= 0)) return std::nullopt;
    // pages_ is sorted by top. upper_bound finds the first page starting below the point, and the
    // one before it holds the point or the gap under it.
    auto it = std::upper_bound(pages_.begin(), pages_.end(), layoutPoint.y(), [](double v, const Page& p) { return v < p.top; });
    const int page = std::max(0, int(it - pages_.begin()) - 1);
    const QRectF r = pageLayoutRect(page + 1);
    // The anchor keeps the point in unzoomed page units together with its offset from the view's
    // top-left corner.
    return Anchor{page, QPointF((layoutPoint.x() - r.left()) / zoom_, (layoutPoint.y() - r.top()) / zoom_),
                  layoutPoint - position()};
}

void PdfView::relayout(std::optional<Anchor> keep) {
    // While fitting, every relayout recomputes the zoom, so a resized viewport refits the pages.
    if (fitting_) zoom_ = minScale();
    double top = kPageGap;
    for (Page& page : pages_) {
        // Each top is rounded on its own while the running sum stays unrounded, so rounding errors
        // do not add up over many pages.
        page.top = std::round(top);
        top += page.points.height() * zoom_ + kPageGap;
    }
    updateScrollBars();
    // A kept page index beyond the current page count is ignored.
    if (keep && keep->page < pageCount()) {
        const QRectF r = pageLayoutRect(keep->page + 1);
        goTo(QPointF(r.left() + keep->points.x() * zoom_, r.top() + keep->points.y() * zoom_) - keep->atViewport);
    }
    scheduleRenders();
}

void PdfView::updateScrollBars() {
    const QSize view = viewport()->size();
    // The scroll ranges are the layout size less the viewport, never negative.
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(layoutWidth())) - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(layoutHeight())) - view.height()));
    verticalScrollBar()->setPageStep(view.height());
}

QPointF PdfView::position() const { return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()); }

void PdfView::goTo(QPointF position) {
    horizontalScrollBar()->setValue(int(std::lround(position.x())));
    // Values are rounded to whole pixels; the scroll bars keep them inside their ranges.
    verticalScrollBar()->setValue(int(std::lround(position.y())));
}

QPointF PdfView::visibleCenter() const {
    return position() + QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0);
}

QPointF PdfView::toLayout(QPointF viewportPoint) const { return viewportPoint + position(); }

void PdfView::setZoom(double zoom, QPointF about) {
    if (pages_.empty()) return;
    const double min = minScale();
    zoom = std::clamp(zoom, min, kMaxScale);
    // fitting_ is set even when the zoom does not change. A zoom clamped to the minimum keeps
    // refitting on later resizes.
    fitting_ = std::abs(zoom - min) < 1e-9;
    if (std::abs(zoom - zoom_) < 1e-12) return;
    // The point asked for is measured against the old layout, then the zoom changes.
    const std::optional<Anchor> keep = anchorAt(about, true);
    const bool wasFitting = fitting_;
    // Switched off during relayout so the requested zoom is not replaced by minScale(), then
    // restored.
    fitting_ = false;
    zoom_ = zoom;
    relayout(keep);
    fitting_ = wasFitting;
    viewport()->update();
    emit changed();
}

void PdfView::goToPage(int pageNumber) {
    if (pages_.empty()) return;
    pageNumber = std::clamp(pageNumber, 1, pageCount());
    const QRectF r = pageLayoutRect(pageNumber);
    // The horizontal position stays; the page's top edge comes into view with the gap above it.
    goTo(QPointF(position().x(), r.top() - kPageGap));
}

QRectF PdfView::pageRectToLayout(int pageNumber, const PageRect& rect) const {
    if (pageNumber < 1 || pageNumber > pageCount()) return {};
    PdfDrawnPage drawn{pageNumber, pageLayoutRect(pageNumber), pages_[size_t(pageNumber - 1)].points};
    return drawn.map(rect);
}

// The inverse of PdfDrawnPage::map: layout pixels back to page points, with y flipped upward.
PageRect PdfView::layoutToPageRect(int pageNumber, const QRectF& rect) const {
    if (pageNumber < 1 || pageNumber > pageCount()) return {};
    const QRectF page = pageLayoutRect(pageNumber);
    const QSizeF points = pages_[size_t(pageNumber - 1)].points;
    const double sx = points.width() / page.width();
    const double sy = points.height() / page.height();
    return PageRect{(rect.left() - page.left()) * sx, points.height() - (rect.top() - page.top()) * sy,
                    (rect.right() - page.left()) * sx, points.height() - (rect.bottom() - page.top()) * sy};
}

QPointF PdfView::positionToShow(const QRectF& layoutRect) const {
    const QRectF visible(position(), QSizeF(viewport()->size()));
    QPointF target = position();
    // Each axis moves only when the rectangle is not fully visible on it. Vertically, its top goes
    // a third of the way down the view: with a 900-pixel viewport and a top at 5000, y becomes
    // 4700. Horizontally, it is centred. Both are clamped into the scroll ranges.
    if (layoutRect.top() < visible.top() || layoutRect.bottom() > visible.bottom())
        target.setY(layoutRect.top() - visible.height() / 3);
    if (layoutRect.left() < visible.left() || layoutRect.right() > visible.right())
        target.setX(layoutRect.center().x() - visible.width() / 2);
    target.setX(std::clamp(target.x(), 0.0, double(horizontalScrollBar()->maximum())));
    target.setY(std::clamp(target.y(), 0.0, double(verticalScrollBar()->maximum())));
    return target;
}

std::pair<int, int> PdfView::visiblePageRange() const {
    // An empty document gives the range {0, −1}, so loops over it run no times.
    if (pages_.empty()) return {0, -1};
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    auto first = std::upper_bound(pages_.begin(), pages_.end(), top, [](double v, const Page& p) { return v < p.top; });
    int firstIndex = std::max(0, int(first - pages_.begin()) - 1);
    // The page above the top edge counts only when it reaches into the view.
    const Page& f = pages_[size_t(firstIndex)];
    // When the view's top edge falls in the gap below a page, the next page is the first visible
    // one (unless it is the last page).
    if (f.top + f.points.height() * zoom_ < top && firstIndex + 1 < pageCount()) ++firstIndex;
    auto last = std::upper_bound(pages_.begin(), pages_.end(), bottom, [](double v, const Page& p) { return v < p.top; });
    // The last visible page is the last one whose top is above the view's bottom edge, and never
    // before the first.
    int lastIndex = std::max(firstIndex, int(last - pages_.begin()) - 1);
    return {firstIndex, lastIndex};
}

std::optional<int> PdfView::currentPage() const {
    if (pages_.empty()) return std::nullopt;
    const double middle = visibleCenter().y();
    for (int i = 0; i < pageCount(); ++i) {
        const Page& p = pages_[size_t(i)];
        // The page holding the view's vertical middle. Half the gap below a page still counts as
        // that page.
        if (middle <= p.top + p.points.height() * zoom_ + kPageGap / 2) return i + 1;
    }
    return pageCount();
}

// --- rendering ---------------------------------------------------------------------------------

double PdfView::deviceScale() const { return zoom_ * devicePixelRatioF(); }

// Scales are kept in 1/1024ths so tile keys compare exactly. Example: zoom 1.5 on a 2× screen
// gives 3072. The key is never below 1.
int PdfView::scaleKey() const { return std::max(1, int(std::lround(deviceScale() * 1024))); }

QSize PdfView::tileGrid(int pageIndex, int scale, QSize* pagePixels, QSize* tileSize) const {
    const QSizeF points = pages_[size_t(pageIndex)].points;
    const double s = scale / 1024.0;
    // The tiny subtraction keeps rounding noise just above a whole number from adding a pixel.
    // Example: 595×842 pt at key 3072 (s = 3) is 1785×2526 pixels.
    const QSize pixels(std::max(1, int(std::ceil(points.width() * s - 1e-6))), std::max(1, int(std::ceil(points.height() * s - 1e-6))));
    // In that example the width fits one tile of 1785 and the height is cut into 1024-pixel rows,
    // giving a 1×3 grid whose last row is 478 pixels high.
    const QSize tile(pixels.width() <= kWholeSide ? pixels.width() : kTileSide, pixels.height() <= kWholeSide ? pixels.height() : kTileSide);
    if (pagePixels) *pagePixels = pixels;
    if (tileSize) *tileSize = tile;
    return QSize(ceilDiv(pixels.width(), tile.width()), ceilDiv(pixels.height(), tile.height()));
}

void PdfView::scheduleRenders() {
    // Nothing is scheduled while hidden, without a document, or with the in-flight limit already
    // reached.
    if (!open() || pages_.empty() || !isVisible() || inFlight_ >= kMaxInFlight) return;
    const auto [first, last] = visiblePageRange();
    const int scale = scaleKey();
    const double s = scale / 1024.0;
    const QRectF view(position(), QSizeF(viewport()->size()));
    auto request = [&](int index, const QRectF& region) {
        const Page& page = pages_[size_t(index)];
        // Pages of unknown size or failed pages are skipped. Returning true lets the scan go on to
        // the next page.
        if (!page.known || page.failed) return true;
        const QRectF r = pageLayoutRect(index + 1);
        QSize pixels;
        QSize tile;
        const QSize grid = tileGrid(index, scale, &pixels, &tile);
        // The region in this page's device pixels.
        const QRectF local((region.left() - r.left()) / zoom_ * s, (region.top() - r.top()) / zoom_ * s, region.width() / zoom_ * s,
                           region.height() / zoom_ * s);
        // The indices are clamped into the grid, so a region touching the page edge does not ask
        // for tiles beyond it.
        const int tx0 = std::clamp(int(std::floor(local.left() / tile.width())), 0, grid.width() - 1);
        const int tx1 = std::clamp(int(std::floor(local.right() / tile.width())), 0, grid.width() - 1);
        const int ty0 = std::clamp(int(std::floor(local.top() / tile.height())), 0, grid.height() - 1);
        const int ty1 = std::clamp(int(std::floor(local.bottom() / tile.height())), 0, grid.height() - 1);
        for (int ty = ty0; ty <= ty1; ++ty) {
            for (int tx = tx0; tx <= tx1; ++tx) {
                const TileKey key{index, scale, tx, ty};
                if (cache_.count(key) || requested_.count(key)) continue;
                // Reaching the limit stops the whole scan. tileArrived and tileFailed call this
                // method again, which resumes it.
                if (inFlight_ >= kMaxInFlight) return false;
                const QPoint origin(tx * tile.width(), ty * tile.height());
                // Edge tiles are trimmed to the page pixels that remain.
                const QSize size(std::min(tile.width(), pixels.width() - origin.x()), std::min(tile.height(), pixels.height() - origin.y()));
                requested_[key] = true;
                ++inFlight_;
                if (std::find(renderedPages_.begin(), renderedPages_.end(), index) == renderedPages_.end()) renderedPages_.push_back(index);
                // The engine draws the whole page at this scale, shifted by the tile's origin,
                // into an image the size of the tile.
                renderTile(QPointer<PdfView>(this), generation_, document_->page(index), key, size,
                           QSizeF(page.points.width() * s, page.points.height() * s), QPointF(origin));
            }
        }
        return true;
    };
    for (int i = first; i <= last; ++i) {
        const QRectF r = pageLayoutRect(i + 1);
        if (!request(i, r.intersected(view))) return;
    }
    // One page ahead: the part of the next page that one more screen of scrolling would show.
    if (last + 1 < pageCount()) {
        const QRectF r = pageLayoutRect(last + 2);
        // The next page is prefetched only as far as one viewport height below its top; that
        // request's result is not checked.
        const QRectF ahead(view.left(), r.top(), view.width(), view.height());
        request(last + 1, r.intersected(ahead));
    }
}

QCoro::Task<void> PdfView::renderTile(QPointer<PdfView> self, quint64 generation, PdfPage page, TileKey key, QSize pixels,
                                      QSizeF drawSize, QPointF origin) {
    QImage image;
    bool failed = false;
    bool closed = false;
    try {
        QCoro::Task<QImage> task = page.render(pixels, drawSize, origin);
        image = co_await std::move(task);
        // Drawn without conversion on the screen's surface; converted here, off the event loop's
        // paint path, on a pool thread.
        QCoro::Task<QImage> convert = runOnPool(QThreadPool::globalInstance(), [img = std::move(image)]() mutable {
            img.convertTo(QImage::Format_RGB32);
            return std::move(img);
        });
        // On failure, `closed` records whether the engine reported the document itself as closed.
        image = co_await std::move(convert);
    } catch (const PdfEngineException& e) {
        failed = true;
        closed = e.reason() == PdfEngineException::Reason::closed;
    }
    // A stale generation drops the result. The places that raise generation_ on a living view also
    // zero inFlight_ and clear requested_, so the count stays right.
    if (!self || self->generation_ != generation) co_return;
    if (failed) {
        self->tileFailed(key, closed);
    } else {
        self->tileArrived(key, std::move(image));
    }
}

void PdfView::tileArrived(const TileKey& key, QImage image) {
    --inFlight_;
    requested_.erase(key);
    const qint64 bytes = image.sizeInBytes();
    // Stamped with a fresh clock value above paintClock_, so evict() keeps it at least until the
    // next paint.
    cache_[key] = Tile{std::move(image), ++useClock_};
    cacheBytes_ += bytes;
    cachePeak_ = std::max(cachePeak_, cacheBytes_);
    evict();
    viewport()->update();
    emit tileRendered();
    // Finishing one tile frees a slot, and the next missing visible tile is requested.
    scheduleRenders();
}

void PdfView::tileFailed(const TileKey& key, bool closed) {
    --inFlight_;
    requested_.erase(key);
    if (closed) {
        // The document was released under the view: nothing more can be drawn from it.
        document_ = nullptr;
        ++generation_;
        ++documentGeneration_;
        inFlight_ = 0;
        requested_.clear();
    } else {
        // Any other failure marks the page failed. Its tiles are not requested again, and it draws
        // as a failed sheet.
        pages_[size_t(key.page)].failed = true;
    }
    viewport()->update();
    emit tileRendered();
    scheduleRenders();
}

void PdfView::evict() {
    // Each pass scans the whole cache for the least recently used tile.
    while (cacheBytes_ > cacheLimit_ && !cache_.empty()) {
        auto oldest = cache_.end();
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (oldest == cache_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
        }
        // What the last paint used stays, even above the limit: the view shows it.
        if (oldest->second.lastUse >= paintClock_) break;
        cacheBytes_ -= oldest->second.image.sizeInBytes();
        cache_.erase(oldest);
    }
}

void PdfView::setCacheLimit(qint64 bytes) {
    cacheLimit_ = bytes;
    evict();
}

// --- painting ----------------------------------------------------------------------------------

void PdfView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), QColor::fromRgba(kBackground));
    // paintClock_ marks this paint: tiles drawn now get it, and evict() will not remove them.
    sharpPainted_ = 0;
    paintClock_ = ++useClock_;
    // A document released under the view (its owner closed it first) leaves nothing to draw.
    if (pages_.empty() || !open()) return;
    const auto [first, last] = visiblePageRange();
    const QPointF offset = -position();
    for (int i = first; i <= last; ++i) {
        const QRectF r = pageLayoutRect(i + 1).translated(offset);
        if (!r.intersects(QRectF(event->rect()))) continue;
        drawPage(painter, i, r, QRectF(event->rect()));
    }
}

void PdfView::drawPage(QPainter& painter, int index, const QRectF& rect, const QRectF& clip) {
    const Page& page = pages_[size_t(index)];
    painter.save();
    // Drawing is clipped to the part of the page inside the exposed area.
    painter.setClipRect(rect.intersected(clip));
    if (page.failed) {
        painter.fillRect(rect, QColor::fromRgba(kFailedSheet));
        painter.setPen(QColor(0xB4, 0xB4, 0xB4));
        painter.drawText(rect, Qt::AlignCenter, QStringLiteral("このページを表示できません"));
        painter.restore();
        return;
    }
    // The white sheet shows wherever no tile has arrived yet.
    painter.fillRect(rect, Qt::white);
    const int scale = scaleKey();
    const double dpr = devicePixelRatioF();
    auto tileRect = [&](const TileKey& key, const QImage& image) {
        // A tile of scale k covers points [origin / s, (origin + size) / s] of the page.
        const double s = key.scale / 1024.0;
        QSize pixels;
        QSize tile;
        tileGrid(index, key.scale, &pixels, &tile);
        const QPointF origin(key.tx * tile.width(), key.ty * tile.height());
        // Example: zoom 1.5 on a 2× screen gives s = 3, so each tile pixel covers 0.5 logical
        // pixels.
        const double f = zoom_ / s;  // logical pixels per tile pixel
        return QRectF(rect.left() + origin.x() * f, rect.top() + origin.y() * f, image.width() * f, image.height() * f);
    };
    // What is on screen at this scale, and whether all of it is there.
    QSize pixels;
    QSize tile;
    const QSize grid = tileGrid(index, scale, &pixels, &tile);
    bool complete = true;
    std::vector<std::pair<QRectF, Tile*>> sharp;
    for (int ty = 0; ty < grid.height(); ++ty) {
        for (int tx = 0; tx < grid.width(); ++tx) {
            const double f = zoom_ / (scale / 1024.0);
            const QRectF target(rect.left() + tx * tile.width() * f, rect.top() + ty * tile.height() * f, tile.width() * f, tile.height() * f);
            if (!target.intersects(clip)) continue;
            auto it = cache_.find(TileKey{index, scale, tx, ty});
            if (it == cache_.end()) {
                complete = false;
                continue;
            }
            sharp.emplace_back(tileRect(it->first, it->second.image), &it->second);
        }
    }
    if (!complete) {
        // Pictures of other scales stand in, scaled, until the sharp ones arrive.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The loop relies on cache keys ordering by page first. It starts at this page's first key
        // and stops at the next page.
        for (auto it = cache_.lower_bound(TileKey{index, INT_MIN, INT_MIN, INT_MIN}); it != cache_.end() && it->first.page == index; ++it) {
            if (it->first.scale == scale) continue;
            const QRectF target = tileRect(it->first, it->second.image);
            if (!target.intersects(clip)) continue;
            painter.drawImage(target, it->second.image);
            it->second.lastUse = paintClock_;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    for (auto& [target, t] : sharp) {
        // The position is snapped to whole device pixels and the size is kept at one tile pixel
        // per device pixel, so sharp tiles are not resampled. Example: at 2×, a left of 10.3
        // becomes 10.5.
        QRectF snapped(std::round(target.left() * dpr) / dpr, std::round(target.top() * dpr) / dpr, t->image.width() / dpr,
                       t->image.height() / dpr);
        painter.drawImage(snapped, t->image);
        t->lastUse = paintClock_;
        ++sharpPainted_;
    }
    const PdfDrawnPage drawn{index + 1, rect, page.points};
    // The page painter's marks go over the page image and under the selection bands.
    if (pagePainter_) pagePainter_(painter, drawn);
    // The text selection, one band per line of selected characters.
    if (auto range = selectionRange(); range && index >= range->first.pageIndex && index <= range->second.pageIndex) {
        auto it = texts_.constFind(index);
        if (it != texts_.constEnd() && it->text) {
            const QString& text = it->text->text();
            const QList<PageRect>& rects = it->text->charRects();
            const int from = index == range->first.pageIndex ? range->first.offset : 0;
            const int to = index == range->second.pageIndex ? range->second.offset : int(text.size());
            QRectF band;
            auto flush = [&] {
                if (!band.isNull()) painter.fillRect(band, QColor::fromRgba(kSelection));
                band = QRectF();
            };
            for (int i = from; i < to && i < rects.size(); ++i) {
                // A newline ends the current band, so each line of the selection gets its own
                // rectangle.
                if (text[i] == QLatin1Char('\n')) {
                    flush();
                    continue;
                }
                // Characters without a usable rectangle neither start nor widen a band.
                if (!rects[i].usable()) continue;
                const QRectF r = drawn.map(rects[i]);
                band = band.isNull() ? r : band.united(r);
            }
            flush();
        }
    }
    painter.restore();
}

void PdfView::setPagePainter(std::function<void(QPainter&, const PdfDrawnPage&)> painter) {
    pagePainter_ = std::move(painter);
    viewport()->update();
}

// --- events ------------------------------------------------------------------------------------

void PdfView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // What is at the top left stays there (a view at the top of the document stays at the top).
    relayout(anchorAt(position()));
    emit changed();
}

void PdfView::scrollContentsBy(int, int) {
    // The whole viewport is repainted, since drawing is computed from position(); the scroll
    // deltas are not used.
    viewport()->update();
    scheduleRenders();
    emit changed();
}

void PdfView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    scheduleRenders();
}

void PdfView::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    // Leaving the view drops what is still waiting to be rendered; the cache stays.
    ++generation_;
    inFlight_ = 0;
    requested_.clear();
}

void PdfView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const double steps = event->angleDelta().y() / 120.0;
        // One wheel notch (120) multiplies the zoom by 1.1, and −240 divides it by 1.21. The point
        // under the cursor stays in place.
        setZoom(zoom_ * std::pow(1.1, steps), toLayout(event->position()));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// --- text selection ----------------------------------------------------------------------------

std::optional<PdfView::Endpoint> PdfView::endpointAt(QPointF layoutPoint) const {
    if (pages_.empty()) return std::nullopt;
    int best = 0;
    double bestDistance = INFINITY;
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF r = pageLayoutRect(i + 1);
        // The vertical distance to each page, zero inside it. The loop stops after the first page
        // below the point, since later pages are farther away.
        const double d = layoutPoint.y() < r.top() ? r.top() - layoutPoint.y() : std::max(0.0, layoutPoint.y() - r.bottom());
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
        if (r.top() > layoutPoint.y()) break;
    }
    const QRectF r = pageLayoutRect(best + 1);
    const QPointF clamped(std::clamp(layoutPoint.x(), r.left(), r.right()), std::clamp(layoutPoint.y(), r.top(), r.bottom()));
    // The point is clamped into the nearest page and given in unzoomed points from the page's
    // top-left corner. Example: at zoom 2 with the page at (100, 50), the point (300, 450) becomes
    // (100, 200).
    return Endpoint{best, QPointF((clamped.x() - r.left()) / zoom_, (clamped.y() - r.top()) / zoom_)};
}

std::optional<PdfTextCaret> PdfView::caretOf(const Endpoint& endpoint) const {
    auto it = texts_.constFind(endpoint.pageIndex);
    if (it == texts_.constEnd() || !it->text) return std::nullopt;
    const QString& text = it->text->text();
    const QList<PageRect>& rects = it->text->charRects();
    const double height = pages_[size_t(endpoint.pageIndex)].points.height();
    const double x = endpoint.point.x();
    // Page text rectangles grow upward, so y is flipped.
    const double y = height - endpoint.point.y();
    int best = -1;
    double bestDy = INFINITY;
    double bestDx = INFINITY;
    const int n = int(std::min(text.size(), rects.size()));
    for (int i = 0; i < n; ++i) {
        const PageRect& r = rects[i];
        if (!r.usable()) continue;
        const double dy = y > r.top ? y - r.top : (y < r.bottom ? r.bottom - y : 0.0);
        const double dx = x < r.left ? r.left - x : (x > r.right ? x - r.right : 0.0);
        // The nearest character is chosen by vertical distance first, then horizontal distance.
        // Equal vertical distances within 1e-9 count as a tie.
        if (dy < bestDy - 1e-9 || (std::abs(dy - bestDy) <= 1e-9 && dx < bestDx)) {
            best = i;
            bestDy = dy;
            bestDx = dx;
        }
    }
    // A page with text but no usable rectangles puts the caret at offset 0.
    if (best < 0) return PdfTextCaret{endpoint.pageIndex, 0};
    // Past the middle of the character the caret goes after it. Example: for a rectangle from 10
    // to 20, x = 16 gives best + 1.
    int offset = x > (rects[best].left + rects[best].right) / 2 ? best + 1 : best;
    // A caret that would fall between the two halves of a surrogate pair moves past the pair.
    if (offset > 0 && offset < text.size() && text[offset - 1].isHighSurrogate()) ++offset;
    return PdfTextCaret{endpoint.pageIndex, offset};
}

std::optional<std::pair<PdfTextCaret, PdfTextCaret>> PdfView::selectionRange() const {
    if (!anchor_ || !focus_) return std::nullopt;
    auto a = caretOf(*anchor_);
    auto b = caretOf(*focus_);
    // Either end's page text not loaded yet, or both carets equal (a click without a drag), means
    // no selection.
    if (!a || !b || *a == *b) return std::nullopt;
    if (*b < *a) std::swap(a, b);
    return std::make_pair(*a, *b);
}

bool PdfView::hasSelection() const { return selectionRange().has_value(); }

void PdfView::ensureText(int pageIndex) {
    if (!open() || pageIndex < 0 || pageIndex >= pageCount()) return;
    PageTextState& state = texts_[pageIndex];
    // The loading flag stops a second request for the same page while one is running.
    if (state.text || state.loading) return;
    state.loading = true;
    loadText(QPointer<PdfView>(this), documentGeneration_, document_->page(pageIndex));
}

QCoro::Task<void> PdfView::loadText(QPointer<PdfView> self, quint64 generation, PdfPage page) {
    PageText text;
    try {
        QCoro::Task<PdfRawText> task = page.text();
        text = PageText::fromPdf(co_await std::move(task));
    } catch (const PdfEngineException&) {
        // A page without a readable text layer selects nothing.
    }
    if (!self || self->documentGeneration_ != generation) co_return;
    PageTextState& state = self->texts_[page.index()];
    state.loading = false;
    // A page whose text failed still stores an empty text, so it is not requested again.
    state.text = std::move(text);
    self->selectionMaybeChanged();
}

void PdfView::selectionMaybeChanged() {
    auto range = selectionRange();
    viewport()->update();
    // Listeners hear only of real range changes, not of every mouse move.
    if (range != lastRange_) {
        lastRange_ = range;
        emit selectionChanged();
    }
}

void PdfView::selectBetween(QPointF fromLayout, QPointF toLayout) {
    anchor_ = endpointAt(fromLayout);
    focus_ = endpointAt(toLayout);
    if (anchor_ && focus_) {
        // Every page between the two ends needs its text for the range and the bands.
        for (int p = std::min(anchor_->pageIndex, focus_->pageIndex); p <= std::max(anchor_->pageIndex, focus_->pageIndex); ++p) ensureText(p);
    }
    selectionMaybeChanged();
}

void PdfView::clearSelection() {
    anchor_.reset();
    focus_.reset();
    dragging_ = false;
    selectionMaybeChanged();
}

QCoro::Task<QString> PdfView::selectedText() {
    QPointer<PdfView> self(this);
    if (!anchor_ || !focus_ || !open()) co_return QString();
    const quint64 generation = documentGeneration_;
    const int from = std::min(anchor_->pageIndex, focus_->pageIndex);
    const int to = std::max(anchor_->pageIndex, focus_->pageIndex);
    for (int p = from; p <= to; ++p) {
        // Missing page texts are loaded here one after another, without the loading flag that
        // ensureText uses.
        if (texts_.value(p).text) continue;
        if (!open()) co_return QString();
        PageText text;
        try {
            QCoro::Task<PdfRawText> task = document_->page(p).text();
            text = PageText::fromPdf(co_await std::move(task));
        } catch (const PdfEngineException&) {
        }
        // Dropped when the view is destroyed or its document changes during the wait.
        if (!self || documentGeneration_ != generation) co_return QString();
        texts_[p] = PageTextState{std::move(text), false};
    }
    const auto range = selectionRange();
    if (!range) co_return QString();
    QStringList parts;
    for (int p = range->first.pageIndex; p <= range->second.pageIndex; ++p) {
        const QString& text = texts_.value(p).text->text();
        const int start = p == range->first.pageIndex ? range->first.offset : 0;
        const int end = p == range->second.pageIndex ? range->second.offset : int(text.size());
        parts.append(text.mid(start, std::max(0, end - start)));
    }
    // The pages' parts are joined with a newline between them.
    co_return parts.join(QLatin1Char('\n'));
}

void PdfView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    anchor_ = endpointAt(toLayout(event->position()));
    // Anchor and focus start equal, so a press alone clears any selection without making a new
    // one.
    focus_ = anchor_;
    dragging_ = anchor_.has_value();
    if (anchor_) ensureText(anchor_->pageIndex);
    selectionMaybeChanged();
}

void PdfView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    focus_ = endpointAt(toLayout(event->position()));
    if (focus_ && anchor_) {
        for (int p = std::min(anchor_->pageIndex, focus_->pageIndex); p <= std::max(anchor_->pageIndex, focus_->pageIndex); ++p) ensureText(p);
    }
    selectionMaybeChanged();
}

void PdfView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
}

QCoro::Task<void> PdfView::copySelection(QPointer<PdfView> self) {
    QCoro::Task<QString> task = self->selectedText();
    const QString text = co_await std::move(task);
    // An empty selection leaves the clipboard as it is.
    if (self && !text.isEmpty()) QApplication::clipboard()->setText(text);
}

QMenu* PdfView::buildContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("コピー"));
    // Copy is enabled only with a selection. The hook then adds its own entries to the same menu.
    copy->setEnabled(hasSelection());
    connect(copy, &QAction::triggered, this, [this] { copySelection(QPointer<PdfView>(this)); });
    if (menuHook_) menuHook_(*menu);
    return menu;
}

void PdfView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildContextMenu();
    // The menu opens without blocking and deletes itself once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace inkshade
