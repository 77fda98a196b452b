/*
 * Joins the model's groups to the page viewer. Each refresh turns the groups into per-surface
 * states. When the sorted surface list has changed, it also finds those surfaces on the pages
 * through the locate function, and then it repaints. The viewer's page painter draws the hits over
 * each page. Its selection signal hands the selected text to the model. Its change signal rebuilds
 * the zoom bar and carries out any reveal that was waiting for the viewer to be ready. A
 * generation counter and QPointer checks make a locate or selection that finishes late do nothing
 * when it is stale or the preview is gone.
 */
#include "ui/pdf_preview.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace inkshade {

namespace {

// The distance of the zoom bar from the right and bottom edges of the preview.
constexpr int kBarMargin = 16;
constexpr double kMaxZoom = PdfView::kMaxScale;

// Whole percent, halves away from zero.
int percentOf(double zoom) { return int(std::lround(zoom * 100)); }

// The characters of a regular expression's \s.
bool isScriptSpace(QChar c) {
    switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680: case 0x2028:
    case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c.unicode() >= 0x2000 && c.unicode() <= 0x200A;
    }
}

// Undecided hits are drawn more opaque for the selected group (0.85) than for the others (0.45).
QColor undecidedColour(bool selected) {
    QColor c = QColor::fromRgba(0xFF7A7A7A);
    c.setAlphaF(selected ? 0.85f : 0.45f);
    return c;
}

}  // namespace

std::optional<double> nextZoomStep(int delta, double zoom, double minScale) {
    const int p = percentOf(zoom);
    // Example: at zoom 1.23 (p = 123), delta +10 gives 120 + 10 = 130, so 1.30. Delta −10 gives
    // 130 − 10 = 120, so 1.20. At exactly 120 %, −10 gives 110 and +10 gives 130.
    const int v = delta <= 0 ? delta + ((p + 9) / 10) * 10 : delta + (p / 10) * 10;
    const double r = std::clamp(v / 100.0, minScale, kMaxZoom);
    // A step that clamping leaves in place yields no zoom, so the caller can offer no action.
    if (std::abs(r - zoom) < 0.001) return std::nullopt;
    return r;
}

QString selectionForModel(const QString& selected) {
    QString out;
    out.reserve(selected.size());
    bool inSpace = false;
    for (QChar c : selected) {
        // Whitespace is not copied; it only marks that a single space is due before the next
        // visible character.
        if (isScriptSpace(c)) {
            inSpace = true;
            continue;
        }
        if (inSpace && !out.isEmpty()) out.append(QLatin1Char(' '));
        inSpace = false;
        out.append(c);
    }
    return out;
}

// Surfaces shared by several groups are listed once, in the order first met, before sorting.
std::pair<QStringList, QString> PdfPreview::surfacesToLocate(const QList<EntityGroupPtr>& groups) {
    QSet<QString> seen;
    QStringList surfaces;
    for (const EntityGroupPtr& g : groups) {
        for (const QString& s : g->surfaces) {
            if (!seen.contains(s)) {
                seen.insert(s);
                surfaces.append(s);
            }
        }
    }
    // Sorting makes the signature independent of group order. A reordered model with the same
    // surfaces does not locate again.
    std::sort(surfaces.begin(), surfaces.end());
    // The sorted names are joined with QChar(0) between them. The signature changes whenever the
    // set of surfaces changes.
    return {surfaces, surfaces.join(QChar(0))};
}

PdfPreview::PdfPreview(AppModel& model, const PdfDocument* document, std::function<void(Action)> registerClearSelection,
                       Locate locate, QWidget* parent)
    : QWidget(parent), model_(&model), document_(document), locate_(std::move(locate)) {
    // With no locate function given, the text locator's locate is used.
    if (!locate_) locate_ = &PdfTextLocator::locate;
    viewer_ = new PdfView(this);
    viewer_->setPagePainter([this](QPainter& painter, const PdfDrawnPage& page) { _paint(painter, page); });
    viewer_->setContextMenuHook([this](QMenu& menu) { menuAboutToShow(menu); });
    // A QPointer goes to the coroutine, so it can notice the preview being destroyed while it
    // waits for the selected text.
    connect(viewer_, &PdfView::selectionChanged, this, [this] { takeSelection(QPointer<PdfPreview>(this)); });
    connect(viewer_, &PdfView::changed, this, &PdfPreview::_zoomBar);

    zoomBar_ = new QWidget(this);
    zoomLayout_ = new QHBoxLayout(zoomBar_);
    zoomLayout_->setContentsMargins(0, 0, 0, 0);
    zoomLayout_->setSpacing(6);
    // Exactly three buttons are created here. _zoomBar later indexes them as 0, 1 and 2 and gives
    // them their labels and actions.
    for (int i = 0; i < 3; ++i) zoomLayout_->addWidget(new Btn(QString(), {}, BtnKind::secondary, 12, zoomBar_));
    zoomBar_->hide();

    viewer_->setDocument(document_);
    if (registerClearSelection) {
        // The registered action keeps only a QPointer to the viewer. Called after the viewer is
        // gone, or before it is ready, it does nothing.
        registerClearSelection([viewer = QPointer<PdfView>(viewer_)] {
            if (viewer && viewer->isReady()) viewer->clearSelection();
        });
    }
    _refresh();
}

