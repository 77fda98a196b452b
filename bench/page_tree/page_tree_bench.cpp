// PDF intake and the annotation check over a document whose pages sit in one flat page list, or
// whose page list refers to one page many times. Every page is reached through the engine's page
// lookup, so the time per page stays the same as the document grows when that lookup does not
// walk the page tree.
//
// Usage: bench_page_tree <pages> [--same]
//   Writes the PDF in memory and prints "pages=<n> open_s=<x> load_s=<y> annotations_s=<z>
//   us_per_page=<w>": opening, intake (text layer of every page) and the annotation check, and
//   their sum per page.
// Usage: bench_page_tree --write <pages> <file.pdf> [--same]
//   Writes the PDF to a file (for the peer).

#include "core/progress.h"
#include "pdf/pdf_engine.h"
#include "pdf/pdf_loader.h"
#include "support/pdf_assembly.h"

#include <QFile>
#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace inkshade;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// `pages` pages in one /Kids array of the root, each reading "p"; with `same`, every entry of the
// array refers to one and the same page.
QByteArray flatPdf(int pages, bool same) {
    QList<QByteArray> objects;  // object i + 1
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    objects.append(QByteArray());  // the page list, written last
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QByteArray content = "BT /F1 12 Tf 10 20 Td (p) Tj ET";
    objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>";
    QByteArray kids;
    kids.reserve(qsizetype(pages) * 10);
    for (int i = 0; i < pages; ++i) {
        if (!same || i == 0) objects.append(page);
        kids += QByteArray::number(same ? 5 : 5 + i) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return inkshade::testing::assemblePdf(objects, 1);
}

QCoro::Task<int> run(QByteArray bytes) {
    auto t = Clock::now();
    QCoro::Task<PdfDocument> opening = PdfDocument::open(bytes);
    PdfDocument opened = co_await std::move(opening);
    const double openSeconds = secondsSince(t);
    const int pages = opened.pageCount();
    QCoro::Task<void> closing = opened.release();
    co_await std::move(closing);

    t = Clock::now();
    ReadByOcr noOcr = [](PdfPage) -> QCoro::Task<PageText> { co_return PageText(); };
    QCoro::Task<PdfLoadResult> loading = PdfLoader::loadPdf(bytes, ReadEmbedded(), noOcr, Progress());
    PdfLoadResult loaded = co_await std::move(loading);
    const double loadSeconds = secondsSince(t);
    if (loaded.text.size() != pages) {
        std::fprintf(stderr, "bench_page_tree: read %lld characters of %d pages\n", static_cast<long long>(loaded.text.size()), pages);
        co_return 1;
    }
    t = Clock::now();
    QCoro::Task<bool> checking = PdfLoader::hasTextBearingAnnotations(bytes, loaded.document);
    const bool annotations = co_await std::move(checking);
    const double annotationSeconds = secondsSince(t);
    QCoro::Task<void> releasing = loaded.document.release();
    co_await std::move(releasing);
    if (annotations) std::fprintf(stderr, "bench_page_tree: unexpected annotation text\n");
    std::printf("pages=%d open_s=%.3f load_s=%.3f annotations_s=%.3f us_per_page=%.1f\n", pages, openSeconds, loadSeconds,
                annotationSeconds, 1e6 * (openSeconds + loadSeconds + annotationSeconds) / std::max(1, pages));
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc >= 4 && std::string_view(argv[1]) == "--write") {
        QFile file(QString::fromLocal8Bit(argv[3]));
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(flatPdf(std::atoi(argv[2]), argc > 4 && std::string_view(argv[4]) == "--same"));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_page_tree <pages> [--same] | --write <pages> <file.pdf> [--same]\n");
        return 2;
    }
    const int pages = std::max(1, std::atoi(argv[1]));
    const bool same = argc > 2 && std::string_view(argv[2]) == "--same";
    return QCoro::waitFor(run(flatPdf(pages, same)));
}
