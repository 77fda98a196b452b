// The application model's whole flow, headless: a text PDF, a scan and a text file opened
// together, analysed, every group masked, the current document redacted and everything exported.
// `model` runs it through AppModel and measures the seconds to each stage, the longest stalls of
// the window thread (a 5 ms timer on it) and the peak resident memory; `components` runs the same
// work by calling the components directly, one after another, for the overhead of the model.
// Usage: bench_app_flow model|components <input>... <output folder>

#include "app/app_model.h"
#include "core/document_loader.h"
#include "core/inference_bridge.h"
#include "core/masking.h"
#include "core/masking_pipeline.h"
#include "core/resolver.h"
#include "core/surface_matcher.h"
#include "pdf/ocr/embedded_text.h"
#include "pdf/ocr/ocr_engine.h"
#include "pdf/pdf_loader.h"
#include "pdf/pdf_redactor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

using namespace inkshade;

namespace {

template <typename T>
T wait(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        qFatal("cannot write %s", qPrintable(path));
}

// Nanoseconds this thread has spent waiting for a processor while runnable (the scheduler's
// run-queue delay), or -1 where the kernel does not tell.
qint64 runQueueWaitNs() {
    FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return -1;
    unsigned long long running = 0, waiting = 0;
    const int read = std::fscanf(f, "%llu %llu", &running, &waiting);
    std::fclose(f);
    return read == 2 ? qint64(waiting) : -1;
}

// Gaps between the ticks of a 5 ms timer on the window thread. Each gap is also counted without
// the time the thread was runnable but waited for a processor: on a loaded machine that part is
// the other processes', not the window thread's own work or blocking.
class StallMeter {
public:
    StallMeter() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 waited = runQueueWaitNs();
            if (last_ >= 0) {
                gaps_.push_back(double(now - last_) / 1e6);
                const double own = gaps_.back() - (waited >= 0 && lastWaited_ >= 0 ? double(waited - lastWaited_) / 1e6 : 0);
                ownGaps_.push_back(own);
                if (gaps_.back() > 25 || own > 15)
                    worst_.push_back({gaps_.back(), own, double(now) / 1e9, label_ ? label_() : QString()});
                if (gaps_.back() > longestGap_) {
                    longestGap_ = gaps_.back();
                    longestAt_ = double(now) / 1e9;
                    longestLabel_ = label_ ? label_() : QString();
                }
            }
            last_ = now;
            lastWaited_ = waited;
        });
    }
    // The longest gap without the waits for a processor.
    double longestOwn() const { return ownGaps_.empty() ? 0 : *std::max_element(ownGaps_.begin(), ownGaps_.end()); }
    void start() {
        clock_.start();
        timer_.start(5);
    }
    void stop() { timer_.stop(); }
    // What was running when a stall ended, for the report.
    void describeWith(std::function<QString()> label) { label_ = std::move(label); }
    double longestAt() const { return longestAt_; }
    const QString& longestLabel() const { return longestLabel_; }
    // The gaps over 25 ms or over 15 ms without the waits for a processor, longest first by
    // `own` or by the whole gap: length, when they ended and what was running.
    void printWorst(FILE* to, size_t count, bool byOwn) const {
        std::vector<Stall> sorted = worst_;
        std::sort(sorted.begin(), sorted.end(), [byOwn](const Stall& a, const Stall& b) { return byOwn ? a.own > b.own : a.ms > b.ms; });
        for (size_t i = 0; i < std::min(count, sorted.size()); ++i)
            std::fprintf(to, "stall %.1f ms (%.1f ms without waiting for a processor) ending at %.2f s during %s\n",
                         sorted[i].ms, sorted[i].own, sorted[i].at, qPrintable(sorted[i].label));
    }
    double longest() const { return gaps_.empty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end()); }
    double percentile(double p) const {
        if (gaps_.empty()) return 0;
        std::vector<double> sorted = gaps_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 lastWaited_ = -1;
    std::vector<double> gaps_;
    std::vector<double> ownGaps_;
    double longestGap_ = 0;
    double longestAt_ = 0;
    QString longestLabel_;
    std::function<QString()> label_;
    struct Stall {
        double ms;
        double own;
        double at;
        QString label;
    };
    std::vector<Stall> worst_;
};

int runModel(const QStringList& inputs, const QString& out, InferenceBridge& bridge) {
    AppModel model(AppServices::standard(bridge));
    StallMeter stalls;
    const char* stage = "loading";
    stalls.describeWith([&model, &stage] {
        return QString::fromLatin1(stage) + u'/' + model.progressLabel().value_or(QStringLiteral("-"));
    });
    QElapsedTimer clock;
    stalls.start();
    clock.start();
    QCoro::Task<void> loading = model.load(inputs);
    waitUntil([&] { return loading.isReady(); });
    const double loaded = clock.elapsed() / 1000.0;
    stage = "analysing";
    waitUntil([&] { return !model.analysisPending(); });
    const double analysed = clock.elapsed() / 1000.0;
    if (model.documents().size() != qsizetype(inputs.size())) qFatal("loaded %d of %d: %s", int(model.documents().size()),
                                                         int(inputs.size()), qPrintable(model.toast().value_or("")));
    stage = "masking";
    model.maskAll();
    stage = "redacting";
    model.setPreviewMode(PreviewMode::masked);
    QCoro::Task<void> redaction = model.ensureRedacted();
    waitUntil([&] { return redaction.isReady(); });
    const double redacted = clock.elapsed() / 1000.0;
    if (!model.currentDocument()->redactedPdf) qFatal("no redaction: %s", qPrintable(model.toast().value_or("")));
    stage = "exporting";
    QCoro::Task<void> exporting = model.exportAll(true, out);
    waitUntil([&] { return exporting.isReady(); });
    const double exported = clock.elapsed() / 1000.0;
    stalls.stop();
    std::printf("loaded=%.3f analysed=%.3f redacted=%.3f exported=%.3f groups=%d longest_stall_ms=%.1f p99_stall_ms=%.1f "
                "own_stall_max_ms=%.1f peak_rss_mb=%.0f stall_end_s=%.1f stall_label=%s notice=%s\n",
                loaded, analysed, redacted, exported, int(model.groups().size()), stalls.longest(),
                stalls.percentile(0.99), stalls.longestOwn(), peakRssMb(), stalls.longestAt(), qPrintable(stalls.longestLabel()),
                qPrintable(model.toast().value_or("")));
    stalls.printWorst(stderr, 8, false);
    stalls.printWorst(stderr, 8, true);
    wait(model.closeAll());
    model.dispose();
    return 0;
}

