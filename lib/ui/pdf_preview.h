#pragma once

// The document view of a PDF (or of a picture wrapped into one): the pages in the page viewer, the
// occurrences of undecided and masked surfaces painted over them, the selected group's outlined and
// brought into view, the person's text selection handed to the model, an add entry in the context
// menu, and a zoom bar.

#include "app/app_model.h"
#include "pdf/pdf_text_locator.h"
#include "ui/pdf_view.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;

namespace inkshade {

class Btn;

// The zoom to go to from `zoom` by a step of `delta` percent: the next multiple of 10 % below
// (delta <= 0) or above, plus the rest of the step, clamped to [minScale, 8]; none when that
// changes the zoom by less than 0.001.
std::optional<double> nextZoomStep(int delta, double zoom, double minScale);

// A selected text as it goes to the model: every run of whitespace (as a regular expression's \s
// knows it, the ideographic space included) becomes one space, and the ends are trimmed.
QString selectionForModel(const QString& selected);

class PdfPreview : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    using Locate = std::function<QCoro::Task<QList<PdfTextHit>>(const PdfDocument&, QMap<int, PageText>, QStringList)>;

    // Shows `document` (owned by the model's current document, never released here). Hands its
    // clear-selection action to `registerClearSelection`, then refreshes. `locate` finds the
    // surfaces on the pages (the text locator when not given).
    PdfPreview(AppModel& model, const PdfDocument* document, std::function<void(Action)> registerClearSelection,
               Locate locate = {}, QWidget* parent = nullptr);
    ~PdfPreview() override;

    // A new configuration from the document pane (after every model change).
    void configure(const PdfDocument* document);

    PdfView* viewer() const { return viewer_; }
    const QList<PdfTextHit>& hits() const { return hits_; }
    const std::optional<QString>& surfaceSignature() const { return surfaceSignature_; }
    const std::optional<QString>& revealedKey() const { return revealedKey_; }
    int locateGeneration() const { return locateGeneration_; }
    // The zoom bar's three buttons ("−", the percentage, "＋"); empty while the viewer is not ready.
    QList<Btn*> zoomButtons() const;

    // The surfaces to locate for the model's groups and the signature of that list.
    static std::pair<QStringList, QString> surfacesToLocate(const QList<EntityGroupPtr>& groups);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SurfaceState {
        MaskDecision decision = MaskDecision::undecided;
        bool selected = false;
    };

    QCoro::Task<void> _refresh();
    void _revealSelected();
    void moveToPendingReveal();
    void _paint(QPainter& painter, const PdfDrawnPage& page) const;
    void _zoomBar();
    void placeZoomBar();
    std::optional<double> _nextZoom(int delta) const;
    void menuAboutToShow(QMenu& menu);
    static QCoro::Task<void> takeSelection(QPointer<PdfPreview> self);

    QPointer<AppModel> model_;
    const PdfDocument* document_;
    Locate locate_;
    PdfView* viewer_;
    QWidget* zoomBar_;
    QHBoxLayout* zoomLayout_;

    QHash<QString, SurfaceState> surfaceStates_;
    QList<PdfTextHit> hits_;
    std::optional<QString> revealedKey_;
    std::optional<QString> surfaceSignature_;
    int locateGeneration_ = 0;
    // Where the last reveal goes while the viewer is not ready: a page (from 1) and a rectangle.
    std::optional<std::pair<int, PageRect>> pendingReveal_;
};

}  // namespace inkshade
