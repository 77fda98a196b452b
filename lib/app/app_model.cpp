/*
 * Holds the state of the masking app and drives the asynchronous work on it. That state is the
 * open documents, their detections, the groups under review with their decisions and tokens, and
 * progress and toast text. Loading reads each file through AppServices and turns pictures and PDFs
 * into text through embedded text and OCR. It then schedules a debounced analysis, which runs the
 * detection pipeline per document and builds entity groups on the thread pool. Review edits
 * decisions with an undo stack, and each change to groups, decisions or scheme drops cached
 * redactions whose signature no longer matches. Coroutines hold a weak pointer to alive_ and
 * return after an await once the model is gone, while generation counters and signatures catch
 * work made stale meanwhile.
 */
#include "app/app_model.h"

#include "app/failure_name.h"
#include "app/pending_creation.h"
#include "core/document_load_error.h"
#include "core/masking.h"
#include "core/resolver.h"
#include "core/rule_detector.h"
#include "core/serial_worker.h"
#include "core/surface_matcher.h"
#include "pdf/ocr/embedded_text.h"

#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

namespace inkshade {

// Each slot is kept in pipelineFuture_ or ocrEngineFuture_, so callers arriving while a creation
// is pending reuse the same slot instead of starting another creation.
struct AppModel::PipelineSlot : PendingCreation<DetectionPipeline> {};
struct AppModel::ReaderSlot : PendingCreation<PageReader> {};

// A snapshot of everything _buildGroups reads, copied on the main thread so grouping can run on
// the pool; _groupInputsCurrent compares it back against the model afterwards.
struct AppModel::GroupInputs {
    QList<QList<DetectedEntity>> entities;  // of each document, in order
    QStringList texts;                      // of each document, in order
    QList<EntityGroupPtr> manual;           // the hand-made groups; never changed in place
    OrderedMap<QString, MaskDecision> decisions;
    OrderedMap<QString, QString> rememberedTokens;
    TokenScheme scheme = TokenScheme::blackout;
};

namespace {

// scheduleAnalyze restarts a single-shot timer of this length, so several loads within 400 ms lead
// to one analysis run.
constexpr int kAnalyzeDelayMs = 400;

// The alpha is set per highlight in textHighlights, stronger for the selected group.
const QColor kUndecidedGrey(0x7A, 0x7A, 0x7A);

// The extensions by which a file is taken for a picture.
bool isPictureExtension(const QString& ext) {
    // The lookup is case-sensitive; _loadOne lowercases the extension before asking.
    static const QSet<QString> kPictures{
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("gif"),
    };
    return kPictures.contains(ext);
}

// Releases a document's PDF in the background; a failure of the release changes nothing.
QCoro::Task<void> releaseDetached(LoadedDocumentPtr document) {
    // The document is taken by value, so the coroutine frame keeps it alive while dispose returns
    // without waiting for the release.
    try {
        QCoro::Task<void> release = document->pdf.release();
        co_await std::move(release);
    } catch (...) {
    }
}

// A page callback for a model that is gone: the page reads as cancelled.
QCoro::Task<PageText> pageCancelled() {
    // The co_return below makes this a coroutine, so the throw is stored in the returned task and
    // surfaces as Cancelled where the loader awaits it, not at the call.
    throw Cancelled();
    co_return PageText();
}

// Same as pageCancelled, for the embedded-text reader's result type.
QCoro::Task<std::optional<PageText>> embeddedCancelled() {
    throw Cancelled();
    co_return std::nullopt;
}

// Code points of a string (a surrogate pair counts once).
qsizetype codePointLength(const QString& s) {
    // A low surrogate right after a high surrogate is not counted: one letter plus an emoji
    // outside the BMP is three UTF-16 units but two code points.
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!(s.at(i).isLowSurrogate() && i > 0 && s.at(i - 1).isHighSurrogate())) ++n;
    }
    return n;
}

// Built from each group's copy(), so the list handed to masking, redaction or token reassignment
// is not the list groups_ keeps editing.
QList<EntityGroupPtr> copiesOf(const QList<EntityGroupPtr>& groups) {
    QList<EntityGroupPtr> out;
    out.reserve(groups.size());
    for (const EntityGroupPtr& g : groups) out.append(g->copy());
    return out;
}

// The masked text, made on the thread pool (a long text takes a while).
QCoro::Task<QString> maskOffThread(QString text, QList<EntityGroupPtr> groups) {
    // Text and groups are moved into the lambda, so the pool task owns its inputs and reads
    // nothing from the model.
    return runOnPool(QThreadPool::globalInstance(), [text = std::move(text), groups = std::move(groups)] {
        return Masker::mask(text, groups);
    });
}

// A file name for the folder export that stays inside the folder: no path separators, no name made
// only of dots, no control characters.
QString safeBaseName(QString base) {
    // Separators and characters below 0x20 become underscores, e.g. "a/b" gives "a_b"; then an
    // empty or dots-only name such as ".." becomes "document".
    for (QChar& c : base) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20) c = u'_';
    }
    bool onlyDots = true;
    for (QChar c : base) onlyDots = onlyDots && c == u'.';
    if (base.isEmpty() || onlyDots) return QStringLiteral("document");
    return base;
}

// The strings of `needles` that occur in `text`, found in one pass: only positions whose character
// starts some needle are looked at, and there only the needles' lengths.
QSet<QString> occurringIn(const QSet<QString>& needles, QStringView text) {
    QSet<QString> found;
    if (needles.isEmpty()) return found;
    // One flag per UTF-16 unit, set for each needle's first unit, plus the distinct needle
    // lengths; empty needles are skipped and never found.
    std::vector<bool> starts(0x10000, false);
    QList<qsizetype> lengths;
    for (const QString& n : needles) {
        if (n.isEmpty()) continue;
        starts[n.at(0).unicode()] = true;
        if (!lengths.contains(n.size())) lengths.append(n.size());
    }
    // The scan stops once every needle is found. With needles {"AB","C"} and text "xABC", only 'A'
    // and 'C' are tried: at 'A', lengths 2 and 1 give "AB" and "A", and at 'C', "C".
    for (qsizetype i = 0; i < text.size() && found.size() < needles.size(); ++i) {
        if (!starts[text[i].unicode()]) continue;
        for (qsizetype length : lengths) {
            if (i + length > text.size()) continue;
            const QString candidate = text.mid(i, length).toString();
            if (needles.contains(candidate)) found.insert(candidate);
        }
    }
    return found;
}

}  // namespace

AppModel::AppModel(std::shared_ptr<AppServices> services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // A null services pointer is refused at construction, so every other method may use services_
    // without a check.
    if (!services_) throw std::invalid_argument("AppModel needs its collaborators");
}

AppModel::~AppModel() {
    // alive_ is reset before dispose, so suspended coroutines and progress callbacks see it
    // expired and stop instead of touching the model.
    alive_.reset();
    if (!disposed_) dispose();
}

void AppModel::notify() {
    // After dispose no changed signal is emitted, even though coroutines may still finish their
    // steps.
    if (!disposed_) emit changed();
}

// ---- reading ------------------------------------------------------------------------------------

