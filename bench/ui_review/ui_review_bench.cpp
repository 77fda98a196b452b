// The review panel with 2,000 groups over three open documents, offscreen: the time from a
// decision (what J does) until the panel has painted again, the time from creating the panel to
// its first paint, and the longest stall while the list is scrolled through from top to bottom.
#include "app/app_model.h"
#include "core/inference_bridge.h"
#include "ui/review_panel.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace inkshade {
namespace {

// The run fails unless the model ends with exactly this many groups, one per name.
constexpr int groupCount = 2000;

// Zero-padded to four digits, e.g. 氏名0007, so every name has the same length and none lies inside
// another.
QString nameOf(int i) { return QStringLiteral("氏名") + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')); }

// Detects the fixed names wherever they stand in the text.
class NamesPipeline final : public DetectionPipeline {
public:
    // Ignores every argument but the text; each name's occurrences are found without overlap, then
    // all are sorted by start because the scan yields them name by name.
    QCoro::Task<QList<DetectedEntity>> detect(QString text, bool, QList<Span>, Progress) override {
        QList<DetectedEntity> found;
        for (int i = 0; i < groupCount; ++i) {
            const QString name = nameOf(i);
            for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + name.size())) {
                found.append(DetectedEntity(name, Span{at, at + name.size()}, EntityKind::person, 0.9, DetectorSource::ner));
            }
        }
        std::sort(found.begin(), found.end(),
                  [](const DetectedEntity& a, const DetectedEntity& b) { return a.span().start < b.span().start; });
        co_return found;
    }
    QCoro::Task<void> dispose() override { co_return; }
};

// The real file access and decoding with the names pipeline.
class BenchServices final : public AppServices {
public:
    // Only createPipeline is replaced; every other service forwards to the standard ones built on
    // the bridge.
    explicit BenchServices(InferenceBridge& bridge) : real_(AppServices::standard(bridge)) {}

    QCoro::Task<std::unique_ptr<DetectionPipeline>> createPipeline() override {
        co_return std::make_unique<NamesPipeline>();
    }
    QCoro::Task<std::unique_ptr<PageReader>> createPageReader() override { return real_->createPageReader(); }
    QCoro::Task<QByteArray> readFile(QString path) override { return real_->readFile(std::move(path)); }
    QCoro::Task<void> writeFile(QString path, QByteArray bytes) override {
        return real_->writeFile(std::move(path), std::move(bytes));
    }
    QCoro::Task<std::optional<QString>> decodeText(QByteArray bytes) override { return real_->decodeText(std::move(bytes)); }
    QCoro::Task<WrappedPicture> wrapImageInPdf(QByteArray bytes) override { return real_->wrapImageInPdf(std::move(bytes)); }
    QCoro::Task<PdfLoadResult> loadPdf(QByteArray bytes, ReadEmbedded readEmbedded, ReadByOcr readByOcr,
                                       Progress progress) override {
        return real_->loadPdf(std::move(bytes), std::move(readEmbedded), std::move(readByOcr), std::move(progress));
    }
    QCoro::Task<bool> hasTextBearingAnnotations(QByteArray bytes, const PdfDocument& document) override {
        return real_->hasTextBearingAnnotations(std::move(bytes), document);
    }
    QCoro::Task<PdfRedactResult> redact(const PdfDocument& document, bool drawTokens, QList<EntityGroupPtr> groups,
                                        bool keepPageImages, QMap<int, PageText> ocrPages, std::optional<QSize> size,
                                        double scale, Progress progress) override {
        return real_->redact(document, drawTokens, std::move(groups), keepPageImages, std::move(ocrPages), size, scale,
                             std::move(progress));
    }
    void setClipboardText(const QString& text) override { real_->setClipboardText(text); }

private:
    std::shared_ptr<AppServices> real_;
};

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false lets the paint reach the widget, so counting does not change what is drawn.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Runs the event loop until the counter has seen a paint after `before`.
void waitForPaint(const PaintCounter& counter, int before) {
    // Gives up after five seconds, so a missing paint shows as a time near 5000 ms instead of a
    // hang.
    QElapsedTimer guard;
    guard.start();
    while (counter.paints == before && guard.elapsed() < 5000) QCoreApplication::processEvents();
}

// Nanoseconds to milliseconds, keeping the fraction.
double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

