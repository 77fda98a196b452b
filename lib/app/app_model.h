#pragma once
// The application's state: the open documents, the entity groups and their decisions, the undo
// history, the redaction cache, progress and notices, and the operations that change them
// (loading, analysis, review, redaction, export). It lives on the user-interface thread; its
// asynchronous operations are coroutines that await work done elsewhere, so the window never
// waits for them. Every change that a screen shows ends with `changed()`.

#include "app/app_services.h"
#include "app/loaded_document.h"
#include "app/ordered_map.h"
#include "core/model.h"
#include "core/progress.h"
#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace inkshade {

// One coloured range of the current document's text in the text view.
struct TextHighlight {
    QColor color;
    Span range;
};

// One undo step: (group key, the group's decision before the change), in the order of the changes.
using UndoStep = QList<std::pair<QString, MaskDecision>>;

// Page numbers (from 1) by document name, in the order of the documents.
using DocumentPages = QList<std::pair<QString, QList<int>>>;

class AppModel : public QObject {
    Q_OBJECT

public:
    // The model with the given collaborators (`AppServices::standard` for the real ones); they
    // must be given (std::invalid_argument otherwise).
    explicit AppModel(std::shared_ptr<AppServices> services, QObject* parent = nullptr);
    ~AppModel() override;

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // ---- fields -----------------------------------------------------------------------------

    // The open documents in load order.
    const QList<LoadedDocumentPtr>& documents() const { return documents_; }
    std::optional<std::int64_t> currentDocumentId() const { return currentDocumentId_; }
    // The groups of the last rebuild, in their order. Decisions and tokens change in place.
    const QList<EntityGroupPtr>& groups() const { return groups_; }
    // The notice at the bottom of the window.
    const std::optional<QString>& toast() const { return toast_; }
    bool analyzing() const { return analyzing_; }
    bool analysisPending() const { return analysisPending_; }
    PreviewMode previewMode() const { return previewMode_; }
    const std::optional<QString>& selectedKey() const { return selectedKey_; }
    bool mappingOpen() const { return mappingOpen_; }
    bool onlyUnconfirmed() const { return onlyUnconfirmed_; }
    const QString& pendingSelection() const { return pendingSelection_; }
    EntityKind manualKind() const { return manualKind_; }
    // The offset in the current text to which the text view scrolls.
    std::optional<qsizetype> revealOffset() const { return revealOffset_; }
    TokenScheme scheme() const { return scheme_; }
    const QList<EntityGroupPtr>& manualGroups() const { return manualGroups_; }
    const OrderedMap<QString, MaskDecision>& decisions() const { return decisions_; }
    const OrderedMap<QString, QString>& rememberedTokens() const { return rememberedTokens_; }
    std::int64_t analyzeGeneration() const { return analyzeGeneration_; }
    std::int64_t nextDocumentId() const { return nextDocumentId_; }
    bool loading() const { return loading_; }
    bool redacting() const { return redacting_; }
    std::optional<double> progressFraction() const { return progressFraction_; }
    const std::optional<QString>& progressLabel() const { return progressLabel_; }
    bool cancelRequested() const { return cancelRequested_; }
    int lastPercent() const { return lastPercent_; }
    const QList<UndoStep>& undoStack() const { return undoStack_; }

    // The fields the screens write themselves. Each only stores; the screen then calls `notify`.
    void setMappingOpen(bool open) { mappingOpen_ = open; }
    void setOnlyUnconfirmed(bool only) { onlyUnconfirmed_ = only; }
    void setPendingSelection(const QString& text) { pendingSelection_ = text; }
    void setManualKind(EntityKind kind) { manualKind_ = kind; }
    void setPreviewMode(PreviewMode mode) { previewMode_ = mode; }
    void setToast(std::optional<QString> toast) { toast_ = std::move(toast); }

    // Tells the listeners that the model changed (emits `changed()`); nothing after `dispose`.
    void notify();

    // ---- reading ----------------------------------------------------------------------------

