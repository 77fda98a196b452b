#pragma once

// The page viewer: shows the pages of an open PDF document stacked vertically, renders only what is
// seen (on the PDF engine's worker, into a cache bounded in bytes), lets the person zoom, scroll and
// select text over the pages' character rectangles, and lets its owner paint over every page.

#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace inkshade {

// Where one page is drawn, handed to the page-paint callback: its number (from 1), its rectangle in
// the viewport, and its size in points as shown (rotation applied).
struct PdfDrawnPage {
    int pageNumber = 0;
    QRectF rect;
    QSizeF points;

    // A rectangle of the page's text layer (points, origin at the bottom left) in the viewport.
    QRectF map(const PageRect& r) const;
};

// A place in the text of the document: a page (from 0) and a caret position in its text.
struct PdfTextCaret {
    int pageIndex = 0;
    int offset = 0;
    friend auto operator<=>(const PdfTextCaret&, const PdfTextCaret&) = default;
};

class PdfView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kMaxScale = 8.0;
    // Space between pages and around them, in logical pixels.
    static constexpr double kPageGap = 12.0;
    static constexpr QRgb kBackground = 0xFF141414;

    explicit PdfView(QWidget* parent = nullptr);
    ~PdfView() override;

    // Shows `document` without taking it over; null shows nothing. The document must stay open
    // while it is shown (or be replaced here first). Renders still pending are dropped.
    void setDocument(const PdfDocument* document);
    // Opens PDF bytes and shows them; the view owns that document and releases it when it shows
    // another one or goes away. Fails as `PdfDocument::open` does.
    QCoro::Task<void> openBytes(QByteArray bytes);
    const PdfDocument* document() const { return document_; }

    // --- the controller ---------------------------------------------------------------------
    // A document is shown and the sizes of all its pages are known.
    bool isReady() const;
    double zoom() const { return zoom_; }
    // The lowest zoom: the widest page fills the width of the view (never above the maximum).
    double minScale() const;
    double maxScale() const { return kMaxScale; }
    // The page (from 1) that holds the middle of the view, or none without pages.
    std::optional<int> currentPage() const;
    // The centre of the visible area, in layout coordinates.
    QPointF visibleCenter() const;
    // Sets the zoom (clamped to the allowed range) so that the layout point `about` stays where it
    // is on screen.
    void setZoom(double zoom, QPointF about);
    // Scrolls so that the top of the page (from 1) is at the top of the view.
    void goToPage(int pageNumber);
    // A rectangle of a page's text layer, in layout coordinates (logical pixels at the current zoom,
    // origin at the top left of the first page's margin).
    QRectF pageRectToLayout(int pageNumber, const PageRect& rect) const;
    PageRect layoutToPageRect(int pageNumber, const QRectF& rect) const;
    // The scroll position (top left of the view in layout coordinates) that shows `layoutRect`
    // with a third of the view above it, or where it is now when the rectangle is already in view.
    QPointF positionToShow(const QRectF& layoutRect) const;
    QPointF position() const;
    void goTo(QPointF position);
    // The rectangle of a whole page (from 1) in layout coordinates.
    QRectF pageLayoutRect(int pageNumber) const;
    int pageCount() const { return int(pages_.size()); }

    // --- text selection ---------------------------------------------------------------------
    bool hasSelection() const;
    // The selected text, pages joined by a line break; "" without a selection. Waits for the text
    // layers of the selected pages.
    QCoro::Task<QString> selectedText();
    void clearSelection();
    // Selects from one layout point to another as a drag would (for keyboard-free use and tests).
    void selectBetween(QPointF fromLayout, QPointF toLayout);

    // --- owner's hooks ----------------------------------------------------------------------
    // Called with the context menu after the viewer's own entries are in it, before it shows.
    void setContextMenuHook(std::function<void(QMenu&)> hook) { menuHook_ = std::move(hook); }
    // Draws over every page after the page itself.
    void setPagePainter(std::function<void(QPainter&, const PdfDrawnPage&)> painter);
    // The context menu as it would show now; the caller owns it.
    QMenu* buildContextMenu();

    // --- for measurements and tests ---------------------------------------------------------
    void setCacheLimit(qint64 bytes);
    qint64 cacheBytes() const { return cacheBytes_; }
    qint64 cachePeakBytes() const { return cachePeak_; }
    // Pages (from 0) for which a render has been asked since the document was set.
    const std::vector<int>& renderedPages() const { return renderedPages_; }
    bool pageFailed(int pageNumber) const;
    int pendingRenders() const { return inFlight_; }
    // Tiles drawn sharp (at the current scale) at the last paint.
    int sharpTilesPainted() const { return sharpPainted_; }

