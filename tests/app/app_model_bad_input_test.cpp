// Bad input read from disk by the real file reader: every case ends in a notice, and what was
// open before stays open.

#include "app/app_model.h"

#include "app/fake_services.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// Every model opens kept.txt first, so each row can check that a bad file leaves the earlier
// document and its single group in place.
struct Model : ModelHarness {
    TestFolder in;
    Model() : ModelHarness({{QStringLiteral("山田太郎"), EntityKind::person}}) {
        runTask(model.load({in.write("kept.txt", "山田太郎です")}));
    }
};

}  // namespace

TEST(AppModelBadInput, EveryBadFileEndsInANoticeAndLosesNothing) {
    const QString unreadable = message(DocumentLoadError::unreadable);
    const struct {
        const char* what;
        std::function<QString(TestFolder&)> make;  // the path to open
        QString toast;
        int documents;  // open afterwards, the kept one included
    } rows[] = {
        {"a missing file", [](TestFolder& f) { return f.path("missing.txt"); }, "読み込めません: missing.txt", 1},
        {"a folder", [](TestFolder& f) {
             // This is a folder whose name ends in ".pdf", so the extension alone does not decide
             // how the path is read.
             QDir(f.root()).mkdir("folder.pdf");
             return f.path("folder.pdf");
         }, "読み込めません: folder.pdf", 1},
        {"a file whose reading fails", [](TestFolder&) { return QStringLiteral("/proc/self/mem"); },
         "読み込めません: mem", 1},
        {"an empty text file", [](TestFolder& f) { return f.write("empty.txt", ""); },
         "1ファイルを読み込みました（全2ファイル）", 2},
        {"an empty PDF", [](TestFolder& f) { return f.write("empty.pdf", ""); },
         "読み込めません: empty.pdf（" + unreadable + "）", 1},
        {"a damaged PDF", [](TestFolder& f) { return f.write("damaged.pdf", "%PDF-1.7\nnot really\n"); },
         "読み込めません: damaged.pdf（" + unreadable + "）", 1},
        {"an empty picture", [](TestFolder& f) { return f.write("empty.png", ""); },
         "読み込めません: empty.png（" + unreadable + "）", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Model m;
        runTask(m.model.load({row.make(m.in)}));
        EXPECT_EQ(m.toast(), row.toast);
        EXPECT_EQ(m.model.documents().size(), row.documents);
        EXPECT_EQ(m.model.documents().first()->name, "kept.txt");
        EXPECT_FALSE(m.model.loading());
        // The kept document's analysis is settled before its group is counted.
        ASSERT_TRUE(waitUntil([&] { return !m.model.analysisPending(); }));
        EXPECT_EQ(m.model.groups().size(), 1);
    }
}

TEST(AppModelBadInput, AVeryLargeTextFileIsReadOffTheWindowThread) {
    Model m;
    const QByteArray line = QStringLiteral("あいうえおかきくけこ。\n").toUtf8();  // 34 bytes
    // 200 MiB divided by 34 bytes per line gives 6,168,094 lines.
    const qsizetype lines = (200 << 20) / line.size();
    {
        QFile big(m.in.path("big.txt"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // A block of 16,384 lines is written on each pass, so the file is rounded up to whole
        // blocks: 377 blocks, or 6,176,768 lines, which is at least `lines`.
        const QByteArray block = line.repeated(1 << 14);
        for (qsizetype written = 0; written < lines; written += 1 << 14) big.write(block);
    }
    const QString small = m.in.write("small.txt", "山田太郎さん");
    // The window thread keeps turning while the file is read and decoded.
    int turns = 0;
    // The ticker fires every 5 ms; a nonzero count while the load is not yet ready shows that the
    // window thread kept running.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(5);
    QCoro::Task<void> loading = m.model.load({m.in.path("big.txt"), small});
    ASSERT_TRUE(waitUntil([&] { return loading.isReady(); }, 120000));
    EXPECT_GT(turns, 0);
    // The total of three counts the kept document as well.
    EXPECT_EQ(m.toast(), "2ファイルを読み込みました（全3ファイル）");
    ASSERT_EQ(m.model.documents().size(), 3);
    // Each line is twelve characters including the newline, so the decoded text has at least lines
    // × 12 characters.
    EXPECT_GE(m.model.documents()[1]->text.size(), lines * 12);
    runTask(m.model.closeDocument(m.model.documents()[1]->id));
}