LoadedDocumentPtr AppModel::currentDocument() const {
    // When no id is set, or the id names a closed document, the first open document is current.
    if (documents_.isEmpty()) return nullptr;
    if (currentDocumentId_) {
        if (LoadedDocumentPtr d = _documentById(*currentDocumentId_)) return d;
    }
    return documents_.first();
}

QString AppModel::inputText() const {
    const LoadedDocumentPtr d = currentDocument();
    return d ? d->text : QString();
}

bool AppModel::annotationTextWarning() const {
    return std::any_of(documents_.begin(), documents_.end(), [](const auto& d) { return d->hasAnnotationText; });
}

bool AppModel::myNumberWarning() const {
    return std::any_of(documents_.begin(), documents_.end(), [](const auto& d) { return d->possibleMyNumber; });
}

// Documents with no pages in the list are skipped. Two documents with the same name share one
// entry, placed at the first one's position, with the later document's list replacing the earlier.
DocumentPages AppModel::_pagesByName(QList<int> (*pages)(const LoadedDocument&)) const {
    DocumentPages out;
    for (const LoadedDocumentPtr& d : documents_) {
        QList<int> p = pages(*d);
        if (p.isEmpty()) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == d->name; });
        if (it == out.end()) {
            out.append({d->name, std::move(p)});
        } else {
            it->second = std::move(p);
        }
    }
    return out;
}

DocumentPages AppModel::ocrPages() const {
    return _pagesByName([](const LoadedDocument& d) {
        QList<int> pages;
        // Keys are page indexes from zero, shown as page numbers from one: key 0 appears as page
        // 1.
        for (int index : d.ocrPages.keys()) pages.append(index + 1);
        return pages;
    });
}

DocumentPages AppModel::noTextPages() const {
    return _pagesByName([](const LoadedDocument& d) { return d.noTextPages; });
}

DocumentPages AppModel::scanFailedPages() const {
    return _pagesByName([](const LoadedDocument& d) { return d.scanFailedPages; });
}

LoadedDocumentPtr AppModel::_documentById(std::int64_t id) const {
    for (const LoadedDocumentPtr& d : documents_) {
        if (d->id == id) return d;
    }
    return nullptr;
}

// Compared by address, so a separate document with the same name and text does not count as this
// one.
bool AppModel::_isOpen(const LoadedDocument* document) const {
    return std::any_of(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == document; });
}

QString AppModel::_allTexts() const {
    QStringList texts;
    texts.reserve(documents_.size());
    for (const LoadedDocumentPtr& d : documents_) texts.append(d->text);
    // Joined with a newline, as _buildGroups joins its texts, so token assignment sees the same
    // combined text in both paths.
    return texts.join(u'\n');
}

// ---- progress -----------------------------------------------------------------------------------

Progress AppModel::_progressFor(const QString& label) {
    // The callbacks capture this raw but test the weak pointer first. The second callback tells
    // running work to stop when the model is gone or cancellation was requested.
    const std::weak_ptr<bool> alive = alive_;
    return Progress(
        [this, alive, label](double fraction) {
            if (!alive.expired()) _takeReport(label, fraction);
        },
        // A model that is gone stops whatever still works for it.
        [this, alive] { return alive.expired() || cancelRequested_; });
}

void AppModel::_takeReport(const QString& label, double fraction) {
    // Reports are thinned to whole-percent steps: 0.501 and 0.504 both round to 50, so the second
    // is dropped unless its label differs.
    const int percent = int(std::round(fraction * 100));
    if (percent == lastPercent_ && progressLabel_ == label) return;
    lastPercent_ = percent;
    progressFraction_ = fraction;
    progressLabel_ = label;
    notify();
}

void AppModel::_clearProgress() {
    progressFraction_.reset();
    progressLabel_.reset();
    cancelRequested_ = false;
    // -1 matches no rounded percent, so the next report, even at 0%, is taken.
    lastPercent_ = -1;
}

void AppModel::requestCancel() {
    // Only the flag is set here; running work sees it through the progress stop callback, and
    // _clearProgress lowers it again.
    if (!isBusy()) return;
    cancelRequested_ = true;
    progressLabel_ = QStringLiteral("中断しています…");
    notify();
}

// The timer is stopped, pending creations are disposed once they complete, and PDFs are released
// in the background; disposed_ makes repeated calls do nothing.
void AppModel::dispose() {
    if (disposed_) return;
    if (analyzeTimer_) analyzeTimer_->stop();
    if (pipelineFuture_) pipelineFuture_->disposeWhenCreated();
    if (ocrEngineFuture_) ocrEngineFuture_->disposeWhenCreated();
    for (const LoadedDocumentPtr& d : documents_) {
        if (d->hasPdf()) releaseDetached(d);
    }
    disposed_ = true;
}

// ---- opening ------------------------------------------------------------------------------------

QCoro::Task<void> AppModel::load(QStringList paths) {
    // Files are loaded one after another, each with loading_ raised and its progress cleared
    // afterwards. A cancellation stops after the current file, and failures are gathered by name
    // for the closing toast.
    const std::weak_ptr<bool> alive = alive_;
    cancelRequested_ = false;
    int loaded = 0;
    QStringList failures;
    bool stopped = false;
    for (const QString& path : paths) {
        // The name is the part after the last '/', or the whole path when there is none.
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        loading_ = true;
        notify();
        try {
            QCoro::Task<LoadedDocumentPtr> one = _loadOne(path, name);
            LoadedDocumentPtr document = co_await std::move(one);
            if (alive.expired()) co_return;
            // _loadOne returns null for a duplicate or an expired model, so a duplicate counts
            // neither as loaded nor as a failure.
            if (document) ++loaded;
        } catch (const Cancelled&) {
            stopped = true;
        } catch (const DocumentLoadException& e) {
            failures.append(name + QStringLiteral("（") + message(e.error()) + QStringLiteral("）"));
        } catch (const Exception&) {
            failures.append(name);
        } catch (const std::bad_alloc&) {
            // A file too large for the memory left: the environment failed, not the program.
            failures.append(name);
        } catch (...) {
            // Unknown exceptions clear the busy state, if the model still exists, and are rethrown
            // to the caller.
            if (!alive.expired()) {
                loading_ = false;
                _clearProgress();
            }
            throw;
        }
        if (alive.expired()) co_return;
        loading_ = false;
        _clearProgress();
        if (stopped) break;
    }
    // The first open document becomes current when none is selected yet.
    if (!currentDocumentId_ && !documents_.isEmpty()) currentDocumentId_ = documents_.first()->id;
    // Analysis runs only when something new arrived, since duplicates and failures change no
    // detections.
    if (loaded > 0) scheduleAnalyze();

    QStringList parts;
    if (loaded > 0) {
        parts.append(QString::number(loaded) + QStringLiteral("ファイルを読み込みました（全") +
                     QString::number(documents_.size()) + QStringLiteral("ファイル）"));
    }
    if (stopped) parts.append(QStringLiteral("読み込みを中断しました"));
    if (!failures.isEmpty()) parts.append(QStringLiteral("読み込めません: ") + failures.join(QStringLiteral(" / ")));
    // Pages that failed to scan are listed for every open document, not only those loaded by this
    // call.
    QStringList scanFailures;
    for (const LoadedDocumentPtr& d : documents_) {
        if (d->scanFailedPages.isEmpty()) continue;
        QStringList pages;
        for (int p : d->scanFailedPages) pages.append(QString::number(p));
        scanFailures.append(d->name + QStringLiteral(" の") + pages.join(u'・') + QStringLiteral("ページ目"));
    }
    if (!scanFailures.isEmpty()) {
        parts.append(scanFailures.join(u'、') + QStringLiteral("は文字の読み取りに失敗しました（目視で確認してください）"));
    }
    toast_ = parts.join(QStringLiteral(" ・ "));
    notify();
}

