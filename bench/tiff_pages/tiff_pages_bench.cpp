// Wrapping a TIFF of many pages: the wall time of `PictureWrapper::wrapImageInPdf`.
//
// Usage: bench_tiff_pages <file.tif> <runs>
//   Prints "pages=<n> seconds=<x>": the best of the runs (the machine is shared).

#include "pdf/picture_wrapper.h"

#include <QFile>
#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace inkshade;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file.tif> <runs>\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QByteArray bytes = file.readAll();
    const int runs = std::max(1, std::atoi(argv[2]));
    double best = 1e30;
    int pages = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const WrappedPicture wrapped = QCoro::waitFor(PictureWrapper::wrapImageInPdf(bytes));
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        pages = wrapped.pageCount;
    }
    std::printf("pages=%d seconds=%.3f\n", pages, best);
    return 0;
}