PdfPreview::~PdfPreview() = default;

void PdfPreview::configure(const PdfDocument* document) {
    if (document != document_) {
        document_ = document;
        // A new document drops the signature, so the next refresh locates again even when the
        // surfaces have not changed.
        surfaceSignature_.reset();
        viewer_->setDocument(document_);
    }
    _refresh();
}

void PdfPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The viewer fills the whole preview; the zoom bar floats above it in the bottom-right corner.
    viewer_->setGeometry(rect());
    placeZoomBar();
}

QCoro::Task<void> PdfPreview::_refresh() {
    QPointer<PdfPreview> self(this);
    if (!model_) co_return;
    QHash<QString, SurfaceState> states;
    const std::optional<QString>& selectedKey = model_->selectedKey();
    for (const EntityGroupPtr& g : model_->groups()) {
        // Kept groups are left out, so their surfaces are not painted. When several groups share a
        // surface, the last group in model order sets its state.
        if (g->decision == MaskDecision::keep) continue;
        const bool selected = selectedKey && *selectedKey == g->key();
        for (const QString& s : g->surfaces) states.insert(s, SurfaceState{g->decision, selected});
    }
    auto [surfaces, signature] = surfacesToLocate(model_->groups());
    if (signature != surfaceSignature_) {
        // The counter is raised before any early return. A locate still running from an earlier
        // refresh is then treated as stale when it finishes.
        const int generation = ++locateGeneration_;
        // With no open document, refresh stops here; the surface states and the repaint below are
        // not applied.
        if (!document_ || !document_->isOpen()) co_return;
        QMap<int, PageText> ocrPages;
        // The current document's OCR pages go to the locator along with the PDF text.
        if (LoadedDocumentPtr current = model_->currentDocument()) ocrPages = current->ocrPages;
        QList<PdfTextHit> hits;
        try {
            QCoro::Task<QList<PdfTextHit>> task = locate_(*document_, std::move(ocrPages), std::move(surfaces));
            hits = co_await std::move(task);
        } catch (const Exception&) {
            // Nothing is applied; the signature still differs, so the next refresh locates again.
            co_return;
        }
        // The preview may have been destroyed during the await, or a newer refresh may have
        // started a later locate. Either way, this result is dropped.
        if (!self || locateGeneration_ != generation) co_return;
        hits_ = std::move(hits);
        surfaceSignature_ = signature;
    }
    // States are applied on every refresh, even when the surfaces did not need locating again, so
    // decision and selection changes repaint at once.
    surfaceStates_ = std::move(states);
    viewer_->viewport()->update();
    _revealSelected();
}

void PdfPreview::_revealSelected() {
    if (!model_) return;
    const EntityGroupPtr group = model_->selectedGroup();
    // Each group is revealed only once in a row. Refreshing again with the same selection does not
    // scroll the view back.
    if (!group || group->key() == revealedKey_) return;
    const SurfaceSet& surfaces = group->surfaces;
    QList<const PdfTextHit*> candidates;
    for (const PdfTextHit& hit : hits_) {
        // Only fresh hits with at least one rectangle, for one of the group's surfaces, are
        // candidates.
        if (hit.fresh && !hit.rects.isEmpty() && surfaces.contains(hit.surface)) candidates.append(&hit);
    }
    if (candidates.isEmpty()) return;
    // Page coordinates grow upward, so the larger bottom is higher on the page. The first
    // candidate is the topmost hit on the earliest page. The stable sort keeps the order of hits_
    // on ties.
    std::stable_sort(candidates.begin(), candidates.end(), [](const PdfTextHit* a, const PdfTextHit* b) {
        if (a->pageIndex != b->pageIndex) return a->pageIndex < b->pageIndex;
        return a->rects.first().bottom > b->rects.first().bottom;
    });
    revealedKey_ = group->key();
    const PdfTextHit& first = *candidates.first();
    // Hits count pages from 0; the reveal is stored with pages from 1, as the viewer's page
    // numbers expect.
    pendingReveal_ = std::make_pair(first.pageIndex + 1, first.rects.first());
    moveToPendingReveal();
}

void PdfPreview::moveToPendingReveal() {
    // A viewer that is not ready yet (its page sizes still being read) moves once it is.
    if (!pendingReveal_ || !viewer_->isReady()) return;
    const auto [page, rect] = *pendingReveal_;
    pendingReveal_.reset();
    // Scrolls only as far as needed to bring the hit's first rectangle into view.
    viewer_->goTo(viewer_->positionToShow(viewer_->pageRectToLayout(page, rect)));
}