// The kind comes from the extension: picture extensions first, then ".pdf", and anything else is
// decoded as text. Services are held in a local copy so they outlive the awaits.
QCoro::Task<LoadedDocumentPtr> AppModel::_loadOne(QString path, QString name) {
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<AppServices> services = services_;

    QCoro::Task<QByteArray> reading = services->readFile(path);
    QByteArray bytes = co_await std::move(reading);
    if (alive.expired()) co_return LoadedDocumentPtr();

    const qsizetype dot = path.lastIndexOf(u'.');
    // "Photo.JPG" is a picture, "scan.pdf" a PDF, and "notes.md" text.
    const bool isPicture = dot >= 0 && isPictureExtension(path.mid(dot + 1).toLower());
    const bool isPdf = !isPicture && path.toLower().endsWith(QLatin1String(".pdf"));

    auto document = std::make_shared<LoadedDocument>();
    if (!isPicture && !isPdf) {
        QCoro::Task<std::optional<QString>> decoding = services->decodeText(std::move(bytes));
        std::optional<QString> text = co_await std::move(decoding);
        if (alive.expired()) co_return LoadedDocumentPtr();
        // Text that cannot be decoded becomes an unreadable load error, reported with its message
        // in load.
        if (!text) throw DocumentLoadException(DocumentLoadError::unreadable);
        // The id is taken only after the text is decoded, so a file that fails here uses no id.
        document->id = nextDocumentId_++;
        document->name = name;
        document->text = std::move(*text);
    } else {
        WrappedPicture wrapped;
        if (isPicture) {
            QCoro::Task<WrappedPicture> wrapping = services->wrapImageInPdf(std::move(bytes));
            wrapped = co_await std::move(wrapping);
            if (alive.expired()) co_return LoadedDocumentPtr();
            bytes = wrapped.pdf;
        }
        ReadEmbedded readEmbedded;
        // Only real PDFs get the embedded-text reader; for pictures readEmbedded stays empty and
        // only the OCR reader is passed.
        if (!isPicture) {
            // Each call checks alive, and once the model is gone it returns a task that fails with
            // Cancelled instead of calling into the model.
            readEmbedded = [this, alive](PdfPage page, PageText textLayer) {
                return alive.expired() ? embeddedCancelled() : _readEmbedded(std::move(page), std::move(textLayer));
            };
        }
        ReadByOcr readByOcr = [this, alive](PdfPage page) {
            return alive.expired() ? pageCancelled() : _readByOcr(std::move(page));
        };
        Progress progress = _progressFor(name + QStringLiteral(" を読んでいます…"));
        QCoro::Task<PdfLoadResult> intake =
            services->loadPdf(bytes, std::move(readEmbedded), std::move(readByOcr), std::move(progress));
        PdfLoadResult result = co_await std::move(intake);
        if (alive.expired()) co_return LoadedDocumentPtr();

        document->id = nextDocumentId_++;
        document->name = name;
        document->text = std::move(result.text);
        document->pdf = std::move(result.document);
        document->isImage = isPicture;
        document->imageWidth = isPicture ? wrapped.width : 0;
        document->imageHeight = isPicture ? wrapped.height : 0;
        document->noTextPages = std::move(result.noTextPages);
        document->scanFailedPages = std::move(result.scanFailedPages);
        document->ocrSpans = std::move(result.ocrSpans);
        document->ocrPages = std::move(result.ocrPages);
        // Only real PDFs are checked for annotations that carry text; pictures keep the default.
        if (isPdf) {
            QCoro::Task<bool> annotations = services->hasTextBearingAnnotations(bytes, document->pdf);
            const bool hasAnnotationText = co_await std::move(annotations);
            if (alive.expired()) co_return LoadedDocumentPtr();
            document->hasAnnotationText = hasAnnotationText;
        }
    }

    // A document with the same name and the same text as an open one is a duplicate. Its PDF is
    // released and null is returned, so it is never added.
    const bool duplicate = std::any_of(documents_.begin(), documents_.end(), [&](const LoadedDocumentPtr& d) {
        return d->name == document->name && d->text == document->text;
    });
    if (duplicate) {
        if (document->hasPdf()) {
            QCoro::Task<void> release = document->pdf.release();
            co_await std::move(release);
        }
        co_return LoadedDocumentPtr();
    }
    documents_.append(document);
    co_return document;
}

// A failure callback compares the raw slot pointer with ocrEngineFuture_, so it only forgets its
// own slot and never a newer one created after closeAll.
QCoro::Task<std::shared_ptr<PageReader>> AppModel::_ocr() {
    // A creation that fails at once forgets itself inside `fill`: the slot is held here.
    const std::shared_ptr<ReaderSlot> slot = ocrEngineFuture_ ? ocrEngineFuture_ : std::make_shared<ReaderSlot>();
    if (!ocrEngineFuture_) {
        ocrEngineFuture_ = slot;
        // A failed creation is forgotten, so that the next page tries again.
        slot->fill(services_->createPageReader(), [this, alive = std::weak_ptr<bool>(alive_), raw = slot.get()] {
            if (!alive.expired() && ocrEngineFuture_.get() == raw) ocrEngineFuture_.reset();
        });
    }
    return slot->get();
}

// When orphans finds no detected region beyond the text layer's character boxes, the page keeps
// its layer and nullopt is returned. Otherwise OCR reads the page, given the layer's character
// boxes, and its text is appended to the layer unless blank.
QCoro::Task<std::optional<PageText>> AppModel::_readEmbedded(PdfPage page, PageText textLayer) {
    const std::weak_ptr<bool> alive = alive_;
    QCoro::Task<std::shared_ptr<PageReader>> engineTask = _ocr();
    const std::shared_ptr<PageReader> engine = co_await std::move(engineTask);
    QCoro::Task<QList<PageRect>> detection = engine->detectTextRegions(page);
    const QList<PageRect> regions = co_await std::move(detection);
    if (EmbeddedText::orphans(regions, textLayer.charRects()).isEmpty()) co_return std::nullopt;
    if (alive.expired()) throw Cancelled();
    Progress progress = _progressFor(QStringLiteral("画像の中の文字を読んでいます…"));
    QCoro::Task<PageText> reading = engine->read(page, std::move(progress), textLayer.charRects());
    const PageText read = co_await std::move(reading);
    if (isBlank(read.text())) co_return std::nullopt;
    co_return textLayer.append(read);
}

