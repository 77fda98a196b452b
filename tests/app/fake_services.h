#pragma once

// Collaborators of the application model for its tests. Every operation runs the real component
// unless a test replaces it, and every awaited step can be held at a gate until the test opens
// it, so that the interleavings of loading, analysis, redaction and export can be set up exactly.

#include "app/app_model.h"
#include "app/app_services.h"
#include "core/document_loader.h"
#include "pdf/pdf_test_support.h"
#include "support/coro.h"
#include "support/test_bridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorofuture.h>

#include <deque>
#include <functional>
#include <memory>

namespace inkshade::testing {

// Runs the event loop until `done` holds; false when it did not within `ms`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

template <typename T>
bool isDone(const QCoro::Task<T>& task) {
    return task.isReady();
}

// A point at which a fake operation waits until the test opens it.
class Gate {
public:
    Gate() {
        future_ = promise_.future();
        promise_.start();
    }
    void open() {
        if (!future_.isFinished()) promise_.finish();
    }
    bool reached() const { return reached_; }
    QCoro::Task<void> pass() {
        reached_ = true;
        if (!future_.isFinished()) co_await future_;
    }

private:
    QPromise<void> promise_;
    QFuture<void> future_;
    bool reached_ = false;
};

using GatePtr = std::shared_ptr<Gate>;

// Gates handed out in call order: the n-th call waits at the n-th gate (calls beyond the queue pass).
class GateQueue {
public:
    GatePtr add() {
        auto g = std::make_shared<Gate>();
        gates_.push_back(g);
        return g;
    }
    GatePtr next() {
        if (gates_.empty()) return nullptr;
        GatePtr g = gates_.front();
        gates_.pop_front();
        return g;
    }

private:
    std::deque<GatePtr> gates_;
};

inline QCoro::Task<void> passGate(GatePtr gate) {
    if (gate) co_await gate->pass();
}

// A detector that finds the surfaces of its table wherever they stand, as rule detections.
class FakePipeline final : public DetectionPipeline {
public:
    struct Shared {
        QList<std::pair<QString, EntityKind>> table;
        GateQueue gates;
        QStringList detected;             // the texts given to `detect`, in call order
        QList<Progress> progresses;       // the progress given to each call
        int disposed = 0;
        std::function<void()> failure;    // throws inside `detect` when set
    };
    explicit FakePipeline(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    QCoro::Task<QList<DetectedEntity>> detect(QString text, bool, QList<Span>, Progress progress) override {
        const std::shared_ptr<Shared> shared = shared_;
        shared->detected.append(text);
        shared->progresses.append(progress);
        progress.report(0);
        QCoro::Task<void> gate = passGate(shared->gates.next());
        co_await std::move(gate);
        progress.throwIfCancelled();
        if (shared->failure) shared->failure();
        QList<DetectedEntity> out;
        for (const auto& [surface, kind] : shared->table) {
            for (qsizetype at = text.indexOf(surface); at >= 0; at = text.indexOf(surface, at + surface.size()))
                out.append(DetectedEntity(surface, Span{at, at + surface.size()}, kind, 0.9, DetectorSource::rule));
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const DetectedEntity& a, const DetectedEntity& b) { return a.span().start < b.span().start; });
        progress.report(1);
        co_return out;
    }
    QCoro::Task<void> dispose() override {
        ++shared_->disposed;
        co_return;
    }

private:
    std::shared_ptr<Shared> shared_;
};

// An OCR engine that finds the regions and reads the text a test gives it.
class FakeReader final : public PageReader {
public:
    struct Shared {
        QList<PageRect> regions;  // regions of every page
        QString pageText;         // what a whole page reads as
        QStringList pageTexts;    // read before `pageText`, one per call, in order
        int reads = 0;
        int disposed = 0;
        GateQueue gates;
        std::function<void(int pageIndex)> failure;  // throws for a page when set
    };
    explicit FakeReader(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    QCoro::Task<QList<PageRect>> detectTextRegions(PdfPage) override { co_return QList<PageRect>(shared_->regions); }
    QCoro::Task<PageText> read(PdfPage page, Progress progress, std::optional<QList<PageRect>>) override {
        const std::shared_ptr<Shared> shared = shared_;
        ++shared->reads;
        progress.report(0.5);
        QCoro::Task<void> gate = passGate(shared->gates.next());
        co_await std::move(gate);
        progress.throwIfCancelled();
        if (shared->failure) shared->failure(page.index());
        QList<PageRect> rects;
        const QString text = shared->pageTexts.isEmpty() ? shared->pageText : shared->pageTexts.takeFirst();
        for (qsizetype i = 0; i < text.size(); ++i) rects.append(PageRect{10.0 + 10 * i, 90, 20.0 + 10 * i, 80});
        co_return PageText(text, rects);
    }
    QCoro::Task<void> dispose() override {
        ++shared_->disposed;
        co_return;
    }

private:
    std::shared_ptr<Shared> shared_;
};

class FakeServices final : public AppServices {
public:
    std::shared_ptr<AppServices> real = AppServices::standard(test::bridge());

