// Reads the benchmark pages (image-only A4 PDFs) with the OCR engine as the application does for a
// page without a text layer: rendering at 3 pixels per point, detection, then recognition line by
// line, each step timed on its own. Writes the text of every page to OUT_DIR/page_NN.txt and prints
// one line: the mean seconds per page of rendering, detection and recognition.
//
// Usage: bench_ocr PAGES_DIR OUT_DIR [ASSET_ROOT]   (default: the build's asset root)
#include "core/inference_bridge.h"
#include "pdf/ocr/ocr_engine.h"
#include "pdf/pdf_engine.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace inkshade;

// The engine's two steps, which the benchmark times apart.
template <>
struct inkshade::TestAccess<OcrEngine> {
    static QCoro::Task<QList<OcrBox>> detect(OcrEngine& engine, QImage picture) { return engine._detect(std::move(picture)); }
    static QCoro::Task<std::optional<OcrLine>> recognizeLine(OcrEngine& engine, QImage picture, OcrBox box, double height) {
        return engine._recognizeLine(std::move(picture), box, height);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

QCoro::Task<int> benchPages(QString pagesDir, QString outDir, AssetLoader assets, InferenceBridge& bridge) {
    std::unique_ptr<OcrEngine> engine = co_await OcrEngine::fromAssets(assets, bridge);
    const QStringList pdfs = QDir(pagesDir).entryList({QStringLiteral("page_*.pdf")}, QDir::Files, QDir::Name);
    if (pdfs.isEmpty()) {
        std::fprintf(stderr, "bench_ocr: no pages in %s\n", qPrintable(pagesDir));
        co_return 1;
    }
    double render = 0, detect = 0, recognize = 0;
    int lines = 0;
    for (const QString& name : pdfs) {
        QFile file(QDir(pagesDir).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) co_return 1;
        PdfDocument doc = co_await PdfDocument::open(file.readAll());
        const PdfPage page = doc.page(0);
        const PdfPageInfo info = co_await page.info();

        Clock::time_point t = Clock::now();
        const QImage picture = co_await page.render(QSize(int(std::trunc(info.width * 3)), int(std::trunc(info.height * 3))));
        render += since(t);

        t = Clock::now();
        const QList<OcrBox> boxes = co_await TestAccess<OcrEngine>::detect(*engine, picture);
        detect += since(t);

        t = Clock::now();
        QString text;
        for (const OcrBox& box : boxes) {
            std::optional<OcrLine> line = co_await TestAccess<OcrEngine>::recognizeLine(*engine, picture, box, info.height);
            if (!line) continue;
            if (!text.isEmpty()) text += u'\n';
            text += line->text;
            ++lines;
        }
        recognize += since(t);
        co_await doc.release();

        QFile out(QDir(outDir).filePath(QString(name).replace(QStringLiteral(".pdf"), QStringLiteral(".txt"))));
        if (!out.open(QIODevice::WriteOnly)) co_return 1;
        out.write(text.toUtf8() + '\n');
    }
    co_await engine->dispose();
    const double n = double(pdfs.size());
    std::printf("%.3f %.3f %.3f %d %d\n", render / n, detect / n, recognize / n, int(pdfs.size()), lines);
    co_return 0;
}

// QCoro::waitFor never returns from a task that throws: failures end here.
QCoro::Task<int> bench(QString pagesDir, QString outDir, AssetLoader assets, InferenceBridge& bridge) {
    try {
        co_return co_await benchPages(std::move(pagesDir), std::move(outDir), std::move(assets), bridge);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ocr: %s\n", e.what());
    }
    co_return 1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_ocr PAGES_DIR OUT_DIR [ASSET_ROOT]\n");
        return 2;
    }
    const AssetLoader assets = argc == 4 ? AssetLoader(QString::fromLocal8Bit(argv[3])) : AssetLoader();
    InferenceBridge bridge;
    return QCoro::waitFor(bench(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), assets, bridge));
}