// The whole page is read by OCR with no character boxes to respect; the model must still exist
// once the engine is ready.
QCoro::Task<PageText> AppModel::_readByOcr(PdfPage page) {
    const std::weak_ptr<bool> alive = alive_;
    QCoro::Task<std::shared_ptr<PageReader>> engineTask = _ocr();
    const std::shared_ptr<PageReader> engine = co_await std::move(engineTask);
    if (alive.expired()) throw Cancelled();
    Progress progress = _progressFor(QStringLiteral("スキャンページを読んでいます…"));
    QCoro::Task<PageText> reading = engine->read(std::move(page), std::move(progress), std::nullopt);
    co_return co_await std::move(reading);
}

// ---- switching and closing ----------------------------------------------------------------------

void AppModel::selectDocument(std::int64_t id) {
    // The pending selection belongs to the previous document's text, so it is cleared; in masked
    // preview the new document's redaction starts.
    currentDocumentId_ = id;
    pendingSelection_.clear();
    if (previewMode_ == PreviewMode::masked) _startEnsureRedacted();
    notify();
}

// The document is removed before its PDF is released, so loops that await meanwhile no longer see
// it.
QCoro::Task<void> AppModel::closeDocument(std::int64_t id) {
    const std::weak_ptr<bool> alive = alive_;
    const LoadedDocumentPtr found = _documentById(id);
    documents_.removeIf([id](const LoadedDocumentPtr& d) { return d->id == id; });
    if (found && found->hasPdf()) {
        QCoro::Task<void> release = found->pdf.release();
        co_await std::move(release);
        if (alive.expired()) co_return;
    }
    // A current document that was closed is replaced by the first remaining one.
    if (currentDocumentId_ == id) {
        currentDocumentId_ = documents_.isEmpty() ? std::nullopt : std::optional<std::int64_t>(documents_.first()->id);
    }
    // Closing the last document resets everything through closeAll.
    if (documents_.isEmpty()) {
        QCoro::Task<void> closing = closeAll();
        co_await std::move(closing);
        co_return;
    }
    // Manual groups whose surfaces occur in no remaining text are dropped, then groups are rebuilt
    // and decisions and tokens for keys that vanished are pruned.
    manualGroups_.removeIf([this](const EntityGroupPtr& g) {
        return std::none_of(documents_.begin(), documents_.end(), [&](const LoadedDocumentPtr& d) {
            return SurfaceMatcher::containsAny(g->surfaces, d->text);
        });
    });
    _rebuildGroups();
    QSet<QString> keys;
    for (const EntityGroupPtr& g : groups_) keys.insert(g->key());
    decisions_.retainKeys([&](const QString& k) { return keys.contains(k); });
    rememberedTokens_.retainKeys([&](const QString& k) { return keys.contains(k); });
    notify();
}

QCoro::Task<void> AppModel::closeAll() {
    const std::weak_ptr<bool> alive = alive_;
    // The list is swapped out first, so other code sees no documents while the PDFs are released
    // one by one.
    const QList<LoadedDocumentPtr> closing = std::exchange(documents_, {});
    for (const LoadedDocumentPtr& d : closing) {
        if (!d->hasPdf()) continue;
        QCoro::Task<void> release = d->pdf.release();
        co_await std::move(release);
        if (alive.expired()) co_return;
    }
    // The OCR engine slot is disposed and forgotten, while the pipeline slot is kept.
    if (std::shared_ptr<ReaderSlot> slot = std::exchange(ocrEngineFuture_, nullptr)) slot->disposeWhenCreated();
    manualGroups_.clear();
    decisions_.clear();
    rememberedTokens_.clear();
    groups_ = {};
    currentDocumentId_.reset();
    selectedKey_.reset();
    pendingSelection_.clear();
    previewMode_ = PreviewMode::original;
    onlyUnconfirmed_ = false;
    toast_.reset();
    notify();
}

// ---- analysis -----------------------------------------------------------------------------------

void AppModel::scheduleAnalyze() {
    // The timer is made once, parented to the model. Each call raises the generation, and the
    // timeout passes the generation current at that moment to _analyze.
    analysisPending_ = true;
    if (!analyzeTimer_) {
        analyzeTimer_ = new QTimer(this);
        analyzeTimer_->setSingleShot(true);
        analyzeTimer_->setInterval(kAnalyzeDelayMs);
        connect(analyzeTimer_, &QTimer::timeout, this, [this] {
            // The generation of the request that started the timer: every later request restarts it.
            QCoro::Task<void> run = _analyze(analyzeGeneration_);
            (void)run;
        });
    }
    analyzeTimer_->stop();
    ++analyzeGeneration_;
    analyzeTimer_->start();
    notify();
}

// Shares one pipeline creation across runs, just as _ocr does for the OCR engine, including the
// raw-pointer check in the failure callback.
QCoro::Task<std::shared_ptr<DetectionPipeline>> AppModel::_pipeline() {
    // A creation that fails at once forgets itself inside `fill`: the slot is held here.
    const std::shared_ptr<PipelineSlot> slot = pipelineFuture_ ? pipelineFuture_ : std::make_shared<PipelineSlot>();
    if (!pipelineFuture_) {
        pipelineFuture_ = slot;
        // A failed creation is forgotten, so that the next run tries again.
        slot->fill(services_->createPipeline(), [this, alive = std::weak_ptr<bool>(alive_), raw = slot.get()] {
            if (!alive.expired() && pipelineFuture_.get() == raw) pipelineFuture_.reset();
        });
    }
    return slot->get();
}