    // The document whose id is `currentDocumentId`, else the first document; null without any.
    LoadedDocumentPtr currentDocument() const;
    bool hasDocument() const { return !documents_.isEmpty(); }
    // The current document's text, or "" without documents.
    QString inputText() const;
    // Loading, a pending or running analysis, or a redaction.
    bool isBusy() const { return loading_ || analysisPending_ || analyzing_ || redacting_; }
    bool canCancel() const { return isBusy() && !cancelRequested_; }
    bool annotationTextWarning() const;
    bool myNumberWarning() const;
    // Pages read by OCR, pages without text and pages whose reading failed, by document name.
    // Documents of the same name share one entry: the place of the first with pages, the pages of
    // the last.
    DocumentPages ocrPages() const;
    DocumentPages noTextPages() const;
    DocumentPages scanFailedPages() const;

    // ---- progress and stopping --------------------------------------------------------------

    // A progress whose reports reach the model under `label` (reports that change neither the
    // whole percent nor the label are dropped) and whose cancel test is `cancelRequested`.
    Progress _progressFor(const QString& label);
    void _clearProgress();
    // Asks the running operation to stop, when something runs.
    void requestCancel();

    // Releases documents, pipeline and OCR engine; no notification afterwards. Once per run.
    void dispose();

    // ---- opening, switching, closing --------------------------------------------------------

    // Opens the files, adds them as documents, sets the notice and schedules analysis.
    QCoro::Task<void> load(QStringList paths);
    // Page callbacks of PDF intake: text inside pictures of a page with a text layer, and a whole
    // page without one.
    QCoro::Task<std::optional<PageText>> _readEmbedded(PdfPage page, PageText textLayer);
    QCoro::Task<PageText> _readByOcr(PdfPage page);
    // The one OCR engine, created on first use.
    QCoro::Task<std::shared_ptr<PageReader>> _ocr();
    void selectDocument(std::int64_t id);
    QCoro::Task<void> closeDocument(std::int64_t id);
    QCoro::Task<void> closeAll();

    // ---- analysis ---------------------------------------------------------------------------

    // Requests an analysis 400 ms from now, superseding every earlier request.
    void scheduleAnalyze();
    QCoro::Task<void> _analyze(std::int64_t generation);
    // Replaces `groups` from the detections, the hand-made groups, the decisions and the tokens.
    // Does not notify.
    void _rebuildGroups();
    QList<DetectedEntity> allEntities() const;

    // ---- review -----------------------------------------------------------------------------

    EntityGroupPtr selectedGroup() const;
    // All groups, or only the undecided ones while `onlyUnconfirmed` is set.
    QList<EntityGroupPtr> visibleGroups() const;
    // Moves the selection by `step` (+1 down, -1 up) among the visible groups.
    void moveSelection(int step);
    void selectGroup(const QString& key);
    void _revealSelectedGroup();
    void setDecision(const QString& key, MaskDecision decision);
    void decideSelected(MaskDecision decision);
    void _advanceSelection(const QString& key);
    // Every undecided group becomes `mask`, as one undo step.
    void maskAll();
    void undoLastDecision();
    // Adds `pendingSelection` as a hand-made group decided `mask`.
    void addManualSelection();
    int unconfirmedCount() const;
    int confirmedCount() const;
    int maskCount() const;
    int keepCount() const;
    // Matches of each of the group's surfaces in each open document's text, summed.
    int occurrences(const EntityGroup& group) const;
    // Matches of the trimmed string in all open documents' texts (0 when it is empty).
    int countOccurrences(const QString& text) const;
    // Names of the open documents whose text contains one of the group's surfaces, in order.
    QStringList documentNames(const EntityGroup& group) const;
    // The coloured ranges of the current document's text, ordered by start, never overlapping.
    QList<TextHighlight> textHighlights() const;
    // Stores the scheme and assigns every token anew; nothing when it is the current scheme.
    void setScheme(TokenScheme scheme);
    void _reassignTokens();

    // ---- redaction cache --------------------------------------------------------------------

