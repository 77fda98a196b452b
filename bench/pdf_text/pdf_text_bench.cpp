// Text layer extraction and locating over a 100-page Japanese PDF.
// Usage: bench_pdf_text [file.pdf] [runs]
// Prints: "text_ms_per_page=<x> locate_ms=<y> pages=<n> hits=<h>", the best of the runs (the
// machine is shared, so the fastest run is the one least disturbed).

#include "pdf/pdf_engine.h"
#include "pdf/pdf_text_locator.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace inkshade;
using Clock = std::chrono::steady_clock;

namespace {

// Needs at least one value; main clamps runs to at least 1, so each vector gets one entry per run.
double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// 200 surfaces: names, places and numbers that occur in the document, and some that do not.
QStringList surfacesFrom(const QString& text) {
    QStringList surfaces;
    QSet<QString> seen;
    // Group 1 takes a run of four digits, group 2 two to four non-space characters right before は
    // or に; only one group captures in any match.
    const QRegularExpression pieces(QStringLiteral("(\\d{4})|(\\S{2,4})(?:は|に)"));
    // Stops at 180 distinct pieces, so at least 20 of the 200 surfaces are the made-up names
    // below.
    for (auto it = pieces.globalMatch(text); it.hasNext() && surfaces.size() < 180;) {
        const QRegularExpressionMatch m = it.next();
        // An empty group 1 means the second alternative matched.
        const QString s = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        if (!seen.contains(s)) {
            seen.insert(s);
            surfaces.append(s);
        }
    }
    // Pads to exactly 200 with numbered names; with 150 pieces found, i runs from 0 to 49.
    for (int i = 0; surfaces.size() < 200; ++i) surfaces.append(QStringLiteral("存在しない名前%1").arg(i));
    return surfaces;
}

QCoro::Task<int> run(QByteArray bytes, int runs) {
    std::vector<double> textMs;
    std::vector<double> locateMs;
    int pages = 0;
    qsizetype hitCount = 0;
    for (int r = 0; r < runs; ++r) {
        // Started before opening, so the per-page figure covers opening the document as well as
        // reading every page's text layer.
        const auto t0 = Clock::now();
        QCoro::Task<PdfDocument> opening = PdfDocument::open(bytes);
        PdfDocument doc = co_await std::move(opening);
        pages = doc.pageCount();
        QString all;
        for (int i = 0; i < pages; ++i) {
            PdfPage page = doc.page(i);
            QCoro::Task<PdfRawText> loading = page.text();
            PdfRawText raw = co_await std::move(loading);
            all += raw.text;
        }
        textMs.push_back(msSince(t0) / pages);

        // Built outside both timings, so the regex work counts in neither figure.
        const QStringList surfaces = surfacesFrom(all);
        const auto t1 = Clock::now();
        QCoro::Task<QList<PdfTextHit>> locating = PdfTextLocator::locate(doc, {}, surfaces);
        QList<PdfTextHit> hits = co_await std::move(locating);
        locateMs.push_back(msSince(t1));
        // Only the last run's hit count is kept.
        hitCount = hits.size();
        QCoro::Task<void> releasing = doc.release();
        co_await std::move(releasing);
    }
    // Each best is taken on its own, so the two figures can come from different runs.
    std::printf("text_ms_per_page=%.3f locate_ms=%.1f pages=%d hits=%lld\n", best(textMs), best(locateMs), pages,
                static_cast<long long>(hitCount));
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral(INKSHADE_SOURCE_DIR "/bench/pdf_text/japanese_100.pdf");
    // Nine runs by default, never fewer than one.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    return QCoro::waitFor(run(file.readAll(), runs));
}