QCoro::Task<void> AppModel::_analyze(std::int64_t generation) {
    const std::weak_ptr<bool> alive = alive_;
    // With no documents, groups are cleared and the flags lowered without creating the pipeline.
    if (documents_.isEmpty()) {
        groups_ = {};
        analyzing_ = false;
        analysisPending_ = false;
        notify();
        co_return;
    }
    analyzing_ = true;
    notify();

    // Values are copied per document, so the loop holds no reference into documents_, which a
    // close can change between awaits.
    struct WorkItem {
        std::int64_t id;
        bool ocr;
        QList<Span> spans;
        QString text;
    };
    try {
        QCoro::Task<std::shared_ptr<DetectionPipeline>> creation = _pipeline();
        const std::shared_ptr<DetectionPipeline> pipeline = co_await std::move(creation);
        if (alive.expired()) co_return;

        QList<WorkItem> items;
        for (const LoadedDocumentPtr& d : documents_) {
            // Only documents not yet analyzed are detected again; earlier results stay on their
            // documents.
            if (!d->analyzed) items.append(WorkItem{d->id, !d->ocrPages.isEmpty(), d->ocrSpans, d->text});
        }
        const qsizetype m = items.size();
        bool outdated = false;
        // A newer request is checked before each document, so a stale run stops between files and
        // leaves the rest to the newer run.
        for (qsizetype i = 0; i < m; ++i) {
            if (analyzeGeneration_ != generation) {
                outdated = true;
                break;
            }
            const WorkItem& item = items[i];
            const QString label = m == 1 ? QStringLiteral("検出しています…")
                                         : QStringLiteral("検出しています… %1/%2ファイル").arg(i + 1).arg(m);
            // Each document gets an equal share of the bar: with m = 4, the third document reports
            // from 0.5 to 0.75.
            Progress slice = _progressFor(label).slice(double(i) / double(m), double(i + 1) / double(m));
            QCoro::Task<QList<DetectedEntity>> detection = pipeline->detect(item.text, item.ocr, item.spans, slice);
            QList<DetectedEntity> entities = co_await std::move(detection);
            if (alive.expired()) co_return;
            // The twelve-digit test normalizes the whole text: done on the pool as well.
            QCoro::Task<bool> myNumberTest = runOnPool(QThreadPool::globalInstance(), [text = item.text] {
                return RuleDetector().containsPossibleMyNumber(text);
            });
            const bool possibleMyNumber = co_await std::move(myNumberTest);
            if (alive.expired()) co_return;
            // A document closed during detection has its results dropped.
            const LoadedDocumentPtr d = _documentById(item.id);
            if (!d) continue;
            d->entities = std::move(entities);
            d->analyzed = true;
            d->possibleMyNumber = possibleMyNumber;
        }
        if (!outdated && analyzeGeneration_ == generation) {
            // Grouping thousands of detections takes a while: done on the pool from a snapshot.
            // When what it read changed meanwhile, the groups are made again from the model.
            const GroupInputs inputs = _groupInputs();
            QCoro::Task<QList<EntityGroupPtr>> building =
                runOnPool(QThreadPool::globalInstance(), [inputs] { return _buildGroups(inputs); });
            QList<EntityGroupPtr> built = co_await std::move(building);
            if (alive.expired()) co_return;
            if (_groupInputsCurrent(inputs)) {
                _takeGroups(std::move(built));
            } else {
                _rebuildGroups();
            }
            if (!selectedKey_ && !groups_.isEmpty()) selectedKey_ = groups_.first()->key();
        }
    } catch (const Cancelled&) {
        if (alive.expired()) co_return;
        toast_ = QStringLiteral("検出を中断しました（このファイルは書き出せません）");
    } catch (...) {
        if (alive.expired()) co_return;
        toast_ = QStringLiteral("解析エラー: ") + currentFailureName() + QStringLiteral("（このファイルは書き出せません）");
    }
    // A newer run owns the flags and progress, so a stale run leaves them for that run to clear.
    if (alive.expired() || analyzeGeneration_ != generation) co_return;
    _clearProgress();
    analyzing_ = false;
    analysisPending_ = false;
    if (previewMode_ == PreviewMode::masked) _startEnsureRedacted();
    notify();
}

QList<DetectedEntity> AppModel::allEntities() const {
    QList<DetectedEntity> all;
    for (const LoadedDocumentPtr& d : documents_) all.append(d->entities);
    return all;
}

// The QList copies share data with the documents' lists under Qt's implicit sharing;
// _groupInputsCurrent relies on this.
AppModel::GroupInputs AppModel::_groupInputs() const {
    GroupInputs inputs;
    inputs.entities.reserve(documents_.size());
    inputs.texts.reserve(documents_.size());
    for (const LoadedDocumentPtr& d : documents_) {
        inputs.entities.append(d->entities);
        inputs.texts.append(d->text);
    }
    inputs.manual = manualGroups_;
    inputs.decisions = decisions_;
    inputs.rememberedTokens = rememberedTokens_;
    inputs.scheme = scheme_;
    return inputs;
}

bool AppModel::_groupInputsCurrent(const GroupInputs& inputs) const {
    if (inputs.entities.size() != documents_.size() || inputs.manual != manualGroups_ || inputs.scheme != scheme_)
        return false;
    for (qsizetype i = 0; i < documents_.size(); ++i) {
        // A document's detections are only ever replaced as a whole: the same list still shares
        // the snapshot's data.
        const QList<DetectedEntity>& now = documents_[i]->entities;
        const QList<DetectedEntity>& then = inputs.entities[i];
        // An unchanged list still shares the snapshot's data pointer, so one pointer test replaces
        // comparing thousands of entities; empty lists are matched by size alone.
        if (now.size() != then.size() || (!now.isEmpty() && now.constData() != then.constData())) return false;
        if (documents_[i]->text != inputs.texts[i]) return false;
    }
    // Decisions or tokens changed during grouping also make the result stale.
    return inputs.decisions == decisions_ && inputs.rememberedTokens == rememberedTokens_;
}

// Runs on the pool with only the snapshot. Proposed groups get their stored decision, or
// undecided, and the first group of each key is the one manual groups merge into.
QList<EntityGroupPtr> AppModel::_buildGroups(const GroupInputs& inputs) {
    QList<DetectedEntity> entities;
    for (const QList<DetectedEntity>& e : inputs.entities) entities.append(e);
    QList<EntityGroupPtr> list = EntityResolver::proposeGroups(entities);
    QHash<QString, EntityGroupPtr> byKey;
    for (const EntityGroupPtr& g : list) {
        g->decision = inputs.decisions.value(g->key(), MaskDecision::undecided);
        if (!byKey.contains(g->key())) byKey.insert(g->key(), g);
    }
    // A manual group whose key was proposed adds its surfaces to that group; otherwise its copy is
    // appended, with the stored decision taking precedence over its own.
    for (const EntityGroupPtr& manual : inputs.manual) {
        if (const EntityGroupPtr existing = byKey.value(manual->key())) {
            for (const QString& s : manual->surfaces) existing->surfaces.add(s);
            continue;
        }
        EntityGroupPtr copy = manual->copy();
        copy->decision = inputs.decisions.value(manual->key(), manual->decision);
        list.append(copy);
        byKey.insert(copy->key(), copy);
    }
    const QString all = inputs.texts.join(u'\n');
    QSet<QString> remembered;
    for (const EntityGroupPtr& g : list) {
        const QString token = inputs.rememberedTokens.value(g->key());
        if (!token.isEmpty()) remembered.insert(token);
    }
    // A remembered token that occurs literally in a document's text is dropped, so TokenAssigner
    // gives that group a fresh one.
    const QSet<QString> inText = occurringIn(remembered, all);
    for (const EntityGroupPtr& g : list) {
        const QString token = inputs.rememberedTokens.value(g->key());
        g->token = token.isEmpty() || inText.contains(token) ? QString() : token;
    }
    return TokenAssigner::assign(list, all, inputs.scheme);
}

// Tokens are remembered by key so later rebuilds keep them.
void AppModel::_takeGroups(QList<EntityGroupPtr> groups) {
    groups_ = std::move(groups);
    for (const EntityGroupPtr& g : groups_) rememberedTokens_.insert(g->key(), g->token);
    // A selection whose key vanished moves to the first group, or to none when there are no
    // groups.
    if (selectedKey_ && !std::any_of(groups_.begin(), groups_.end(), [&](const auto& g) { return g->key() == *selectedKey_; })) {
        selectedKey_ = groups_.isEmpty() ? std::nullopt : std::optional<QString>(groups_.first()->key());
    }
    // Cached redactions made under other groups or tokens are dropped here.
    _invalidateRedacted();
}

void AppModel::_rebuildGroups() { _takeGroups(_buildGroups(_groupInputs())); }