    // The current document's open PDF, or null (no document, a text document).
    const PdfDocument* pdfDocument() const;
    // Makes the current document's redacted output when it is missing and nothing runs.
    QCoro::Task<void> ensureRedacted();
    // Redacts `document` and caches the result; true when a result was cached.
    QCoro::Task<bool> _redact(LoadedDocumentPtr document, bool quiet);
    QString _redactSignature() const;
    // Drops the caches made for another signature; in the masked preview starts `ensureRedacted`.
    void _invalidateRedacted();
    // The current document's redacted output (PNG or PDF bytes), made first when missing; none
    // after a failure, whose notice is then set.
    QCoro::Task<std::optional<QByteArray>> redactedBytesForCurrent();

    // ---- export -----------------------------------------------------------------------------

    // The current document's text with the masked groups replaced ("" without a document).
    QString maskedText() const;
    QCoro::Task<void> copyMaskedText();
    // Documents are open, nothing runs, groups exist, every group is decided and every document
    // is analysed.
    bool canExport() const;
    // Writes every document's redacted output (masked text for text documents), or with
    // `redacted` unset every document's masked text, into `folder`; sets a summary notice.
    QCoro::Task<void> exportAll(bool redacted, QString folder);

signals:
    void changed();

private:
    // Per-file step of `load`; the document, or null when it was dropped as a duplicate.
    QCoro::Task<LoadedDocumentPtr> _loadOne(QString path, QString name);
    LoadedDocumentPtr _documentById(std::int64_t id) const;
    bool _isOpen(const LoadedDocument* document) const;
    QString _allTexts() const;
    DocumentPages _pagesByName(QList<int> (*pages)(const LoadedDocument&)) const;
    QCoro::Task<std::shared_ptr<DetectionPipeline>> _pipeline();
    // What a rebuild of the groups reads, taken on this thread so that the grouping itself can run
    // on the pool; the groups made from it; whether it still equals the model's; and the groups
    // taken into the model (tokens remembered, selection kept valid, caches invalidated).
    struct GroupInputs;
    GroupInputs _groupInputs() const;
    static QList<EntityGroupPtr> _buildGroups(const GroupInputs& inputs);
    bool _groupInputsCurrent(const GroupInputs& inputs) const;
    void _takeGroups(QList<EntityGroupPtr> groups);
    // Starts `ensureRedacted` without awaiting it.
    void _startEnsureRedacted();
    // One progress report under `label`.
    void _takeReport(const QString& label, double fraction);

    std::shared_ptr<AppServices> services_;
    // Lets detached operations see that the model is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool disposed_ = false;

    QList<LoadedDocumentPtr> documents_;
    std::optional<std::int64_t> currentDocumentId_;
    QList<EntityGroupPtr> groups_;
    std::optional<QString> toast_;
    bool analyzing_ = false;
    bool analysisPending_ = false;
    PreviewMode previewMode_ = PreviewMode::original;
    std::optional<QString> selectedKey_;
    bool mappingOpen_ = false;
    bool onlyUnconfirmed_ = false;
    QString pendingSelection_;
    EntityKind manualKind_ = EntityKind::custom;
    std::optional<qsizetype> revealOffset_;
    TokenScheme scheme_ = TokenScheme::blackout;
    // The pending creations of the pipeline and the OCR engine, shared by every caller during the
    // creation and kept afterwards.
    struct PipelineSlot;
    struct ReaderSlot;
    std::shared_ptr<PipelineSlot> pipelineFuture_;
    std::shared_ptr<ReaderSlot> ocrEngineFuture_;
    QList<EntityGroupPtr> manualGroups_;
    OrderedMap<QString, MaskDecision> decisions_;
    OrderedMap<QString, QString> rememberedTokens_;
    QTimer* analyzeTimer_ = nullptr;
    std::int64_t analyzeGeneration_ = 0;
    std::int64_t nextDocumentId_ = 1;
    bool loading_ = false;
    bool redacting_ = false;
    std::optional<double> progressFraction_;
    std::optional<QString> progressLabel_;
    bool cancelRequested_ = false;
    int lastPercent_ = -1;
    QList<UndoStep> undoStack_;
};

}  // namespace inkshade