    std::shared_ptr<FakePipeline::Shared> pipeline = std::make_shared<FakePipeline::Shared>();
    std::shared_ptr<FakeReader::Shared> reader = std::make_shared<FakeReader::Shared>();
    int pipelineCreations = 0;
    int readerCreations = 0;
    bool failPipelineCreation = false;
    bool failReaderCreation = false;
    GateQueue pipelineCreationGates;

    // Files served from memory by path; other paths are read from disk.
    QHash<QString, QByteArray> files;
    QHash<QString, GatePtr> readGates;

    // Redactions: each call takes the next gate and reports what it was given.
    struct RedactCall {
        QList<EntityGroupPtr> groups;
        bool drawTokens = false;
        bool keepPageImages = false;
        std::optional<QSize> firstPageSize;
        double scale = 0;
        int ocrPages = 0;
    };
    QList<RedactCall> redactCalls;
    GateQueue redactGates;
    std::function<void()> redactFailure;  // throws when set
    int redactBoxCount = 3;
    // A real redaction instead of the made-up one.
    bool realRedactor = false;

    // Writes: each call takes the next gate; `writeFailure` throws for a path when set.
    QStringList written;
    GateQueue writeGates;
    std::function<void(const QString& path)> writeFailure;

    // Intake replaced by a test.
    std::function<QCoro::Task<PdfLoadResult>(QByteArray, ReadEmbedded, ReadByOcr, Progress)> intake;

    QString clipboard;

