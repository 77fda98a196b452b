/*
 * Checks the export menu of the main window through the Scene fixture, whose dialogs answer from
 * queued replies and record every question they are asked. decideAll sets every group to mask so
 * export is enabled. openMenu clicks the export button, and describe flattens the menu's widget
 * rows into comparable lines while checking each row's height. The tests cover how the entries
 * depend on the mix of document types, the disabled button, the final check that comes before
 * copying, single-file saves with the suggested names, cancelled and failed saves, and exports to
 * a folder.
 */
#include "ui/main_window_fixture.h"

#include <QMenu>
#include <QWidgetAction>

namespace inkshade {
namespace {

using test::Scene;

// Every group of the open documents decided `mask`, so export is possible.
void decideAll(Scene& s) {
    for (const EntityGroupPtr& g : s.model().groups()) s.model().setDecision(g->key(), MaskDecision::mask);
    // Lets the window react to the new decisions, so the export button is enabled before it is
    // clicked.
    QCoreApplication::processEvents();
}

QMenu* openMenu(Scene& s) {
    test::clickOn(s.exportButton());
    return s.view().exportMenu();
}

// The menu as lines: "# heading", "---", or "value | title | subtitle | icon".
QStringList describe(QMenu* menu) {
    QStringList lines;
    for (QAction* action : menu->actions()) {
        QWidget* w = static_cast<QWidgetAction*>(action)->defaultWidget();
        // Headings must also be disabled actions and 30 px tall. Dividers must be visible and 16
        // px tall, and entries 48 px tall.
        if (auto* heading = qobject_cast<MenuHeading*>(w)) {
            lines << QStringLiteral("# ") + heading->text();
            EXPECT_FALSE(action->isEnabled());
            EXPECT_EQ(heading->height(), 30);
        } else if (qobject_cast<MenuDivider*>(w)) {
            lines << QStringLiteral("---");
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->height(), 16);
        } else if (auto* entry = qobject_cast<MenuEntry*>(w)) {
            // An entry becomes value, title, subtitle and the icon's numeric value, joined by " |
            // ". An empty subtitle leaves two spaces between the bars.
            lines << QStringList{entry->value(), entry->title(), entry->subtitle(),
                                 QString::number(static_cast<int>(entry->icon()))}
                         .join(QStringLiteral(" | "));
            EXPECT_EQ(entry->height(), 48);
        }
    }
    return lines;
}

// Searches the menu's child widgets for the entry with the given value, returning null when none
// matches.
MenuEntry* entryFor(QMenu* menu, const QString& value) {
    for (MenuEntry* entry : menu->findChildren<MenuEntry*>()) {
        if (entry->value() == value) return entry;
    }
    return nullptr;
}

const QString pdfIcon = QString::number(static_cast<int>(Icon::pdf));
const QString pictureIcon = QString::number(static_cast<int>(Icon::picture));
const QString copyIcon = QString::number(static_cast<int>(Icon::copy));
const QString documentIcon = QString::number(static_cast<int>(Icon::document));

// The "this file" section depends on the current document only. The "all files" section, with its
// count, appears only when two or more documents are open, and its PDF entry's title and subtitle
// name the kinds present.
TEST(ExportMenu, ContentsFollowTheMixOfDocuments) {
    const QString copy = "copy | マスク済みテキストをコピー | 本文を [会社A] などに置き換えた文字列 | " + copyIcon;
    const QString onePdf = "onePdf | 黒塗りPDFとして保存… | 該当箇所を黒く塗り、文字も消したPDF | " + pdfIcon;
    const QString allTxt = "allTxt | マスク済みテキストをフォルダに保存… |  | " + documentIcon;
    struct Case {
        const char* name;
        std::function<QStringList(Scene&)> files;
        QStringList menu;
    };
    const Case cases[] = {
        {"one text document", [](Scene& s) { return QStringList{s.textFile("memo.txt", "山田太郎")}; },
         {"# このファイル", copy}},
        {"one PDF", [](Scene& s) { return QStringList{s.pdfFile("report.pdf")}; },
         {"# このファイル", onePdf, copy}},
        {"one one-page picture", [](Scene& s) { return QStringList{s.pictureFile("scan.png")}; },
         {"# このファイル", "onePdf | 黒塗り画像として保存… | 該当箇所を黒く塗り、文字も消したPNG | " + pictureIcon, copy}},
        {"a three-page TIFF", [](Scene& s) { return QStringList{s.tiffFile("pages.tif"), s.textFile("x.txt", "山田太郎")}; },
         {"# このファイル", onePdf, copy, "---", "# すべてのファイル（2件）",
          "allPdf | 黒塗りPDFをフォルダに保存… | PDF・画像以外はテキストで保存 | " + pdfIcon, allTxt}},
        {"two text documents",
         [](Scene& s) { return QStringList{s.textFile("a.txt", "山田太郎"), s.textFile("b.txt", "佐藤花子")}; },
         {"# このファイル", copy, "---", "# すべてのファイル（2件）", allTxt}},
        {"two PDFs", [](Scene& s) { return QStringList{s.pdfFile("a.pdf"), s.pdfFile("b.pdf")}; },
         {"# このファイル", onePdf, copy, "---", "# すべてのファイル（2件）",
          "allPdf | 黒塗りPDFをフォルダに保存… |  | " + pdfIcon, allTxt}},
        {"a PDF, a picture and a text",
         [](Scene& s) {
             return QStringList{s.pdfFile("report.pdf"), s.pictureFile("scan.png"), s.textFile("memo.txt", "山田太郎")};
         },
         {"# このファイル", onePdf, copy, "---", "# すべてのファイル（3件）",
          "allPdf | 黒塗りしたPDF・画像をフォルダに保存… | 画像はPNGで保存・PDF・画像以外はテキストで保存 | " + pdfIcon,
          allTxt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.load(c.files(s));
        ASSERT_FALSE(s.model().groups().isEmpty());
        decideAll(s);
        ASSERT_TRUE(s.exportButton()->isEnabled());
        QMenu* menu = openMenu(s);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(describe(menu), c.menu);
        // The menu is drawn in the raised colour.
        const QImage image = test::grabImage(menu);
        // Sampled near the right edge, 10 px from the top, where only the menu's background should
        // show.
        EXPECT_TRUE(test::colourNear(image.pixel(menu->width() - 4, 10), palette::raised));
        s.saveGrab(QStringLiteral("menu ") + QString::fromUtf8(c.name), menu);
        // Closing it without a choice does nothing.
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_SOON(s.view().exportMenu() == nullptr);
        EXPECT_TRUE(s.dialogs->asked.isEmpty());
    }
}

TEST(ExportMenu, ADisabledButtonOpensNothing) {
    Scene s;
    s.loadTextWithGroups(3);
    // This scene leaves export disabled, so a click opens no menu.
    s.decide(2, MaskDecision::mask);
    test::clickOn(s.exportButton());
    EXPECT_EQ(s.view().exportMenu(), nullptr);
    // The disabled look: faded, framed in the divider colour.
    const QImage image = s.grab();
    ExportButton* b = s.exportButton();
    const QRgb frame = image.pixel(b->mapTo(s.app.get(), QPoint(b->width() / 2, 0)));
    // The frame is expected as the text colour at 16% over the bar, blended again at 50% over the
    // bar, within a tolerance of 6.
    EXPECT_TRUE(test::colourNear(frame, test::over(test::over(palette::text, 0.16, palette::bar), 0.5, palette::bar), 6));
}

TEST(ExportMenu, CopyPassesTheFinalCheckFirst) {
    // Runs once with the final check declined and once with it accepted. Only the accepted run may
    // reach the clipboard and the toast.
    for (bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed);
        Scene s;
        s.loadTextWithGroups(2);
        decideAll(s);
        s.model().setToast(std::nullopt);
        s.dialogs->checkAnswers = {confirmed};
        QMenu* menu = openMenu(s);
        ASSERT_NE(menu, nullptr);
        test::clickOn(entryFor(menu, "copy"));
        ASSERT_SOON(s.dialogs->asked.size() == 1);
        EXPECT_EQ(s.dialogs->asked[0].kind, QStringLiteral("check"));
        EXPECT_EQ(s.dialogs->asked[0].first, QStringLiteral("コピーする"));
        EXPECT_EQ(s.dialogs->asked[0].second, QStringLiteral("マスク済みテキストをクリップボードにコピーします。"));
        if (confirmed) {
            ASSERT_SOON(s.services->clipboard.size() == 1);
            // The copied text must no longer contain the detected name.
            EXPECT_FALSE(s.services->clipboard[0].contains(QStringLiteral("山田太郎")));
            EXPECT_EQ(s.model().toast(), QStringLiteral("memo.txtのマスク済みテキストをコピーしました"));
        } else {
            // A short wait, so a copy that arrived late would still be caught.
            QTest::qWait(20);
            EXPECT_TRUE(s.services->clipboard.isEmpty());
            EXPECT_FALSE(s.model().toast().has_value());
        }
    }
}

TEST(ExportMenu, SavingTheCurrentOutputSuggestsItsNameAndReportsTheWrite) {
    struct Case {
        const char* name;
        std::function<QString(Scene&)> file;
        const char* message;
        const char* suggested;
        const char* group;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"one-page picture", [](Scene& s) { return s.pictureFile("scan.png"); }, "黒塗り画像を保存します。",
         "scan_masked.png", "PNG:png", "PNG-redacted"},
        {"three-page TIFF", [](Scene& s) { return s.tiffFile("pages.tiff"); }, "黒塗りPDFを保存します。",
         "pages_masked.pdf", "PDF:pdf", "%PDF-redacted"},
        {"several dots", [](Scene& s) { return s.pdfFile("report.v2.final.pdf"); }, "黒塗りPDFを保存します。",
         "report.v2.final_masked.pdf", "PDF:pdf", "%PDF-redacted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // Adds a name to the detection list for this case only.
        if (QString(c.name) == "three-page TIFF") s.services->names << QStringLiteral("写真");
        s.load({c.file(s)});
        ASSERT_FALSE(s.model().groups().isEmpty());
        decideAll(s);
        const QString target = s.dir.filePath(QStringLiteral("out/chosen.bin"));
        QDir(s.dir.path()).mkdir("out");
        s.dialogs->checkAnswers = {true};
        s.dialogs->saveAnswers = {target};
        test::clickOn(entryFor(openMenu(s), "onePdf"));
        // The toast names the file the save dialog returned, not the suggested name.
        ASSERT_SOON(s.model().toast() == QStringLiteral("chosen.bin に書き出しました"));
        ASSERT_EQ(s.dialogs->asked.size(), 2);
        EXPECT_EQ(s.dialogs->asked[0].second, QString::fromUtf8(c.message));
        EXPECT_EQ(s.dialogs->asked[0].first, QStringLiteral("書き出す"));
        EXPECT_EQ(s.dialogs->asked[1].kind, QStringLiteral("save"));
        EXPECT_EQ(s.dialogs->asked[1].first, QString::fromUtf8(c.suggested));
        EXPECT_EQ(s.dialogs->asked[1].second, QString::fromUtf8(c.group));
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The fake redactor returns fixed bytes. A picture's save writes the page image and the
        // others write the PDF.
        EXPECT_EQ(written.readAll(), c.bytes);
        EXPECT_TRUE(s.notice()->isVisible());
    }
}

TEST(ExportMenu, CancelledOrFailedSavesLeaveTheFileAlone) {
    Scene s;
    s.load({s.pdfFile("report.pdf")});
    decideAll(s);

    // Cancelling the save dialog writes nothing and says nothing; the output stays cached.
    s.model().setToast(std::nullopt);
    s.dialogs->checkAnswers = {true, true};
    // The first save dialog is cancelled. The second returns a path inside a folder that does not
    // exist, so that write fails.
    s.dialogs->saveAnswers = {std::nullopt, s.dir.filePath("missing/folder/x.pdf")};
    test::clickOn(entryFor(openMenu(s), "onePdf"));
    ASSERT_SOON(s.dialogs->asked.size() == 2);
    QTest::qWait(20);
    EXPECT_FALSE(s.model().toast().has_value());
    // The redaction ran once; the second export reuses it.
    EXPECT_EQ(s.services->redactions, 1);

    // A write that fails is reported with the failure's type name.
    test::clickOn(entryFor(openMenu(s), "onePdf"));
    ASSERT_SOON(s.model().toast().has_value());
    EXPECT_EQ(s.model().toast(), QStringLiteral("書き出しに失敗しました（FileAccessException）"));
    EXPECT_EQ(s.services->redactions, 1);
    EXPECT_FALSE(QFile::exists(s.dir.filePath("missing/folder/x.pdf")));

    // Going back at the final check asks nothing more.
    s.dialogs->asked.clear();
    // A declined final check ends the flow before any save dialog is shown.
    s.dialogs->checkAnswers = {false};
    test::clickOn(entryFor(openMenu(s), "onePdf"));
    ASSERT_SOON(s.dialogs->asked.size() == 1);
    QTest::qWait(20);
    EXPECT_EQ(s.dialogs->asked.size(), 1);
}

TEST(ExportMenu, FolderExportWritesEveryDocumentIntoTheChosenFolder) {
    struct Case {
        const char* value;
        const char* message;
        QStringList files;
    };
    // allTxt writes text for every document. allPdf writes the PDF, a PNG for the picture and text
    // for the text file, each named with "_masked".
    const Case cases[] = {
        {"allTxt", "3件のマスク済みテキストをフォルダに保存します。", {"memo_masked.txt", "report_masked.txt", "scan_masked.txt"}},
        {"allPdf", "3件を黒塗りしてフォルダに保存します。", {"memo_masked.txt", "report_masked.pdf", "scan_masked.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Scene s;
        s.load({s.pdfFile("report.pdf"), s.pictureFile("scan.png"), s.textFile("memo.txt", "山田太郎")});
        decideAll(s);
        QDir(s.dir.path()).mkdir("out");
        const QString folder = s.dir.filePath("out");
        s.dialogs->checkAnswers = {true, true};
        // The first folder dialog is cancelled and the second returns the out folder.
        s.dialogs->folderAnswers = {std::nullopt, folder};
        // The first time the folder dialog is cancelled: nothing is written.
        test::clickOn(entryFor(openMenu(s), c.value));
        ASSERT_SOON(s.dialogs->asked.size() == 2);
        EXPECT_EQ(s.dialogs->asked[0].second, QString::fromUtf8(c.message));
        EXPECT_EQ(s.dialogs->asked[1].kind, QStringLiteral("folder"));
        EXPECT_EQ(s.dialogs->asked[1].first, QStringLiteral("ここに書き出す"));
        QTest::qWait(20);
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

        test::clickOn(entryFor(openMenu(s), c.value));
        ASSERT_SOON(s.model().toast() == QStringLiteral("3ファイルを書き出しました"));
        // Sorted by name, so the comparison does not depend on write order.
        QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(written, c.files);
    }
}

}  // namespace
}  // namespace inkshade