// ---- review -------------------------------------------------------------------------------------

EntityGroupPtr AppModel::selectedGroup() const {
    if (!selectedKey_) return nullptr;
    for (const EntityGroupPtr& g : groups_) {
        if (g->key() == *selectedKey_) return g;
    }
    return nullptr;
}

QList<EntityGroupPtr> AppModel::visibleGroups() const {
    // With the filter on, only undecided groups are listed.
    if (!onlyUnconfirmed_) return groups_;
    QList<EntityGroupPtr> out;
    for (const EntityGroupPtr& g : groups_) {
        if (g->decision == MaskDecision::undecided) out.append(g);
    }
    return out;
}

void AppModel::moveSelection(int step) {
    const QList<EntityGroupPtr> v = visibleGroups();
    if (v.isEmpty()) return;
    qsizetype target = 0;
    if (selectedKey_) {
        const auto it = std::find_if(v.begin(), v.end(), [&](const auto& g) { return g->key() == *selectedKey_; });
        // The step is clamped to the list: with 5 visible groups and the last selected, +1 stays
        // on it. A selection not in the list, e.g. filtered out, goes to the first.
        if (it != v.end()) target = std::clamp<qsizetype>(qsizetype(it - v.begin()) + step, 0, v.size() - 1);
    }
    selectGroup(v[target]->key());
}

void AppModel::selectGroup(const QString& key) {
    selectedKey_ = key;
    _revealSelectedGroup();
    notify();
}

void AppModel::_revealSelectedGroup() {
    const EntityGroupPtr g = selectedGroup();
    if (!g) return;
    LoadedDocumentPtr current = currentDocument();
    // When the current document lacks every surface, the first document that contains one becomes
    // current; otherwise current stays.
    if (current && !SurfaceMatcher::containsAny(g->surfaces, current->text)) {
        for (const LoadedDocumentPtr& d : documents_) {
            if (SurfaceMatcher::containsAny(g->surfaces, d->text)) {
                currentDocumentId_ = d->id;
                current = d;
                if (previewMode_ == PreviewMode::masked) _startEnsureRedacted();
                break;
            }
        }
    }
    // For a PDF document revealOffset_ is left as it was.
    if (current && current->hasPdf()) return;
    std::optional<qsizetype> first;
    if (current) {
        for (const QString& s : g->surfaces) {
            const QList<Span> ranges = SurfaceMatcher::ranges(s, current->text);
            // The earliest match start of any surface in the current text becomes the offset, or
            // nullopt when none matches.
            if (!ranges.isEmpty() && (!first || ranges.first().start < *first)) first = qsizetype(ranges.first().start);
        }
    }
    revealOffset_ = first;
}

void AppModel::setDecision(const QString& key, MaskDecision decision) {
    const auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g->key() == key; });
    if (it == groups_.end()) return;
    const EntityGroupPtr g = *it;
    // The undo step records the decision before this change, as one entry.
    undoStack_.append(UndoStep{{key, g->decision}});
    g->decision = decision;
    // Stored by key, so the decision survives rebuilds of the groups.
    decisions_.insert(key, decision);
    _invalidateRedacted();
    _advanceSelection(key);
    notify();
}

void AppModel::decideSelected(MaskDecision decision) {
    if (selectedKey_) setDecision(*selectedKey_, decision);
}

void AppModel::_advanceSelection(const QString& key) {
    const auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g->key() == key; });
    if (it == groups_.end()) return;
    const auto undecided = [](const EntityGroupPtr& g) { return g->decision == MaskDecision::undecided; };
    // The next undecided group after this one is sought, then wrapping from the start. For groups
    // [a decided, b undecided, c just decided] with key c, b is selected; with none, the selection
    // stays.
    auto next = std::find_if(it + 1, groups_.end(), undecided);
    if (next == groups_.end()) {
        next = std::find_if(groups_.begin(), it, undecided);
        if (next == it) return;
    }
    selectGroup((*next)->key());
}

// Only undecided groups become masked, recorded as a single undo step; when there were none, no
// step is pushed.
void AppModel::maskAll() {
    UndoStep step;
    for (const EntityGroupPtr& g : groups_) {
        if (g->decision != MaskDecision::undecided) continue;
        step.append({g->key(), MaskDecision::undecided});
        g->decision = MaskDecision::mask;
        decisions_.insert(g->key(), MaskDecision::mask);
    }
    if (!step.isEmpty()) undoStack_.append(step);
    _invalidateRedacted();
    notify();
}

void AppModel::undoLastDecision() {
    if (undoStack_.isEmpty()) return;
    const UndoStep step = undoStack_.takeLast();
    for (const auto& [key, previous] : step) {
        const auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g->key() == key; });
        if (it == groups_.end()) continue;
        (*it)->decision = previous;
        // Restoring undecided removes the stored decision, so rebuilds fall back to their default.
        // Keys no longer among the groups are skipped, and the selection lands on the step's last
        // restored key.
        if (previous == MaskDecision::undecided) {
            decisions_.remove(key);
        } else {
            decisions_.insert(key, previous);
        }
        selectedKey_ = key;
    }
    _invalidateRedacted();
    notify();
}

void AppModel::addManualSelection() {
    // The selection is trimmed of whitespace and must occur in some open document's text as
    // SurfaceMatcher finds it.
    const QString t = trimWhitespace(pendingSelection_).toString();
    if (t.isEmpty()) {
        toast_ = QStringLiteral("本文で文字を選択してから押してください");
        notify();
        return;
    }
    if (std::none_of(documents_.begin(), documents_.end(),
                     [&](const LoadedDocumentPtr& d) { return SurfaceMatcher::contains(t, d->text); })) {
        toast_ = QStringLiteral(
            "選択した文字列は本文テキストとして取り出せないため、マスク対象にできません（選択範囲を変えて試してください）");
        notify();
        return;
    }
    // The key comes from manualKind_ and the text, so a rebuild merges the new group into a
    // detected group with the same key.
    const QString key = EntityResolver::groupKey(manualKind_, t);
    manualGroups_.append(std::make_shared<EntityGroup>(key, manualKind_, t, SurfaceSet{t}, QString(), MaskDecision::mask));
    decisions_.insert(key, MaskDecision::mask);
    _rebuildGroups();
    selectedKey_ = key;
    toast_ = QStringLiteral("マスク対象に追加しました（全ファイルに適用）");
    pendingSelection_.clear();
    notify();
}

int AppModel::unconfirmedCount() const {
    return int(std::count_if(groups_.begin(), groups_.end(),
                             [](const auto& g) { return g->decision == MaskDecision::undecided; }));
}

int AppModel::confirmedCount() const { return int(groups_.size()) - unconfirmedCount(); }

int AppModel::maskCount() const {
    return int(std::count_if(groups_.begin(), groups_.end(), [](const auto& g) { return g->decision == MaskDecision::mask; }));
}

int AppModel::keepCount() const {
    return int(std::count_if(groups_.begin(), groups_.end(), [](const auto& g) { return g->decision == MaskDecision::keep; }));
}

