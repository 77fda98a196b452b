// The two heavy views of the document pane, offscreen.
//
// Page viewer: a 300-page Japanese PDF (written here: 40 lines of text per page in the standard
// Japanese CID font, which MuPDF supplies) in a 900 x 800 view. Measures the time from showing the
// document to the first page painted sharp, the longest stall of the event loop while the view
// scrolls through every page (a 1 ms heartbeat timer: the longest gap between two of its ticks),
// and the render cache's peak bytes.
//
// Highlighted text view: 5 MB of text (2.5 million UTF-16 units in lines of about 50 characters)
// with 20,000 highlights. Measures the load (configuration to first paint done) and a decision
// (one highlight's colour changed, to the repaint done); beside a plain QPlainTextEdit given the
// same text without highlights (load to first paint, and a repaint) as the reference.
//
// Prints one line of key=value figures.

#include "support/bench_support.h"
#include "support/pdf_assembly.h"

#include "pdf/pdf_engine.h"
#include "ui/highlight_text.h"
#include "ui/pdf_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace inkshade;

namespace {

const QString kSample = QStringLiteral(
    "山田太郎は東京都千代田区丸の内一丁目に住み株式会社サンプル商事の営業部で働いている電話番号は〇三の一二三四の五六七八である佐藤花子と鈴木一郎");

// UTF-16 big-endian hex of a text, for a string shown through the UniJIS-UCS2-H encoding.
QByteArray ucs2Hex(const QString& text) {
    QByteArray out;
    for (QChar c : text) out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    return out;
}

QByteArray japanesePdf(int pages) {
    QList<QByteArray> objects;
    auto add = [&](QByteArray body) {
        objects.append(std::move(body));
        return int(objects.size());
    };
    const int descendant = add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPr6N-Regular "
                               "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> "
                               "/FontDescriptor << /Type /FontDescriptor /FontName /KozMinPr6N-Regular /Flags 4 "
                               "/FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >> "
                               "/DW 1000 >>");
    const int font = add("<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPr6N-Regular /Encoding /UniJIS-UCS2-H "
                         "/DescendantFonts [" + QByteArray::number(descendant) + " 0 R] >>");
    const int pagesId = int(objects.size()) + 1 + 2 * pages;
    QByteArray kids;
    for (int p = 0; p < pages; ++p) {
        QByteArray content = "BT /F1 10.5 Tf 20 TL 40 800 Td\n";
        for (int line = 0; line < 38; ++line) {
            const int shift = (p * 7 + line * 3) % kSample.size();
            const QString text = QStringLiteral("第%1条 ").arg(p * 38 + line + 1) + (kSample.mid(shift) + kSample).left(44);
            content += "<" + ucs2Hex(text) + "> Tj T*\n";
        }
        content += "ET";
        const int contents = add("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        const int page = add("<< /Type /Page /Parent " + QByteArray::number(pagesId) + " 0 R /MediaBox [0 0 595 842] "
                             "/Resources << /Font << /F1 " + QByteArray::number(font) + " 0 R >> >> /Contents " +
                             QByteArray::number(contents) + " 0 R >>");
        kids += QByteArray::number(page) + " 0 R ";
    }
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    const int root = add("<< /Type /Catalog /Pages " + QByteArray::number(pagesId) + " 0 R >>");
    return inkshade::testing::assemblePdf(objects, root);
}

void spinUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Repaints the widget now and returns the milliseconds the repaint took.
double repaintMs(QWidget* w) {
    QElapsedTimer t;
    t.start();
    w->repaint();
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // --- page viewer ---------------------------------------------------------------------------
    const QByteArray pdf = japanesePdf(300);
    QElapsedTimer clock;
    clock.start();
    PdfDocument document = QCoro::waitFor(PdfDocument::open(pdf));
    const double openMs = clock.nsecsElapsed() / 1e6;

    PdfView view;
    view.resize(900, 800);
    view.show();
    spinUntil([] { return false; }, 50);
    clock.restart();
    view.setDocument(&document);
    double firstPaintMs = -1;
    spinUntil([&] {
        if (view.sharpTilesPainted() > 0 && firstPaintMs < 0) firstPaintMs = clock.nsecsElapsed() / 1e6;
        return firstPaintMs >= 0;
    });
    spinUntil([&] { return view.isReady(); });
    // A picture of the first screen, when asked for (to see what is measured).
    if (argc > 1) view.grab().save(QString::fromLocal8Bit(argv[1]));

    // Scroll through every page, 120 pixels every 8 ms, with a heartbeat measuring the stalls.
    double longestStallMs = 0;
    QElapsedTimer beat;
    beat.start();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, beat.nsecsElapsed() / 1e6);
        beat.restart();
    });
    QTimer scroller;
    scroller.setInterval(8);
    QScrollBar* bar = view.verticalScrollBar();
    QObject::connect(&scroller, &QTimer::timeout, [&] { bar->setValue(bar->value() + 120); });
    clock.restart();
    heartbeat.start();
    scroller.start();
    beat.restart();
    spinUntil([&] { return bar->value() >= bar->maximum(); }, 600000);
    spinUntil([&] { return view.pendingRenders() == 0; });
    scroller.stop();
    heartbeat.stop();
    const double scrollMs = clock.nsecsElapsed() / 1e6;

    // --- highlighted text view -------------------------------------------------------------------
    QString text;
    text.reserve(2'500'100);
    inkshade::bench::Rng rng(7);
    while (text.size() < 2'500'000) {
        const int shift = rng.below(int(kSample.size()));
        text += (kSample.mid(shift) + kSample).left(48 + rng.below(8));
        text += QLatin1Char('\n');
    }
    QList<TextHighlight> highlights;
    const qsizetype step = text.size() / 20000;
    QColor grey = QColor::fromRgba(0xFF7A7A7A);
    grey.setAlphaF(0.45f);
    for (int i = 0; i < 20000; ++i) {
        const qsizetype start = i * step + 3;
        highlights.append(TextHighlight{i % 3 == 0 ? QColor(Qt::black) : grey, Span{start, start + 4}});
    }

    // The reference: a plain text view of the same text.
    QPlainTextEdit plain;
    plain.resize(900, 800);
    plain.setReadOnly(true);
    plain.show();
    spinUntil([] { return false; }, 50);
    clock.restart();
    plain.setPlainText(text);
    plain.viewport()->repaint();
    const double plainLoadMs = clock.nsecsElapsed() / 1e6;
    std::vector<double> plainRepaints;
    for (int i = 0; i < 9; ++i) plainRepaints.push_back(repaintMs(plain.viewport()));
    plain.hide();

    HighlightText highlighted;
    highlighted.resize(900, 800);
    highlighted.show();
    spinUntil([] { return false; }, 50);
    HighlightTextConfig config;
    config.text = text;
    config.highlights = highlights;
    clock.restart();
    highlighted.configure(config);
    highlighted.textView()->viewport()->repaint();
    const double loadMs = clock.nsecsElapsed() / 1e6;
    // Scrolled to the middle, where a decision changes the colour of highlights on screen.
    highlighted.textView()->verticalScrollBar()->setValue(highlighted.textView()->verticalScrollBar()->maximum() / 2);
    spinUntil([] { return false; }, 50);
    std::vector<double> decisions;
    for (int i = 0; i < 9; ++i) {
        HighlightTextConfig next = config;
        for (TextHighlight& h : next.highlights) {
            if (h.color.alpha() != 255) h.color.setAlphaF(i % 2 ? 0.45f : 0.85f);
        }
        QElapsedTimer t;
        t.start();
        highlighted.configure(std::move(next));
        highlighted.textView()->viewport()->repaint();
        // The formats applied during the paint ask for one more paint: it belongs to the decision.
        QCoreApplication::processEvents();
        decisions.push_back(t.nsecsElapsed() / 1e6);
    }

    std::printf("pages=300 open_ms=%.1f first_page_ms=%.1f longest_stall_ms=%.1f scroll_ms=%.0f "
                "cache_peak_mb=%.1f text_units=%lld highlights=20000 load_ms=%.1f decision_ms=%.2f plain_load_ms=%.1f "
                "plain_repaint_ms=%.2f\n",
                openMs, firstPaintMs, longestStallMs, scrollMs, view.cachePeakBytes() / 1048576.0,
                static_cast<long long>(text.size()), loadMs, inkshade::bench::median(decisions), plainLoadMs,
                inkshade::bench::median(plainRepaints));
    view.setDocument(nullptr);
    QCoro::waitFor(document.release());
    return 0;
}