signals:
    // Zoom, position or readiness changed.
    void changed();
    void selectionChanged();
    // A rendered tile arrived and was put in the cache.
    void tileRendered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Page {
        QSizeF points;         // as shown; an estimate until `known`
        bool known = false;
        bool failed = false;
        double top = 0;        // layout y at the current zoom
    };
    struct TileKey {
        int page = 0;
        int scale = 0;  // device pixels per point × 1024
        int tx = 0;
        int ty = 0;
        friend auto operator<=>(const TileKey&, const TileKey&) = default;
    };
    struct Tile {
        QImage image;
        quint64 lastUse = 0;
    };
    struct Endpoint {
        int pageIndex = 0;
        QPointF point;  // in page points, origin at the top left
    };
    struct PageTextState {
        std::optional<PageText> text;
        bool loading = false;
    };

    void reset();
    void startDocument();
    static QCoro::Task<void> fetchInfos(QPointer<PdfView> self, quint64 generation);
    bool open() const { return document_ && document_->isOpen(); }
    static QCoro::Task<void> renderTile(QPointer<PdfView> self, quint64 generation, PdfPage page, TileKey key, QSize pixels,
                                        QSizeF drawSize, QPointF origin);
    static QCoro::Task<void> loadText(QPointer<PdfView> self, quint64 generation, PdfPage page);
    static QCoro::Task<void> releaseLater(std::unique_ptr<PdfDocument> document);
    static QCoro::Task<void> copySelection(QPointer<PdfView> self);
    void selectionMaybeChanged();
    void tileArrived(const TileKey& key, QImage image);
    void tileFailed(const TileKey& key, bool closed);

    // A point of a page (points from its top left) and where it is in the viewport.
    struct Anchor {
        int page = 0;
        QPointF points;
        QPointF atViewport;
    };
    std::optional<Anchor> anchorAt(QPointF layoutPoint, bool evenAtTheOrigin = false) const;
    // Lays the pages out at the current zoom (the fitting zoom while the view fits), keeping the
    // anchor where it was in the viewport.
    void relayout(std::optional<Anchor> keep = std::nullopt);
    void updateScrollBars();
    double layoutWidth() const;
    double layoutHeight() const;
    double pageLeft(int index) const;
    int scaleKey() const;
    double deviceScale() const;
    QSize tileGrid(int pageIndex, int scale, QSize* pagePixels, QSize* tileSize) const;
    std::pair<int, int> visiblePageRange() const;
    void scheduleRenders();
    void evict();
    void drawPage(QPainter& painter, int index, const QRectF& rect, const QRectF& clip);

    std::optional<Endpoint> endpointAt(QPointF layoutPoint) const;
    std::optional<PdfTextCaret> caretOf(const Endpoint& endpoint) const;
    std::optional<std::pair<PdfTextCaret, PdfTextCaret>> selectionRange() const;
    void ensureText(int pageIndex);
    QPointF toLayout(QPointF viewportPoint) const;

    const PdfDocument* document_ = nullptr;
    std::unique_ptr<PdfDocument> owned_;
    // Renders carry `generation_`, raised when the document changes and when the view is hidden;
    // page sizes and texts carry `documentGeneration_`, raised when the document changes.
    quint64 generation_ = 0;
    quint64 documentGeneration_ = 0;
    quint64 paintClock_ = 0;
    std::optional<std::pair<PdfTextCaret, PdfTextCaret>> lastRange_;
    std::vector<Page> pages_;
    bool infosDone_ = false;
    double zoom_ = 1.0;
    bool fitting_ = true;  // the zoom follows the width of the view
    std::map<TileKey, Tile> cache_;
    std::map<TileKey, bool> requested_;
    qint64 cacheBytes_ = 0;
    qint64 cachePeak_ = 0;
    qint64 cacheLimit_ = qint64(128) << 20;
    quint64 useClock_ = 0;
    int inFlight_ = 0;
    std::vector<int> renderedPages_;
    int sharpPainted_ = 0;
    QHash<int, PageTextState> texts_;
    std::optional<Endpoint> anchor_;
    std::optional<Endpoint> focus_;
    bool dragging_ = false;
    std::function<void(QMenu&)> menuHook_;
    std::function<void(QPainter&, const PdfDrawnPage&)> pagePainter_;
};

}  // namespace inkshade
