// Opening, switching and closing documents, the loading notices, progress and stopping.

#include "app/app_model.h"

#include "app/fake_services.h"
#include "core/document_load_error.h"
#include "pdf/picture_test_support.h"

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// Lets table rows hold text bytes next to encoded pictures. The const char* constructor stops at
// the first NUL byte, so this helper cannot build binary content.
QByteArray utf8(const char* s) { return QByteArray(s); }

// Encodes an all-white RGB picture of w×h pixels as PNG. The uniform fill means repeated calls
// with the same size give the same bytes.
QByteArray pngPicture(int w = 400, int h = 300) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(Qt::white);
    return encodePicture(image, "PNG");
}

// Reads a file under the folder given by INKSHADE_FIXTURES. A failed open records a non-fatal
// failure naming the path, and readAll then returns empty bytes, so the test carries on with no
// content.
QByteArray fixture(const QString& path) {
    QFile file(QStringLiteral(INKSHADE_FIXTURES "/") + path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Extends the shared harness with a count of AppModel::changed signals, so tests can check which
// calls notify the view. load runs the model's load coroutine to completion through runTask before
// returning.
struct Model : ModelHarness {
    int notifications = 0;
    Model() { QObject::connect(&model, &AppModel::changed, [this] { ++notifications; }); }
    void load(const QStringList& paths) { runTask(model.load(paths)); }
};

}  // namespace

// Each row loads one path into a fresh model. The last suffix, compared without regard to case,
// decides whether the bytes go through PDF or picture intake or are read as text. A picture is
// wrapped as a PDF, so it also reports hasPdf.
TEST(AppModelLoad, KindIsChosenByTheLastSuffixOfThePath) {
    const QByteArray pdf = textPdf({"Hello"});
    const QByteArray png = pngPicture();
    const struct {
        QString path;
        QByteArray bytes;
        bool pdf;
        bool image;
        bool loads;
    } rows[] = {
        {"/in/a.pdf", pdf, true, false, true},
        {"/in/B.PDF", pdf, true, false, true},
        {"/in/c.pdf.txt", pdf, false, false, true},      // read as text
        {"/in/noext", utf8("plain"), false, false, true},
        {"/in/d.JPG", png, true, true, true},            // the format comes from the bytes
        {"/in/e.Png", png, true, true, true},
        {"/in/scans.png/page", png, false, false, false},  // no suffix: text, and PNG bytes are no text
    };
    for (const auto& row : rows) {
        Model m;
        m.services->files.insert(row.path, row.bytes);
        // Any OCR the load asks for returns this text, so a picture yields readable content.
        m.services->reader->pageText = QStringLiteral("読めた");
        m.load({row.path});
        SCOPED_TRACE(row.path.toStdString());
        // A failed load leaves no document, and the toast is printed to explain an unexpected
        // count.
        ASSERT_EQ(m.model.documents().size(), row.loads ? 1 : 0) << m.toast().toStdString();
        if (!row.loads) continue;
        const LoadedDocumentPtr d = m.model.documents().first();
        EXPECT_EQ(d->hasPdf(), row.pdf);
        EXPECT_EQ(d->isImage, row.image);
        // The display name is everything after the last slash, so a folder called scans.png never
        // supplies a suffix.
        EXPECT_EQ(d->name, row.path.mid(row.path.lastIndexOf(u'/') + 1));
    }
}

// Each row starts a fresh model holding the same five files and runs its loads in order; only the
// toast after the last load is checked. The total in the message counts all open documents.
// Loading a path that is already open adds nothing and gives no message, failures are listed by
// name after a separator, and an empty path list gives no toast.
TEST(AppModelLoad, NoticesOfLoading) {
    const QString gifMessage = message(DocumentLoadError::animatedImage);
    const struct {
        const char* what;
        QList<QStringList> loads;  // the paths of each load, in turn
        QString toast;             // after the last load
        int documents;
    } rows[] = {
        {"two files", {{"/in/a.txt", "/in/b.txt"}}, "2ファイルを読み込みました（全2ファイル）", 2},
        {"a second load counts all open", {{"/in/a.txt"}, {"/in/b.txt"}}, "1ファイルを読み込みました（全2ファイル）", 2},
        {"the same file again", {{"/in/a.txt"}, {"/in/a.txt"}}, "", 1},
        {"the same text under another name", {{"/in/a.txt"}, {"/in/copy.txt"}}, "1ファイルを読み込みました（全2ファイル）", 2},
        {"an animated picture between two files",
         {{"/in/a.txt", "/in/anim.gif", "/in/b.txt"}},
         "2ファイルを読み込みました（全2ファイル） ・ 読み込めません: anim.gif（" + gifMessage + "）",
         2},
        {"a missing file and an undecodable one",
         {{"/in/missing.txt", "/in/binary.txt"}},
         "読み込めません: missing.txt / binary.txt（ファイルを読み込めませんでした）",
         0},
        {"nothing at all", {{}}, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Model m;
        m.services->files.insert("/in/a.txt", utf8("山田太郎です"));
        m.services->files.insert("/in/copy.txt", utf8("山田太郎です"));
        m.services->files.insert("/in/b.txt", utf8("田中花子です"));
        m.services->files.insert("/in/anim.gif", fixture("picture/animated.gif"));
        // Built with an explicit length because the data holds NUL bytes. The row expects this
        // file to fail when read as text.
        m.services->files.insert("/in/binary.txt", QByteArray("\x00\x01\xff\xfe\x00", 5).repeated(3) + "\x00");
        for (const QStringList& paths : row.loads) m.load(paths);
        EXPECT_EQ(m.toast(), row.toast);
        EXPECT_EQ(m.model.documents().size(), row.documents);
        // Whatever the outcome, the loading flag and the progress label are cleared once a load
        // finishes.
        EXPECT_FALSE(m.model.loading());
        EXPECT_FALSE(m.model.progressLabel().has_value());
    }
}

// Ids come from one counter. Reloading an open path still takes the next id but schedules no
// analysis, a file that fails takes none, and the current document stays the first one.
TEST(AppModelLoad, DuplicatesUseTheirIdAndScheduleNothing) {
    Model m;
    m.services->files.insert("/in/a.txt", utf8("山田"));
    m.services->files.insert("/in/b.txt", utf8("田中"));
    m.services->files.insert("/in/bad.txt", QByteArray("\x00\xff\x00", 3));
    m.load({"/in/a.txt"});
    // A successful load schedules analysis. The generation counter lets the test see that the
    // duplicate load does not bump it.
    EXPECT_TRUE(m.model.analysisPending());
    const auto generation = m.model.analyzeGeneration();
    m.load({"/in/a.txt"});
    EXPECT_EQ(m.model.analyzeGeneration(), generation);  // nothing added, nothing scheduled
    m.load({"/in/bad.txt", "/in/b.txt"});
    QList<std::int64_t> ids;
    for (const auto& d : m.model.documents()) ids.append(d->id);
    // Trace: a.txt got 1, the repeated a.txt consumed 2, bad.txt failed without an id and b.txt
    // got 3, so the next free id is 4.
    EXPECT_EQ(ids, (QList<std::int64_t>{1, 3}));  // the duplicate used 2; the failed file none
    EXPECT_EQ(m.model.nextDocumentId(), 4);
    EXPECT_EQ(m.model.currentDocumentId(), std::optional<std::int64_t>(1));
}

// OCR failures are remembered per file name. Their notice is appended to the toast of every later
// load, not only the load that found them.
TEST(AppModelLoad, ScanFailuresAreNamedWithEveryLaterLoad) {
    Model m;
    // Pages 2 and 5 have no text layer and their OCR fails; the others have text.
    m.services->files.insert("/in/scan.pdf", textPdf({"one", "", "three", "four", ""}));
    m.services->files.insert("/in/b.txt", utf8("田中"));
    // Every OCR call throws, so each page without a text layer ends as a scan failure.
    m.services->reader->failure = [](int) { throw Exception(QStringLiteral("unreadable page")); };
    m.load({"/in/scan.pdf"});
    const QString scanPart = "scan.pdf の2・5ページ目は文字の読み取りに失敗しました（目視で確認してください）";
    EXPECT_EQ(m.toast(), "1ファイルを読み込みました（全1ファイル） ・ " + scanPart);
    m.load({"/in/b.txt"});
    EXPECT_EQ(m.toast(), "1ファイルを読み込みました（全2ファイル） ・ " + scanPart);
    EXPECT_EQ(m.model.scanFailedPages(), (DocumentPages{{"scan.pdf", {2, 5}}}));
}

TEST(AppModelLoad, StoppingDuringTheSecondOfThreeFiles) {
    Model m;
    m.services->files.insert("/in/a.txt", utf8("山田"));
    m.services->files.insert("/in/scan.pdf", textPdf({""}));  // read by OCR
    m.services->files.insert("/in/c.txt", utf8("田中"));
    // The gate stops the fake reader at its first OCR call until it is opened. This pauses the
    // load inside the second file while the test acts.
    const GatePtr ocr = m.services->reader->gates.add();
    QCoro::Task<void> loading = m.model.load({"/in/a.txt", "/in/scan.pdf", "/in/c.txt"});
    ASSERT_TRUE(waitUntil([&] { return ocr->reached(); }));
    EXPECT_TRUE(m.model.loading());
    EXPECT_TRUE(m.model.canCancel());
    // A stop request relabels progress and disables further stop requests at once. The load only
    // sees the request after the blocked OCR call returns.
    m.model.requestCancel();
    EXPECT_EQ(m.model.progressLabel(), std::optional<QString>("中断しています…"));
    EXPECT_FALSE(m.model.canCancel());
    ocr->open();
    ASSERT_TRUE(waitUntil([&] { return loading.isReady(); }));
    // The file finished before the stop stays loaded. scan.pdf and the never-started c.txt are
    // dropped, and the stop is noted in the toast.
    ASSERT_EQ(m.model.documents().size(), 1);
    EXPECT_EQ(m.model.documents().first()->name, "a.txt");
    EXPECT_EQ(m.toast(), "1ファイルを読み込みました（全1ファイル） ・ 読み込みを中断しました");
    // The request is reset when the load ends, so it cannot stop the next load.
    EXPECT_FALSE(m.model.cancelRequested());
    EXPECT_FALSE(m.model.loading());
}

// The replaced intake reports half progress and then throws. This shows that a failure after
// progress has started still clears the progress state and keeps the files loaded earlier.
TEST(AppModelLoad, AFileThatFailsMidWayIsNamedAndTheOthersStay) {
    Model m;
    m.services->files.insert("/in/a.txt", utf8("山田"));
    m.services->files.insert("/in/broken.pdf", textPdf({"one", "two"}));
    m.services->intake = [](QByteArray, ReadEmbedded, ReadByOcr, Progress progress) -> QCoro::Task<PdfLoadResult> {
        progress.report(0.5);
        throw PdfEngineException(PdfEngineException::Reason::pageFailed, QStringLiteral("page 2"));
        // Never reached; the co_return makes the lambda a coroutine returning the intake task
        // type.
        co_return PdfLoadResult();
    };
    m.load({"/in/a.txt", "/in/broken.pdf"});
    EXPECT_EQ(m.toast(), "1ファイルを読み込みました（全1ファイル） ・ 読み込めません: broken.pdf");
    EXPECT_EQ(m.model.documents().size(), 1);
    EXPECT_FALSE(m.model.progressFraction().has_value());
    // -1 means no percent has been taken, the same value the progress test sees after clearing.
    EXPECT_EQ(m.model.lastPercent(), -1);
}

// The intake wrapper records whether an embedded-text reader was passed, then hands off to the
// real PDF loader. A picture has no text layer, so it is read by OCR only and its single page is
// listed as an OCR page.
TEST(AppModelLoad, APictureIsWrappedAndReadWithoutTheEmbeddedCallback) {
    Model m;
    m.services->files.insert("/in/photo.png", pngPicture(640, 480));
    bool embeddedPassed = true;
    m.services->intake = [&](QByteArray bytes, ReadEmbedded embedded, ReadByOcr byOcr, Progress progress) {
        embeddedPassed = bool(embedded);
        return m.services->real->loadPdf(std::move(bytes), std::move(embedded), std::move(byOcr), std::move(progress));
    };
    m.services->reader->pageText = QStringLiteral("山田太郎様");
    m.load({"/in/photo.png"});
    ASSERT_EQ(m.model.documents().size(), 1) << m.toast().toStdString();
    const LoadedDocumentPtr d = m.model.documents().first();
    EXPECT_FALSE(embeddedPassed);
    EXPECT_TRUE(d->isImage);
    EXPECT_FALSE(d->hasAnnotationText);
    EXPECT_EQ(d->imageWidth, 640);
    EXPECT_EQ(d->imageHeight, 480);
    EXPECT_EQ(d->text, "山田太郎様");
    // The output keeps the picture's own format and its 640×480 size.
    EXPECT_EQ(d->outputExtension(), "png");
    EXPECT_EQ(d->imageOutputPixelSize(), std::optional<QSize>(QSize(640, 480)));
    EXPECT_EQ(m.model.ocrPages(), (DocumentPages{{"photo.png", {1}}}));
}

// The fake can be made to fail reader creation. A failed creation is not cached, so each request
// tries again, while a successful reader is kept and shared until the last document closes.
TEST(AppModelLoad, OcrEngineIsCreatedOnceSharedAndReleasedWithTheLastDocument) {
    Model m;
    m.services->files.insert("/in/a.pdf", textPdf({"one", "two"}));
    m.services->files.insert("/in/b.pdf", textPdf({"three"}));
    m.services->failReaderCreation = true;
    m.load({"/in/a.pdf"});
    // Every page with a text layer asks for the engine; a failed creation is forgotten each time.
    EXPECT_EQ(m.services->readerCreations, 2);
    m.services->failReaderCreation = false;
    m.load({"/in/b.pdf"});
    EXPECT_EQ(m.services->readerCreations, 3);
    EXPECT_EQ(m.services->reader->disposed, 0);
    runTask(m.model.closeDocument(m.model.documents().first()->id));
    // One document remains, so the reader is kept.
    EXPECT_EQ(m.services->reader->disposed, 0);
    runTask(m.model.closeDocument(m.model.documents().first()->id));
    // The reader is disposed after the last close, possibly asynchronously, so the test waits
    // instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return m.services->reader->disposed == 1; }));
}

// A report is taken, updating the fraction and emitting changed once, only if its rounded percent
// differs from the last one taken or it comes from another label. Trace: 0.301 gives 30 and is
// taken; 0.304 is still 30 and dropped; 0.31 gives 31. B at 31 is taken for its new label. A's
// 0.305 follows B, so it is taken. 0.3149 stays 31, and 0.315 gives 32.
TEST(AppModelLoad, ProgressReportsAreTakenWhenThePercentOrLabelChanges) {
    Model m;
    Progress a = m.model._progressFor(QStringLiteral("A"));
    Progress b = m.model._progressFor(QStringLiteral("B"));
    const struct {
        Progress* progress;
        double fraction;
        bool taken;
    } rows[] = {
        {&a, 0.301, true}, {&a, 0.304, false}, {&a, 0.31, true}, {&b, 0.31, true}, {&a, 0.305, true},
        {&a, 0.3149, false}, {&a, 0.315, true},  // 31.5 rounds away from zero
    };
    for (const auto& row : rows) {
        const int before = m.notifications;
        row.progress->report(row.fraction);
        EXPECT_EQ(m.notifications - before, row.taken ? 1 : 0) << row.fraction;
        if (row.taken) {
            EXPECT_EQ(m.model.progressFraction(), std::optional<double>(row.fraction));
        }
    }
    EXPECT_EQ(m.model.lastPercent(), 32);
    // Clearing drops the label and resets lastPercent to -1, so the next report is taken whatever
    // its value.
    m.model._clearProgress();
    EXPECT_FALSE(m.model.progressLabel().has_value());
    EXPECT_EQ(m.model.lastPercent(), -1);
}

// With nothing loading, a stop request sets no flag, shows no label and emits no change.
TEST(AppModelLoad, CancelWhileIdleChangesNothing) {
    Model m;
    m.model.requestCancel();
    EXPECT_FALSE(m.model.cancelRequested());
    EXPECT_FALSE(m.model.progressLabel().has_value());
    EXPECT_EQ(m.notifications, 0);
}

// ocrPages is keyed by file name alone, so two files both called same.pdf share one entry. The
// later file's OCR page 3 replaces the earlier file's page 1 instead of being merged with it.
TEST(AppModelLoad, PageMapsShareOneEntryPerName) {
    Model m;
    // Built through loads: two PDFs of the same name in different folders, OCR on different pages.
    m.services->files.insert("/one/same.pdf", textPdf({"", "x"}));
    m.services->files.insert("/two/same.pdf", textPdf({"a", "b", ""}));
    m.services->files.insert("/in/other.pdf", textPdf({"", "y"}));
    m.services->reader->pageText = QStringLiteral("read");
    m.load({"/one/same.pdf", "/in/other.pdf", "/two/same.pdf"});
    ASSERT_EQ(m.model.documents().size(), 3) << m.toast().toStdString();
    EXPECT_EQ(m.model.ocrPages(), (DocumentPages{{"same.pdf", {3}}, {"other.pdf", {1}}}));
}

// Selecting another document clears the pending text selection and switches pdfDocument to that
// document's PDF, or to null for text. An unknown id falls back to the first document.
TEST(AppModelLoad, SelectingAndClosing) {
    Model m;
    m.services->files.insert("/in/a.txt", utf8("山田"));
    m.services->files.insert("/in/b.pdf", textPdf({"Tanaka"}));
    m.load({"/in/a.txt", "/in/b.pdf"});
    const auto ids = std::pair(m.model.documents()[0]->id, m.model.documents()[1]->id);
    m.model.setPendingSelection(QStringLiteral("山"));
    m.model.selectDocument(ids.second);
    EXPECT_EQ(m.model.currentDocument()->name, "b.pdf");
    EXPECT_TRUE(m.model.pendingSelection().isEmpty());
    ASSERT_NE(m.model.pdfDocument(), nullptr);
    m.model.selectDocument(99);  // names no open document: the first is current
    EXPECT_EQ(m.model.currentDocument()->name, "a.txt");
    EXPECT_EQ(m.model.pdfDocument(), nullptr);

    // openCount counts live PdfDocument objects, which lets the test see that closing b.pdf
    // releases its PDF.
    const int open = PdfDocument::openCount();
    m.model.selectDocument(ids.second);
    runTask(m.model.closeDocument(ids.second));
    EXPECT_EQ(PdfDocument::openCount(), open - 1);  // released with its document
    // Closing the current document makes the remaining one current and shows its text.
    EXPECT_EQ(m.model.currentDocumentId(), std::optional<std::int64_t>(ids.first));
    EXPECT_EQ(m.model.inputText(), "山田");
    runTask(m.model.closeDocument(ids.first));
    EXPECT_FALSE(m.model.hasDocument());
    EXPECT_EQ(m.model.inputText(), "");
    EXPECT_FALSE(m.model.currentDocument());
    // Ids are not reused, so the counter stays at 3 even with nothing open.
    EXPECT_EQ(m.model.nextDocumentId(), 3);
}
