// The redactor over a Japanese PDF at 2 pixels per point, and a runner that measures a peer
// command the same way (wall time and peak resident memory of the process).
//
// Usage: bench_redactor <file.pdf> <runs> [output.pdf]
//   Prints "pages=<n> pages_per_s=<x> bytes_per_page=<y> boxes=<b> peak_rss_mb=<m>": the best of the
//   runs (the machine is shared, so the fastest run is the one least disturbed) and the peak
//   resident memory of this process.
// Usage: bench_redactor --run <command> [arguments...]
//   Runs the command once and prints "seconds=<x> peak_rss_mb=<m>".

#include "core/model.h"
#include "core/progress.h"
#include "pdf/pdf_engine.h"
#include "pdf/pdf_redactor.h"

#include <QFile>
#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

using namespace inkshade;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double peakRssMb(const rusage& usage) { return double(usage.ru_maxrss) / 1024.0; }  // ru_maxrss is in KiB

// The names and places of the benchmark document, masked with tokens; one undecided group.
QList<EntityGroupPtr> groups() {
    const QStringList masked{QStringLiteral("山田太郎"), QStringLiteral("佐藤花子"), QStringLiteral("鈴木一郎"),
                             QStringLiteral("高橋次郎"), QStringLiteral("田中美咲"), QStringLiteral("伊藤健一"),
                             QStringLiteral("東京都千代田区"), QStringLiteral("大阪府大阪市北区")};
    QList<EntityGroupPtr> out;
    int n = 0;
    for (const QString& s : masked) {
        out.append(std::make_shared<EntityGroup>(QStringLiteral("custom|") + s, EntityKind::custom, s, SurfaceSet{s},
                                                 QStringLiteral("[人物%1]").arg(++n), MaskDecision::mask));
    }
    out.append(std::make_shared<EntityGroup>(QStringLiteral("custom|渡辺直子"), EntityKind::custom,
                                             QStringLiteral("渡辺直子"), SurfaceSet{QStringLiteral("渡辺直子")}));
    return out;
}

QCoro::Task<int> run(QByteArray bytes, int runs, QString outputPath) {
    std::vector<double> seconds;
    int pages = 0;
    qsizetype outputBytes = 0;
    int boxes = 0;
    const QList<EntityGroupPtr> decided = groups();
    for (int r = 0; r < runs; ++r) {
        QCoro::Task<PdfDocument> opening = PdfDocument::open(bytes);
        PdfDocument doc = co_await std::move(opening);
        pages = doc.pageCount();
        const auto t0 = Clock::now();
        PdfRedactOptions options;
        options.drawTokens = true;
        options.scale = 2.0;
        QCoro::Task<PdfRedactResult> redacting = PdfRedactor::redact(doc, decided, options);
        PdfRedactResult result = co_await std::move(redacting);
        seconds.push_back(secondsSince(t0));
        outputBytes = result.pdf.size();
        if (!outputPath.isEmpty() && r == 0) {
            QFile out(outputPath);
            if (out.open(QIODevice::WriteOnly)) out.write(result.pdf);
        }
        boxes = result.boxCount;
        QCoro::Task<void> releasing = doc.release();
        co_await std::move(releasing);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double best = *std::min_element(seconds.begin(), seconds.end());
    std::printf("pages=%d pages_per_s=%.2f bytes_per_page=%lld boxes=%d peak_rss_mb=%.0f\n", pages, pages / best,
                static_cast<long long>(outputBytes / std::max(1, pages)), boxes, peakRssMb(usage));
    co_return 0;
}

int runCommand(char** argv) {
    const auto t0 = Clock::now();
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) return 1;
    const double seconds = secondsSince(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_redactor: %s failed\n", argv[0]);
        return 1;
    }
    std::printf("seconds=%.3f peak_rss_mb=%.0f\n", seconds, peakRssMb(usage));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "--run") return runCommand(argv + 2);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the tokens are laid out in the application's default font
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_redactor <file.pdf> <runs> | --run <command...>\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_redactor: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray bytes = file.readAll();
    const int runs = std::max(1, std::atoi(argv[2]));
    const QString outputPath = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    return QCoro::waitFor(run(bytes, runs, outputPath));
}
