// Export: masked text, folder export names, the stop on a changed decision, failing writes.

#include "app/app_model.h"

#include "app/fake_services.h"
#include "pdf/picture_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// A blank white 400×300 PNG.
QByteArray png() {
    QImage image(400, 300, QImage::Format_RGB888);
    image.fill(Qt::white);
    return encodePicture(image, "PNG");
}

// The fake reader's page texts are set to the two surfaces, so the PDFs opened below contain them.
struct Model : ModelHarness {
    TestFolder out;
    Model() : ModelHarness({{QStringLiteral("Suzuki"), EntityKind::person}, {QStringLiteral("Sato"), EntityKind::person}}) {
        services->reader->pageText = QStringLiteral("Suzuki");
        services->reader->pageTexts = {QStringLiteral("Suzuki"), QStringLiteral("Sato")};
    }
    // Every group is masked after opening, which the export tests rely on before they call
    // exportAll.
    void open(const QList<std::pair<QString, QByteArray>>& files) {
        ModelHarness::open(files);
        model.maskAll();
    }
    // Only files are listed, sorted by name.
    QStringList writtenNames() const {
        return QDir(out.root()).entryList(QDir::Files, QDir::Name);
    }
    QByteArray read(const QString& name) const {
        QFile f(out.path(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return f.readAll();
    }
};

}  // namespace

TEST(AppModelExport, FolderExportNames) {
    const struct {
        const char* what;
        bool redacted;
        QList<std::pair<QString, QByteArray>> files;
        QStringList names;
    } rows[] = {
        {"a PDF and a text of one base name", true,
         {{"/in/report.pdf", textPdf({"Suzuki"})}, {"/in/report.txt", "Sato"}},
         {"report_masked.pdf", "report_masked.txt"}},
        {"two pictures of one name", true,
         {{"/one/scan.png", png()}, {"/two/scan.png", png()}},
         {"scan_masked (2).png", "scan_masked.png"}},
        {"a name without a full stop", true, {{"/in/memo", "Suzuki"}}, {"memo_masked.txt"}},
        {"masked texts for every kind", false,
         {{"/in/report.pdf", textPdf({"Suzuki"})}, {"/in/scan.png", png()}},
         {"report_masked.txt", "scan_masked.txt"}},
        {"names made only of dots stay inside the folder", false, {{"/in/..", "Suzuki"}}, {"document_masked.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Model m;
        m.open(row.files);
        ASSERT_EQ(m.model.documents().size(), row.files.size()) << m.toast().toStdString();
        ASSERT_TRUE(m.model.canExport());
        runTask(m.model.exportAll(row.redacted, m.out.root()));
        EXPECT_EQ(m.writtenNames(), row.names);
        EXPECT_EQ(m.toast(), QString::number(row.names.size()) + "ファイルを書き出しました");
    }
}

// The text file is masked in the model: both "Sato" and "Suzuki" become ■■■, so the mask's length
// does not follow the surface's length.
TEST(AppModelExport, WrittenContentsAndCachesOfOtherDocuments) {
    Model m;
    m.open({{"/in/a.pdf", textPdf({"Suzuki"})}, {"/in/b.txt", "Sato and Suzuki"}, {"/in/c.png", png()}});
    runTask(m.model.exportAll(true, m.out.root()));
    EXPECT_EQ(m.read("a_masked.pdf"), "redacted-1");
    EXPECT_EQ(m.read("b_masked.txt"), QByteArray("■■■ and ■■■"));  // UTF-8 without a byte-order mark
    EXPECT_EQ(m.read("c_masked.png"), "png-2");
    // The current document (a.pdf) keeps its cache; the others' are emptied.
    EXPECT_TRUE(m.model.documents()[0]->redactedPdf.has_value());
    EXPECT_FALSE(m.model.documents()[2]->redactedPdf.has_value());
}

TEST(AppModelExport, MaskedTextToTheClipboard) {
    Model m;
    m.open({{"/in/b.txt", "Sato and Suzuki"}});
    EXPECT_EQ(m.model.maskedText(), "■■■ and ■■■");
    runTask(m.model.copyMaskedText());
    EXPECT_EQ(m.services->clipboard, "■■■ and ■■■");
    EXPECT_EQ(m.toast(), "b.txtのマスク済みテキストをコピーしました");
}

// In each row the decision changes while the third call of five is held.
TEST(AppModelExport, ADecisionChangedDuringTheExportStopsIt) {
    const struct {
        const char* what;
        bool duringRedaction;  // else during the third write
        int written;
        QString toast;
    } rows[] = {
        {"during the third redaction", true, 2,
         "2ファイルを書き出しました。途中で判断が変わったため3件で中止しました（書き出し済みは変更前の判断です）"},
        {"during the third write", false, 3,
         "3ファイルを書き出しました。途中で判断が変わったため2件で中止しました（書き出し済みは変更前の判断です）"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Model m;
        QList<std::pair<QString, QByteArray>> files;
        for (int i = 1; i <= 5; ++i) files.append({QStringLiteral("/in/d%1.pdf").arg(i), textPdf({"Suzuki", QByteArray::number(i)})});
        m.open(files);
        // The first two calls pass, the third waits.
        GateQueue& gates = row.duringRedaction ? m.services->redactGates : m.services->writeGates;
        // The first two gates are opened in advance, so those calls pass straight through, and
        // only the third one waits.
        gates.add()->open();
        gates.add()->open();
        const GatePtr gate = gates.add();
        QCoro::Task<void> exporting = m.model.exportAll(true, m.out.root());
        ASSERT_TRUE(waitUntil([&] { return gate->reached(); }));
        m.model.setDecision(QStringLiteral("person|Suzuki"), MaskDecision::keep);
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return exporting.isReady(); }));
        // If the change comes during a write, that write still finishes, which gives three files;
        // if it comes during the redaction, only two exist.
        EXPECT_EQ(m.writtenNames().size(), row.written);
        EXPECT_EQ(m.toast(), row.toast);
    }
}

// The first redaction throws and the write of c_masked.txt throws; b is still written, and the
// notice names the failures in document order.
TEST(AppModelExport, FailuresAreNamedAndTheOthersWritten) {
    Model m;
    m.open({{"/in/a.pdf", textPdf({"Suzuki"})}, {"/in/b.pdf", textPdf({"Sato"})}, {"/in/c.txt", "Suzuki"}});
    int calls = 0;
    m.services->redactFailure = [&] {
        if (++calls == 1) throw PdfRedactException(PdfRedactError::pageStraddling);
    };
    m.services->writeFailure = [](const QString& path) {
        if (path.endsWith("c_masked.txt")) throw FileAccessException(path + ": No space left on device");
    };
    runTask(m.model.exportAll(true, m.out.root()));
    EXPECT_EQ(m.writtenNames(), QStringList{"b_masked.pdf"});
    EXPECT_EQ(m.toast(), "1ファイルを書き出しました。失敗: a.pdf / c.txt");
}

// A missing path and an ordinary file both make every document fail, and the open documents stay
// as they were.
TEST(AppModelExport, AFolderThatIsMissingOrNotAFolderFailsEveryFile) {
    for (const bool missing : {true, false}) {
        Model m;
        m.open({{"/in/a.txt", "Suzuki"}, {"/in/b.txt", "Sato"}});
        QString folder = m.out.path("gone");
        if (!missing) folder = m.out.write("plain-file", "x");
        runTask(m.model.exportAll(false, folder));
        EXPECT_EQ(m.toast(), "0ファイルを書き出しました。失敗: a.txt / b.txt");
        EXPECT_EQ(m.model.documents().size(), 2);  // nothing of the model is lost
    }
}

// A write that runs out of room (the file size limit stands in for a full disk) leaves the old
// file as it was.
TEST(AppModelExport, AWriteThatRunsOutOfRoomLeavesTheOldFile) {
    Model m;
    m.open({{"/in/a.txt", QByteArray("Suzuki ").repeated(20000)}});
    const QString target = m.out.write("a_masked.txt", "old contents");
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // With SIGXFSZ ignored, a write over the limit returns an error instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // The masked output is 20,000 × "■■■ " at 10 UTF-8 bytes each, so 200,000 bytes, far over the
    // 4,096-byte limit.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    runTask(m.model.exportAll(false, m.out.root()));
    // The limit and the handler are restored before any expectation is checked.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(m.toast(), "0ファイルを書き出しました。失敗: a.txt");
    EXPECT_EQ(m.read("a_masked.txt"), "old contents");
    // A single listed name means that no temporary file was left next to the target.
    EXPECT_EQ(m.writtenNames(), QStringList{"a_masked.txt"});  // no temporary file left behind
    (void)target;
}