int run() {
    QTemporaryDir dir;
    QStringList paths;
    for (int d = 0; d < 3; ++d) {
        QStringList parts;
        for (int i = 0; i < groupCount; ++i) {
            // For d from 0 to 2, a name with i % 4 == 3 stands in all three documents; any other
            // name is skipped by one, e.g. i = 5 is missing only from doc2.
            if (i % 4 == d) continue;  // each name in two or three documents
            parts << nameOf(i) + QStringLiteral("様の件について");
            // Names at multiples of 7 appear once more on their own.
            if (i % 7 == 0) parts << nameOf(i);  // some names more than once
        }
        const QString path = dir.filePath(QStringLiteral("doc%1.txt").arg(d + 1));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(parts.join(QStringLiteral("、")).toUtf8());
        paths << path;
    }

    // Declared before the model, which it outlives.
    InferenceBridge bridge;
    AppModel model(std::make_shared<BenchServices>(bridge));
    {
        // The task is kept alive in this scope while events are pumped; the loop waits until the
        // model is idle with all groups, or two minutes.
        QCoro::Task<void> loading = model.load(paths);
        QElapsedTimer guard;
        guard.start();
        while ((model.isBusy() || model.groups().size() < groupCount) && guard.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // Checked again after the loop, since the loop also ends on the two-minute limit.
    if (model.groups().size() != groupCount) {
        std::fprintf(stderr, "expected %d groups, got %lld\n", groupCount, static_cast<long long>(model.groups().size()));
        return 1;
    }

    QWidget window;
    window.resize(396, 760);
    window.show();
    QCoreApplication::processEvents();

    // First show.
    QElapsedTimer t;
    t.start();
    // Timed from construction to the list's first paint; the callback always answers false.
    auto* panel = new ReviewPanel(model, [](QString, QString) -> QCoro::Task<bool> { co_return false; }, &window);
    panel->setGeometry(window.rect());
    PaintCounter counter;
    // The filter sits on the list's viewport, so only repaints of the list are counted.
    panel->groupList()->viewport()->installEventFilter(&counter);
    panel->show();
    waitForPaint(counter, 0);
    const double firstShow = ms(t);

    // Decisions, as J makes them: decide the selected group and move on.
    std::vector<double> decisions;
    for (int i = 0; i < 60; ++i) {
        const int before = counter.paints;
        t.restart();
        // Every third decision keeps (i = 2, 5, …), the rest mask: 40 masks and 20 keeps.
        model.decideSelected(i % 3 == 2 ? MaskDecision::keep : MaskDecision::mask);
        waitForPaint(counter, before);
        decisions.push_back(ms(t));
    }

    // Scrolling through the whole list, half a page at a time.
    QScrollBar* bar = panel->groupList()->verticalScrollBar();
    // Starts from the top and lets the jump settle before the first timed step.
    bar->setValue(0);
    QCoreApplication::processEvents();
    // Half the viewport height, at least 1.
    const int step = std::max(1, panel->groupList()->viewport()->height() / 2);
    double longest = 0;
    int steps = 0;
    // Runs past the maximum by one step so the last step lands on the clamped maximum; with
    // maximum 1000 and step 300 the values are 300, 600, 900 and 1000, four steps.
    for (int value = step; value <= bar->maximum() + step; value += step) {
        const int before = counter.paints;
        t.restart();
        bar->setValue(std::min(value, bar->maximum()));
        waitForPaint(counter, before);
        longest = std::max(longest, ms(t));
        ++steps;
        if (value >= bar->maximum()) break;
    }

    // With 60 timings the median is element 30 of the sorted copy, the upper of the two middle
    // ones.
    std::vector<double> sorted = decisions;
    std::sort(sorted.begin(), sorted.end());
    std::printf("groups=%d first_show_ms=%.1f decision_median_ms=%.2f decision_max_ms=%.2f scroll_steps=%d "
                "scroll_longest_stall_ms=%.2f\n",
                groupCount, firstShow, sorted[sorted.size() / 2], sorted.back(), steps, longest);
    return 0;
}

}  // namespace
}  // namespace inkshade

int main(int argc, char** argv) {
    // Set before the application is built, so the panel paints without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Themed before run so the panel is built with the application theme.
    inkshade::applyAppTheme(app);
    return inkshade::run();
}