void PdfPreview::_paint(QPainter& painter, const PdfDrawnPage& page) const {
    // Saved and restored, so the viewer's own selection bands, drawn after this painter, start
    // from an unchanged painter state.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const PdfTextHit& hit : hits_) {
        // A hit is drawn only on its own page, only while fresh, and only when its surface has a
        // state. Surfaces of kept groups have none.
        if (hit.pageIndex + 1 != page.pageNumber || !hit.fresh) continue;
        auto it = surfaceStates_.constFind(hit.surface);
        if (it == surfaceStates_.constEnd()) continue;
        const bool masked = it->decision == MaskDecision::mask;
        const QColor colour = masked ? QColor::fromRgba(0xFF000000) : undecidedColour(it->selected);
        for (const PageRect& r : hit.rects) {
            const QRectF drawn = page.map(r);
            painter.fillRect(drawn, colour);
            if (it->selected) {
                // The outline lies 3 pixels outside each rectangle and contrasts with the fill:
                // white around masked, black around undecided.
                painter.setPen(QPen(masked ? QColor(Qt::white) : QColor(Qt::black), 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(drawn.adjusted(-3, -3, 3, 3));
            }
        }
    }
    painter.restore();
}

void PdfPreview::menuAboutToShow(QMenu& menu) {
    // The entry is offered only while the model holds a pending selection.
    if (!model_ || model_->pendingSelection().isEmpty()) return;
    auto* add = new QAction(QStringLiteral("マスクに追加（") + kindLabel(model_->manualKind()) + QStringLiteral("）"), &menu);
    connect(add, &QAction::triggered, this, [self = QPointer<PdfPreview>(this)] {
        if (!self || !self->model_) return;
        self->model_->addManualSelection();
        // `self` is checked again after the model call, before the viewer is used.
        if (self) self->viewer_->clearSelection();
    });
    // menu.actions().value(0) is null on an empty menu, and Qt then appends the action. Otherwise
    // the entry goes first, ahead of the copy action.
    menu.insertAction(menu.actions().value(0), add);
}

QCoro::Task<void> PdfPreview::takeSelection(QPointer<PdfPreview> self) {
    QString text;
    // `self` is dereferenced before any await; the signal connection calls this while the preview
    // exists.
    if (self->viewer_->hasSelection()) {
        QCoro::Task<QString> task = self->viewer_->selectedText();
        text = co_await std::move(task);
    }
    if (!self || !self->model_) co_return;
    // With no selection, the empty text is passed on, so the model's pending selection follows the
    // viewer.
    self->model_->setPendingSelection(selectionForModel(text));
    self->model_->notify();
}

std::optional<double> PdfPreview::_nextZoom(int delta) const {
    return nextZoomStep(delta, viewer_->zoom(), viewer_->minScale());
}

QList<Btn*> PdfPreview::zoomButtons() const {
    // Hidden until the viewer is ready; then the bar's direct child buttons are listed.
    if (!zoomBar_->isVisibleTo(this)) return {};
    return zoomBar_->findChildren<Btn*>(QString(), Qt::FindDirectChildrenOnly);
}

void PdfPreview::_zoomBar() {
    // Runs on every change signal of the viewer. A reveal stored while page sizes were still being
    // read is carried out here once the viewer is ready.
    moveToPendingReveal();
    if (!viewer_->isReady()) {
        zoomBar_->hide();
        return;
    }
    const QList<Btn*> buttons = zoomBar_->findChildren<Btn*>(QString(), Qt::FindDirectChildrenOnly);
    QPointer<PdfView> viewer(viewer_);
    // The actions hold only a QPointer to the viewer, so pressing a button after the viewer is
    // gone does nothing. An empty optional gives an empty action.
    auto zoomTo = [viewer](std::optional<double> zoom) -> Btn::Action {
        if (!zoom) return {};
        const double z = *zoom;
        return [viewer, z] {
            if (viewer) viewer->setZoom(z, viewer->visibleCenter());
        };
    };
    buttons[0]->setLabel(QStringLiteral("−"));
    buttons[0]->setOnTap(zoomTo(_nextZoom(-10)));
    buttons[1]->setLabel(QString::number(percentOf(viewer_->zoom())) + QStringLiteral("%"));
    // The percentage button scrolls to the top of the page now in the middle of the view, or to
    // page 1 when there is none.
    buttons[1]->setOnTap([viewer] {
        if (viewer) viewer->goToPage(viewer->currentPage().value_or(1));
    });
    buttons[2]->setLabel(QStringLiteral("＋"));
    buttons[2]->setOnTap(zoomTo(_nextZoom(10)));
    zoomBar_->show();
    placeZoomBar();
}

void PdfPreview::placeZoomBar() {
    zoomBar_->adjustSize();
    const QSize size = zoomBar_->sizeHint();
    // The bar keeps its preferred size, kBarMargin away from the right and bottom edges, and is
    // raised above the viewer.
    zoomBar_->setGeometry(width() - kBarMargin - size.width(), height() - kBarMargin - size.height(), size.width(), size.height());
    zoomBar_->raise();
}

}  // namespace inkshade