// Matches of every surface in every open document are summed.
int AppModel::occurrences(const EntityGroup& group) const {
    qsizetype n = 0;
    for (const LoadedDocumentPtr& d : documents_) {
        for (const QList<Span>& r : SurfaceMatcher::rangesOfEach(group.surfaces.items(), d->text)) n += r.size();
    }
    return int(n);
}

int AppModel::countOccurrences(const QString& text) const {
    const QStringView t = trimWhitespace(text);
    if (t.isEmpty()) return 0;
    qsizetype n = 0;
    for (const LoadedDocumentPtr& d : documents_) n += SurfaceMatcher::ranges(t, d->text).size();
    return int(n);
}

QStringList AppModel::documentNames(const EntityGroup& group) const {
    QStringList names;
    for (const LoadedDocumentPtr& d : documents_) {
        if (SurfaceMatcher::containsAny(group.surfaces, d->text)) names.append(d->name);
    }
    return names;
}

// Surfaces are tried longest first, in code points, so a longer match claims its span before
// shorter surfaces inside it. Keep groups claim spans but draw nothing, masked matches are black,
// and undecided ones are grey.
QList<TextHighlight> AppModel::textHighlights() const {
    struct Candidate {
        MaskDecision decision;
        bool selected;
        QString surface;
    };
    QList<Candidate> candidates;
    for (const EntityGroupPtr& g : groups_) {
        const bool selected = selectedKey_ && g->key() == *selectedKey_;
        for (const QString& s : g->surfaces) candidates.append(Candidate{g->decision, selected, s});
    }
    // The sort is stable, so surfaces of equal length keep the order of their groups.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return codePointLength(a.surface) > codePointLength(b.surface);
    });
    const QString text = inputText();
    QList<Span> claimed;
    QList<TextHighlight> out;
    for (const Candidate& c : candidates) {
        if (c.surface.isEmpty()) continue;
        for (const Span& match : SurfaceMatcher::ranges(c.surface, text)) {
            const bool overlaps = std::any_of(claimed.begin(), claimed.end(), [&](const Span& s) {
                // Spans are half-open: [0,5) and [5,8) do not overlap, but [0,5) and [4,8) do.
                return match.start < s.end && s.start < match.end;
            });
            if (overlaps) continue;
            claimed.append(match);
            if (c.decision == MaskDecision::keep) continue;
            QColor color;
            if (c.decision == MaskDecision::mask) {
                color = QColor(0, 0, 0);
            } else {
                color = kUndecidedGrey;
                color.setAlphaF(c.selected ? 0.85f : 0.45f);
            }
            out.append(TextHighlight{color, match});
        }
    }
    // Highlights are returned in text order.
    std::stable_sort(out.begin(), out.end(),
                     [](const TextHighlight& a, const TextHighlight& b) { return a.range.start < b.range.start; });
    return out;
}

void AppModel::setScheme(TokenScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    _reassignTokens();
    notify();
}

// Tokens are reassigned from scratch under the new scheme on copies, which then replace groups_;
// nothing happens with no groups or documents.
void AppModel::_reassignTokens() {
    if (groups_.isEmpty() || documents_.isEmpty()) return;
    rememberedTokens_.clear();
    QList<EntityGroupPtr> copies = copiesOf(groups_);
    for (const EntityGroupPtr& g : copies) g->token.clear();
    groups_ = TokenAssigner::assign(copies, _allTexts(), scheme_);
    for (const EntityGroupPtr& g : groups_) rememberedTokens_.insert(g->key(), g->token);
    _invalidateRedacted();
}

// ---- redaction cache ----------------------------------------------------------------------------

const PdfDocument* AppModel::pdfDocument() const {
    // The pointer is into a document held by documents_; it lives only while that document stays
    // open.
    const LoadedDocumentPtr d = currentDocument();
    return d && d->hasPdf() ? &d->pdf : nullptr;
}

// The task is started and not awaited.
void AppModel::_startEnsureRedacted() {
    QCoro::Task<void> started = ensureRedacted();
    (void)started;
}

QCoro::Task<void> AppModel::ensureRedacted() {
    const LoadedDocumentPtr d = currentDocument();
    // Nothing happens when a redaction is cached or other work is busy.
    if (!d || !d->hasPdf() || d->redactedPdf || isBusy()) co_return;
    QCoro::Task<bool> redaction = _redact(d, false);
    co_await std::move(redaction);
}

// The scheme name, then for each group in order a NUL, its key, its decision's index and its
// token; a change to any of these gives a different string.
QString AppModel::_redactSignature() const {
    QString s = valueName(scheme_);
    for (const EntityGroupPtr& g : groups_) {
        s += QChar(u'\0');
        s += g->key();
        s += QString::number(indexOf(g->decision));
        s += g->token;
    }
    return s;
}

// Redacts the document's PDF and caches the result with the signature it was made under. The loop
// repeats the redaction when decisions change during it, and returns false on cancel, failure or
// close.
QCoro::Task<bool> AppModel::_redact(LoadedDocumentPtr document, bool quiet) {
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<AppServices> services = services_;
    if (!document->hasPdf()) co_return false;
    redacting_ = true;
    notify();

    const auto endRedacting = [this] {
        redacting_ = false;
        _clearProgress();
        notify();
    };
    const auto forget = [&document] {
        document->redactedPdf.reset();
        document->redactedImage.reset();
        document->redactSignature.reset();
    };

    std::optional<PdfRedactResult> result;
    QString signature;
    try {
        for (;;) {
            signature = _redactSignature();
            const std::optional<QSize> px = document->imageOutputPixelSize();
            // Pictures are scaled so the page's long side spans the output's long side: a 3000 px
            // image on a 600-point page gives 5.0; PDFs use 2.0.
            double scale = 2.0;
            if (px) {
                QCoro::Task<PdfPageInfo> infoTask = document->pdf.page(0).info();
                const PdfPageInfo info = co_await std::move(infoTask);
                if (alive.expired()) co_return false;
                scale = double(std::max(px->width(), px->height())) / std::max(info.width, info.height);
            }
            // The redactor works on a snapshot: a decision changed meanwhile does not reach it
            // half-way, and the signature test below runs the redaction again.
            Progress progress = _progressFor(QStringLiteral("黒塗りを作成しています…"));
            // The groups are passed as copies, so decisions changed during the redaction do not
            // reach it.
            QCoro::Task<PdfRedactResult> redaction =
                services->redact(document->pdf, scheme_ != TokenScheme::blackout, copiesOf(groups_), px.has_value(),
                                 document->ocrPages, px, scale, std::move(progress));
            PdfRedactResult made = co_await std::move(redaction);
            if (alive.expired()) co_return false;
            if (_redactSignature() == signature) {
                result = std::move(made);
                break;
            }
            // A document closed during the redaction stops the loop without redoing the work.
            if (!_isOpen(document.get())) {
                endRedacting();
                co_return false;
            }
        }
    } catch (const Cancelled&) {
        // A cancel drops the cache but does not mark the document failed.
        if (alive.expired()) co_return false;
        forget();
        document->redactFailed = false;
        toast_ = QStringLiteral("黒塗りの作成を中断しました");
    } catch (const PdfRedactException& e) {
        if (alive.expired()) co_return false;
        forget();
        document->redactFailed = true;
        toast_ = document->name + QStringLiteral(": ") + message(e.error());
    } catch (...) {
        if (alive.expired()) co_return false;
        forget();
        // A document closed while it was being redacted: its PDF is gone and nobody waits for
        // the output, so there is nothing to tell.
        if (_isOpen(document.get())) {
            document->redactFailed = true;
            toast_ = document->name + QStringLiteral(": 黒塗りの生成に失敗しました（") + currentFailureName() +
                     QStringLiteral("）");
        }
    }
    if (!result) {
        endRedacting();
        co_return false;
    }
    document->redactedPdf = std::move(result->pdf);
    document->redactSignature = signature;
    document->redactedImage =
        result->pageImages.isEmpty() ? std::nullopt : std::optional<QByteArray>(result->pageImages.first());
    document->redactFailed = false;
    // quiet leaves out the summary toast; export and byte requests pass true.
    if (!quiet) {
        toast_ = result->ocrPageCount == 0
                     ? QStringLiteral("黒塗り %1箇所・検証OK（マスク対象文字列の抽出0件）").arg(result->boxCount)
                     : QStringLiteral("黒塗り %1箇所（うち%2ページはOCR。塗り漏れは目視で確認してください）")
                           .arg(result->boxCount)
                           .arg(result->ocrPageCount);
    }
    endRedacting();
    co_return true;
}