    QCoro::Task<std::unique_ptr<DetectionPipeline>> createPipeline() override {
        ++pipelineCreations;
        QCoro::Task<void> gate = passGate(pipelineCreationGates.next());
        co_await std::move(gate);
        if (failPipelineCreation) throw Exception(QStringLiteral("no model"));
        co_return std::make_unique<FakePipeline>(pipeline);
    }
    QCoro::Task<std::unique_ptr<PageReader>> createPageReader() override {
        ++readerCreations;
        if (failReaderCreation) throw Exception(QStringLiteral("no OCR model"));
        co_return std::make_unique<FakeReader>(reader);
    }
    QCoro::Task<QByteArray> readFile(QString path) override {
        QCoro::Task<void> gate = passGate(readGates.value(path));
        co_await std::move(gate);
        if (files.contains(path)) co_return files.value(path);
        QCoro::Task<QByteArray> reading = real->readFile(path);
        co_return co_await std::move(reading);
    }
    QCoro::Task<void> writeFile(QString path, QByteArray bytes) override {
        written.append(path);
        QCoro::Task<void> gate = passGate(writeGates.next());
        co_await std::move(gate);
        if (writeFailure) writeFailure(path);
        QCoro::Task<void> writing = real->writeFile(path, bytes);
        co_await std::move(writing);
    }
    QCoro::Task<std::optional<QString>> decodeText(QByteArray bytes) override { return real->decodeText(std::move(bytes)); }
    QCoro::Task<WrappedPicture> wrapImageInPdf(QByteArray bytes) override { return real->wrapImageInPdf(std::move(bytes)); }
    QCoro::Task<PdfLoadResult> loadPdf(QByteArray bytes, ReadEmbedded readEmbedded, ReadByOcr readByOcr,
                                       Progress progress) override {
        if (intake) return intake(std::move(bytes), std::move(readEmbedded), std::move(readByOcr), std::move(progress));
        return real->loadPdf(std::move(bytes), std::move(readEmbedded), std::move(readByOcr), std::move(progress));
    }
    QCoro::Task<bool> hasTextBearingAnnotations(QByteArray bytes, const PdfDocument& document) override {
        return real->hasTextBearingAnnotations(std::move(bytes), document);
    }
    QCoro::Task<PdfRedactResult> redact(const PdfDocument& document, bool drawTokens, QList<EntityGroupPtr> groups,
                                        bool keepPageImages, QMap<int, PageText> ocrPages,
                                        std::optional<QSize> firstPageSize, double scale, Progress progress) override {
        if (realRedactor) {
            return real->redact(document, drawTokens, std::move(groups), keepPageImages, std::move(ocrPages),
                                firstPageSize, scale, std::move(progress));
        }
        redactCalls.append(RedactCall{groups, drawTokens, keepPageImages, firstPageSize, scale, int(ocrPages.size())});
        return fakeRedact(int(redactCalls.size()), int(ocrPages.size()), keepPageImages, std::move(progress));
    }
    void setClipboardText(const QString& text) override { clipboard = text; }

private:
    QCoro::Task<PdfRedactResult> fakeRedact(int call, int ocrPages, bool keepPageImages, Progress progress) {
        progress.report(0);
        QCoro::Task<void> gate = passGate(redactGates.next());
        co_await std::move(gate);
        progress.throwIfCancelled();
        if (redactFailure) redactFailure();
        PdfRedactResult result;
        result.pdf = "redacted-" + QByteArray::number(call);
        result.boxCount = redactBoxCount;
        result.ocrPageCount = ocrPages;
        if (keepPageImages) result.pageImages.append("png-" + QByteArray::number(call));
        co_return result;
    }
};

// A model over fake collaborators whose detector finds the surfaces of `table`. Closes and
// disposes of the model at the end.
struct ModelHarness {
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    AppModel model{services};

    explicit ModelHarness(QList<std::pair<QString, EntityKind>> table = {}) {
        services->pipeline->table = std::move(table);
    }
    virtual ~ModelHarness() {
        // Listeners of a derived harness are gone by now.
        QObject::disconnect(&model, nullptr, nullptr, nullptr);
        runTask(model.closeAll());
        model.dispose();
    }
    QString toast() const { return model.toast().value_or(QStringLiteral("<none>")); }
    // Serves the files from memory (a bare name under "/in/"), loads them together and waits for
    // the analysis.
    void open(const QList<std::pair<QString, QByteArray>>& files) {
        QStringList paths;
        for (const auto& [name, bytes] : files) {
            const QString path = name.startsWith(u'/') ? name : QStringLiteral("/in/") + name;
            services->files.insert(path, bytes);
            paths.append(path);
        }
        runTask(model.load(paths));
        EXPECT_TRUE(waitUntil([&] { return !model.analysisPending(); }));
    }
    EntityGroupPtr group(const QString& key) const {
        for (const auto& g : model.groups())
            if (g->key() == key) return g;
        return nullptr;
    }
};

// Writes files for a test into a temporary folder.
class TestFolder {
public:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
        return path(name);
    }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// A PDF with one page per text (ASCII lines in Helvetica).
inline QByteArray textPdf(const QList<QByteArray>& pageTexts) {
    QList<SyntheticPage> pages;
    for (const QByteArray& t : pageTexts) pages.append(SyntheticPage{200, 100, {t}});
    return syntheticPdf(pages);
}

}  // namespace inkshade::testing