// The same work without the model: each component called in turn.
int runComponents(const QStringList& inputs, const QString& out, InferenceBridge& bridge) {
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<OcrEngine> engine;
    const auto ocr = [&]() -> OcrEngine& {
        if (!engine) engine = wait(OcrEngine::fromAssets(AssetLoader(), bridge));
        return *engine;
    };
    struct Doc {
        QString name;
        QString text;
        PdfDocument pdf;
        QMap<int, PageText> ocrPages;
        QList<Span> ocrSpans;
        QList<DetectedEntity> entities;
    };
    std::vector<Doc> docs;
    for (const QString& path : inputs) {
        Doc d;
        d.name = QFileInfo(path).fileName();
        QByteArray bytes = readAll(path);
        if (path.endsWith(QLatin1String(".pdf"))) {
            ReadEmbedded embedded = [&](PdfPage page, PageText layer) -> QCoro::Task<std::optional<PageText>> {
                const QList<PageRect> regions = co_await ocr().detectTextRegions(page);
                if (EmbeddedText::orphans(regions, layer.charRects()).isEmpty()) co_return std::nullopt;
                const PageText read = co_await ocr()._read(page, Progress(), layer.charRects());
                if (isBlank(read.text())) co_return std::nullopt;
                co_return layer.append(read);
            };
            ReadByOcr whole = [&](PdfPage page) -> QCoro::Task<PageText> { co_return co_await ocr()._read(page, Progress()); };
            PdfLoadResult r = wait(PdfLoader::loadPdf(bytes, embedded, whole, Progress()));
            wait(PdfLoader::hasTextBearingAnnotations(bytes, r.document));
            d.text = std::move(r.text);
            d.pdf = std::move(r.document);
            d.ocrPages = std::move(r.ocrPages);
            d.ocrSpans = std::move(r.ocrSpans);
        } else {
            d.text = *DocumentLoader::decodeText(bytes);
        }
        docs.push_back(std::move(d));
    }
    const double loaded = clock.elapsed() / 1000.0;
    std::unique_ptr<MaskingPipeline> pipeline = wait(MaskingPipeline::fromAssets(AssetLoader(), bridge));
    QList<DetectedEntity> all;
    QStringList texts;
    bool possibleMyNumber = false;
    for (Doc& d : docs) {
        d.entities = wait(pipeline->detect(d.text, !d.ocrPages.isEmpty(), d.ocrSpans, Progress()));
        possibleMyNumber = pipeline->ruleDetector().containsPossibleMyNumber(d.text) || possibleMyNumber;
        all.append(d.entities);
        texts.append(d.text);
    }
    QList<EntityGroupPtr> groups = TokenAssigner::assign(EntityResolver::proposeGroups(all), texts.join(u'\n'),
                                                         TokenScheme::blackout);
    const double analysed = clock.elapsed() / 1000.0;
    for (const EntityGroupPtr& g : groups) g->decision = MaskDecision::mask;
    // As the model asks for it: no tokens drawn, no page pictures kept, 2 pixels per point.
    const auto redact = [&groups](const Doc& d) {
        PdfRedactOptions options;
        options.ocrPages = d.ocrPages;
        options.scale = 2.0;
        return wait(PdfRedactor::redact(d.pdf, groups, std::move(options)));
    };
    const PdfRedactResult current = redact(docs[0]);
    const double redacted = clock.elapsed() / 1000.0;
    for (size_t i = 0; i < docs.size(); ++i) {
        const Doc& d = docs[i];
        const QString base = out + u'/' + d.name.left(d.name.lastIndexOf(u'.'));
        if (d.pdf.isOpen()) {
            const QByteArray pdf = i == 0 ? current.pdf : redact(d).pdf;
            writeAll(base + QStringLiteral("_masked.pdf"), pdf);
        } else {
            writeAll(base + QStringLiteral("_masked.txt"), Masker::mask(d.text, groups).toUtf8());
        }
    }
    const double exported = clock.elapsed() / 1000.0;
    std::printf("loaded=%.3f analysed=%.3f redacted=%.3f exported=%.3f groups=%d my_number=%d peak_rss_mb=%.0f\n", loaded,
                analysed, redacted, exported, int(groups.size()), int(possibleMyNumber), peakRssMb());
    for (Doc& d : docs) wait(d.pdf.release());
    wait(pipeline->dispose());
    if (engine) wait(engine->dispose());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s model|components <input>... <output folder>\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    QStringList inputs;
    for (int i = 2; i < argc - 1; ++i) inputs.append(QString::fromLocal8Bit(argv[i]));
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);
    InferenceBridge bridge;
    return mode == QLatin1String("model") ? runModel(inputs, out, bridge) : runComponents(inputs, out, bridge);
}