void AppModel::_invalidateRedacted() {
    const QString signature = _redactSignature();
    for (const LoadedDocumentPtr& d : documents_) {
        // Documents without a cached PDF also have redactFailed lowered, so a failed redaction can
        // be tried again.
        if (!d->redactedPdf || d->redactSignature != signature) {
            d->redactedPdf.reset();
            d->redactedImage.reset();
            d->redactSignature.reset();
            d->redactFailed = false;
        }
    }
    if (previewMode_ == PreviewMode::masked) _startEnsureRedacted();
}

QCoro::Task<std::optional<QByteArray>> AppModel::redactedBytesForCurrent() {
    const LoadedDocumentPtr d = currentDocument();
    if (!d || !d->hasPdf()) co_return std::nullopt;
    // Without a cached result, a quiet redaction runs first; the output is read from the document
    // either way.
    if (!d->redactedPdf) {
        QCoro::Task<bool> redaction = _redact(d, true);
        co_await std::move(redaction);
    }
    co_return d->redactedOutput();
}

// ---- export -------------------------------------------------------------------------------------

QString AppModel::maskedText() const { return Masker::mask(inputText(), groups_); }

QCoro::Task<void> AppModel::copyMaskedText() {
    const std::weak_ptr<bool> alive = alive_;
    const LoadedDocumentPtr d = currentDocument();
    // With no document, an empty text is masked and copied.
    QCoro::Task<QString> masking = maskOffThread(d ? d->text : QString(), copiesOf(groups_));
    const QString masked = co_await std::move(masking);
    if (alive.expired()) co_return;
    services_->setClipboardText(masked);
    toast_ = (d ? d->name : QString()) + QStringLiteral("のマスク済みテキストをコピーしました");
    notify();
}

bool AppModel::canExport() const {
    // Export needs open documents, no busy work, at least one group, every group decided and every
    // document analyzed.
    return !documents_.isEmpty() && !isBusy() && !groups_.isEmpty() && unconfirmedCount() == 0 &&
           std::all_of(documents_.begin(), documents_.end(), [](const auto& d) { return d->analyzed; });
}

QCoro::Task<void> AppModel::exportAll(bool redacted, QString folder) {
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<AppServices> services = services_;
    QStringList failures;
    QSet<QString> used;
    int count = 0;
    bool changed = false;
    // The signature at the start; a change before or during the walk stops the export.
    const QString s0 = _redactSignature();
    const auto uniqueName = [&used](const QString& base, const QString& ext) {
        QString name = base + QStringLiteral("_masked.") + ext;
        // Repeated names get a number: two "report" PDFs give "report_masked.pdf" and
        // "report_masked (2).pdf".
        for (int n = 2; used.contains(name); ++n) name = QStringLiteral("%1_masked (%2).%3").arg(base).arg(n).arg(ext);
        used.insert(name);
        return name;
    };
    // A trailing slash is cut, "/out/" giving "/out", but a lone "/" is kept.
    const QString dir = folder.endsWith(u'/') && folder.size() > 1 ? folder.chopped(1) : folder;

    // The walk follows the documents open when it starts; one closed meanwhile is skipped.
    const QList<LoadedDocumentPtr> walk = documents_;
    for (const LoadedDocumentPtr& d : walk) {
        if (!_isOpen(d.get())) continue;
        const qsizetype dot = d->name.lastIndexOf(u'.');
        const QString base = safeBaseName(dot >= 0 ? d->name.left(dot) : d->name);
        if (_redactSignature() != s0) {
            changed = true;
            break;
        }
        try {
            if (redacted && d->hasPdf()) {
                if (!d->redactedPdf) {
                    QCoro::Task<bool> redaction = _redact(d, true);
                    co_await std::move(redaction);
                    if (alive.expired()) co_return;
                }
                const std::optional<QByteArray> output = d->redactedOutput();
                // A document whose redaction produced no output counts as a failure and the walk
                // goes on.
                if (!output) {
                    failures.append(d->name);
                    continue;
                }
                // A redaction made under changed decisions is not written; the export stops there.
                if (d->redactSignature != s0) {
                    changed = true;
                    break;
                }
                QCoro::Task<void> writing = services->writeFile(dir + u'/' + uniqueName(base, d->outputExtension()), *output);
                co_await std::move(writing);
                if (alive.expired()) co_return;
                ++count;
                // Only the current document keeps its redaction cached after writing; the others
                // are dropped and redone when needed.
                if (d->id != currentDocumentId_) {
                    d->redactedPdf.reset();
                    d->redactedImage.reset();
                    d->redactSignature.reset();
                }
            } else {
                QCoro::Task<QString> masking = maskOffThread(d->text, copiesOf(groups_));
                const QString masked = co_await std::move(masking);
                if (alive.expired()) co_return;
                QCoro::Task<void> writing =
                    services->writeFile(dir + u'/' + uniqueName(base, QStringLiteral("txt")), masked.toUtf8());
                co_await std::move(writing);
                if (alive.expired()) co_return;
                ++count;
            }
        } catch (const Exception&) {
            if (alive.expired()) co_return;
            failures.append(d->name);
        }
    }
    QStringList parts{QString::number(count) + QStringLiteral("ファイルを書き出しました")};
    if (changed) {
        // The remainder uses the documents open now: with 5 open, 2 written and 1 failed, 2 are
        // reported as not written.
        const qsizetype rest = documents_.size() - count - failures.size();
        parts.append(QStringLiteral("途中で判断が変わったため%1件で中止しました（書き出し済みは変更前の判断です）").arg(rest));
    }
    if (!failures.isEmpty()) parts.append(QStringLiteral("失敗: ") + failures.join(QStringLiteral(" / ")));
    toast_ = parts.join(u'。');
    notify();
}

}  // namespace inkshade
