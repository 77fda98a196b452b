/*
 * Tests the main window from the outside. Each test builds a fresh Scene, which is the window over
 * fake services and dialogs at 1280×860. It then moves the model by loading files and deciding
 * groups, or works the widgets with clicks, drags and keys. Finally it reads back texts,
 * visibility, enabled states and pixels from a grab of the window. Where a test needs a busy
 * model, it hangs a gate on the fake services to hold a load part-way. The test then opens the
 * gate and settles, so the load ends before the Scene is destroyed.
 */
#include "ui/help_dialog.h"
#include "ui/main_window_fixture.h"

#include <QComboBox>
#include <QListView>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <array>

namespace inkshade {
namespace {

using test::colourNear;
using test::Scene;

// The header steps and the chip labels are dimmed through the alpha of their WindowText colour, so
// the tests compare this alpha (0.9, 0.4, 0.65) within 0.003.
qreal alphaOf(const QWidget* w) { return w->palette().color(QPalette::WindowText).alphaF(); }

// Table-driven: each case gets its own Scene, so no state carries over from one case to the next.
TEST(MainWindow, HeaderStepsAndBottomBarFollowTheModel) {
    // steps, alphas and done are indexed by step: done means step i is drawn at QFont::Medium
    // weight.
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        std::array<const char*, 3> steps;
        std::array<qreal, 3> alphas;
        std::array<bool, 3> done;
        const char* hint;
        const char* openLabel;
        bool closeAll;
        bool fileBar;
        const char* exportLabel;
        bool exportEnabled;
    };
    // Six groups: the first four masked, groups 4 and 5 kept. This gives "確認中 6/6", the hint "4件 ／
    // 2件" and an enabled export button.
    const auto fullReview = [](Scene& s) {
        s.loadTextWithGroups(6);
        s.decide(4, MaskDecision::mask);
        s.decide(2, MaskDecision::keep, 4);
    };
    const Case cases[] = {
        {"no document", [](Scene&) {},
         {"① ファイルを読み込む", "② 確認する", "③ 書き出す"}, {0.9, 0.9, 0.4}, {false, false, false},
         "まずファイルを読み込んでください", "ファイルを開く…", false, false, "書き出す…（残り0件）", false},
        {"one document, nothing found", [](Scene& s) { s.loadTextWithGroups(0, "契約書.txt"); },
         {"① 契約書.txt", "② 確認する", "③ 書き出す"}, {0.9, 0.9, 0.4}, {true, false, false},
         "検出0件です。目視で確認してください", "ファイルを追加…", true, false, "書き出す…（残り0件）", false},
        {"three documents",
         [](Scene& s) {
             // Three names and three files, each file holding one name, give three groups with
             // none decided, hence "0/3" and "残り3件".
             s.services->names = Scene::someNames().mid(0, 3);
             s.load({s.textFile("a.txt", "山田太郎"), s.textFile("b.txt", "佐藤花子"), s.textFile("c.txt", "鈴木一郎")});
         },
         {"① 3ファイル", "② 確認中 0/3", "③ 書き出す"}, {0.9, 0.9, 0.4}, {true, false, false},
         "未確認が3件。すべて確認すると書き出せます。", "ファイルを追加…", true, true, "書き出す…（残り3件）", false},
        {"twelve groups, five decided",
         [](Scene& s) {
             // Twelve groups with five masked leave 12 − 5 = 7 undecided, the count the hint and
             // the export label show.
             s.loadTextWithGroups(12);
             s.decide(5, MaskDecision::mask);
         },
         {"① memo.txt", "② 確認中 5/12", "③ 書き出す"}, {0.9, 0.9, 0.4}, {true, false, false},
         "未確認が7件。すべて確認すると書き出せます。", "ファイルを追加…", true, false, "書き出す…（残り7件）", false},
        {"all decided", fullReview,
         {"① memo.txt", "② 確認中 6/6", "③ 書き出す"}, {0.9, 0.9, 0.9}, {true, true, false},
         "マスクする 4件 ／ このまま残す 2件", "ファイルを追加…", true, false, "書き出す…", true},
        {"busy reading a PDF, with its label",
         [&](Scene& s) {
             // The busy cases start from a finished review, so the steps show 6/6 while only the
             // export button and its label change.
             fullReview(s);
             // Parented to the window, the gate is deleted along with it by Qt's object tree. The
             // gate holds the OCR step of the PDF load.
             s.services->ocrGate = new test::Gate;
             s.services->ocrGate->setParent(s.app.get());
             QCoro::Task<void> loading = s.model().load({s.pdfFile("report.pdf")});
             // Waits until the load has set a progress label; the hint must then show that label
             // instead of the review summary.
             ASSERT_SOON(s.model().progressLabel().has_value());
         },
         {"① memo.txt", "② 確認中 6/6", "③ 書き出す"}, {0.9, 0.9, 0.4}, {true, true, false},
         "report.pdf を読んでいます…", "ファイルを追加…", true, false, "書き出す…（残り0件）", false},
        {"busy without a label",
         [&](Scene& s) {
             fullReview(s);
             // This time the plain read is held, so the model is loading but never sets a progress
             // label, and the hint falls back to "検出しています…".
             s.services->readGate = new test::Gate;
             s.services->readGate->setParent(s.app.get());
             QCoro::Task<void> loading = s.model().load({s.textFile("more.txt", "追加の文書")});
             ASSERT_SOON(s.model().loading());
         },
         {"① memo.txt", "② 確認中 6/6", "③ 書き出す"}, {0.9, 0.9, 0.4}, {true, true, false},
         "検出しています…", "ファイルを追加…", true, false, "書き出す…（残り0件）", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.setUp(s);
        // Lets the view pick up the model's last change notification before any widget is read.
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(s.step(i + 1)->text(), QString::fromUtf8(c.steps[i]));
            EXPECT_NEAR(alphaOf(s.step(i + 1)), c.alphas[i], 0.003);
            EXPECT_EQ(s.step(i + 1)->font().weight() == QFont::Medium, c.done[i]);
        }
        EXPECT_EQ(s.hint(), QString::fromUtf8(c.hint));
        EXPECT_EQ(s.openButton()->text(), QString::fromUtf8(c.openLabel));
        EXPECT_EQ(s.closeAllButton()->isVisible(), c.closeAll);
        EXPECT_EQ(s.fileBar()->isVisible(), c.fileBar);
        EXPECT_EQ(s.exportButton()->text(), QString::fromUtf8(c.exportLabel));
        EXPECT_EQ(s.exportButton()->isEnabled(), c.exportEnabled);
        // No case may leave a tooltip on the export button, busy or not.
        EXPECT_TRUE(s.exportButton()->toolTip().isEmpty());
        s.saveGrab(QString::fromUtf8(c.name));
        // Nothing but the export button is disabled while the model is busy.
        EXPECT_TRUE(s.openButton()->isEnabled());
        EXPECT_TRUE(s.view().findChild<QComboBox*>()->isEnabled());
        // Opens whichever gate the case set, so the held load can finish and settle() returns
        // before the Scene is torn down.
        if (s.services->ocrGate) s.services->ocrGate->open();
        if (s.services->readGate) s.services->readGate->open();
        s.settle();
    }
}

TEST(MainWindow, ColoursOfTheBarsAndButtons) {
    Scene s;
    s.loadTextWithGroups(2);
    s.decide(2, MaskDecision::mask);
    const QImage image = s.grab();
    // The grab has the fixture's window size, so pixel coordinates below are window coordinates.
    EXPECT_EQ(image.size(), QSize(1280, 860));
    // Maps a point given in a named widget's own coordinates into the window, then reads that
    // pixel of the grab.
    const auto at = [&](const char* name, QPoint offset) {
        QWidget* w = s.view().findChild<QWidget*>(QString::fromLatin1(name));
        return image.pixel(w->mapTo(s.app.get(), offset));
    };
    EXPECT_TRUE(colourNear(at("header", {2, 2}), palette::bar));
    EXPECT_TRUE(colourNear(at("bottomBar", {2, 2}), palette::bar));
    EXPECT_TRUE(colourNear(at("documentPane", {8, 300}), palette::background));
    // The open button is a secondary button: filled in the raised colour.
    Btn* open = s.openButton();
    // Three pixels down from the top edge, past the frame, is the button's fill.
    EXPECT_TRUE(colourNear(image.pixel(open->mapTo(s.app.get(), QPoint(open->width() / 2, 3))), palette::raised));
    // The enabled export button is framed in the accent colour.
    ExportButton* exportButton = s.exportButton();
    // Row 0 is the frame itself; the tolerance of 20 allows for antialiasing of the accent line.
    EXPECT_TRUE(colourNear(
        image.pixel(exportButton->mapTo(s.app.get(), QPoint(exportButton->width() / 2, 0))), palette::accent, 20));
    // Between header and the rest: a divider, the text colour at 0.16 over the window.
    QWidget* header = s.view().findChild<QWidget*>("header");
    // Reads the window row at the header's height, where the divider is expected to be drawn.
    EXPECT_TRUE(colourNear(image.pixel(20, header->height()), test::over(palette::text, 0.16, palette::background)));
    // The review panel's place is 396 wide, right of a one-pixel line.
    EXPECT_EQ(s.view().findChild<QWidget*>("reviewPanel")->width(), 396);
    s.saveGrab("ready to export");
}

TEST(MainWindow, FileBarChipsSelectAndClose) {
    Scene s;
    s.services->names = Scene::someNames().mid(0, 3);
    s.load({s.textFile("a.txt", "山田太郎"), s.textFile("b.txt", "佐藤花子"), s.textFile("c.txt", "鈴木一郎")});
    // chips() returns only the visible chips, sorted by x, so index 0 is the leftmost document.
    QList<DocumentChip*> chips = s.chips();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0]->name(), QStringLiteral("a.txt"));
    EXPECT_EQ(chips[2]->name(), QStringLiteral("c.txt"));
    // Asks for the chips again on each call, so the flags follow the chips as they are now shown.
    const auto currentFlags = [&] {
        QList<bool> flags;
        for (DocumentChip* chip : s.chips()) flags << chip->isCurrent();
        return flags;
    };
    EXPECT_EQ(currentFlags(), QList<bool>({true, false, false}));
    // The current chip is filled and framed in the accent colour, the others are not.
    QImage image = s.grab();
    // "inside" reads four pixels in from the chip's left edge at mid-height. "frame" reads the top
    // edge at mid-width.
    const auto inside = [&](DocumentChip* chip) { return image.pixel(chip->mapTo(s.app.get(), QPoint(4, chip->height() / 2))); };
    const auto frame = [&](DocumentChip* chip) { return image.pixel(chip->mapTo(s.app.get(), QPoint(chip->width() / 2, 0))); };
    EXPECT_TRUE(colourNear(inside(chips[0]), palette::raised));
    EXPECT_TRUE(colourNear(frame(chips[0]), palette::accent, 20));
    EXPECT_TRUE(colourNear(inside(chips[1]), palette::background));
    EXPECT_TRUE(colourNear(frame(chips[1]), test::over(palette::text, 0.16, palette::background), 8));
    // A chip that is not current shows its name at 0.65 alpha.
    EXPECT_NEAR(alphaOf(chips[1]->findChild<QLabel*>()), 0.65, 0.003);
    s.saveGrab("three documents");

    // A click on the chip's name selects its document.
    test::clickOn(chips[1], QPoint(8, chips[1]->height() / 2));
    EXPECT_EQ(s.model().currentDocumentId(), s.model().documents()[1]->id);
    EXPECT_EQ(currentFlags(), QList<bool>({false, true, false}));
    EXPECT_EQ(s.model().documents().size(), 3);

    // A click on the cross of the current chip closes that document only.
    test::clickOn(chips[1]->closeButton());
    // Closing goes through the model and may finish later, hence the wait instead of a direct
    // check.
    ASSERT_SOON(s.model().documents().size() == 2);
    EXPECT_EQ(s.model().documents()[0]->name, QStringLiteral("a.txt"));
    EXPECT_EQ(s.model().documents()[1]->name, QStringLiteral("c.txt"));
    EXPECT_EQ(s.chips().size(), 2);

    // Down to one document: the file bar goes; "閉じて選び直す" closes the rest.
    test::clickOn(s.chips()[0]->closeButton());
    ASSERT_SOON(s.model().documents().size() == 1);
    // With one document left there is nothing to switch between, so the file bar is hidden.
    EXPECT_FALSE(s.fileBar()->isVisible());
    test::clickOn(s.closeAllButton());
    ASSERT_SOON(s.model().documents().size() == 0);
    // With no documents, step 1 goes back to its starting text.
    EXPECT_EQ(s.step(1)->text(), QStringLiteral("① ファイルを読み込む"));
}

TEST(MainWindow, AddButtonsAndTheOpenDialog) {
    Scene s;
    s.load({s.textFile("a.txt", "山田太郎"), s.textFile("b.txt", "佐藤花子")});
    const QString third = s.textFile("c.txt", "鈴木一郎");
    // The fake dialog answers in turn: first with the third file, then with an empty list, which
    // stands for a cancel.
    s.dialogs->openAnswers = {{third}, {}};
    test::clickOn(test::buttonWithText(s.view().findChild<QWidget*>("fileBar"), "追加…"));
    ASSERT_SOON(s.model().documents().size() == 3);
    ASSERT_EQ(s.dialogs->asked.size(), 1);
    EXPECT_EQ(s.dialogs->asked[0].kind, QStringLiteral("open"));
    // The open dialog is asked with this filter name and this exact list of extensions.
    EXPECT_EQ(s.dialogs->asked[0].first, QStringLiteral("PDF・画像・テキスト"));
    EXPECT_EQ(s.dialogs->asked[0].second, QStringLiteral("pdf,png,jpg,jpeg,tif,tiff,bmp,webp,gif,txt,text,md"));
    // Cancelling the dialog loads nothing.
    test::clickOn(s.openButton());
    ASSERT_SOON(s.dialogs->asked.size() == 2);
    s.settle();
    EXPECT_EQ(s.model().documents().size(), 3);
    // Three reads in all: the two first files and the added one; the cancel read nothing.
    EXPECT_EQ(s.services->reads.size(), 3);
}

TEST(MainWindow, NoticeShowsNearTheBottomAndGoesAfterTheLastNotification) {
    Scene s;
    QTimer* timer = s.view().findChild<QTimer*>("noticeTimer");
    ASSERT_NE(timer, nullptr);
    // The notice lasts 4000 ms unless a test changes it.
    EXPECT_EQ(timer->interval(), 4000);

    // A minute keeps the notice from expiring while its geometry and colour are checked.
    s.view().setNoticeDuration(std::chrono::minutes(1));
    s.model().setToast(QStringLiteral("2ファイルを読み込みました（全2ファイル）"));
    s.model().notify();
    NoticeBox* notice = s.notice();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("2ファイルを読み込みました（全2ファイル）"));
    // QRect::bottom() is inclusive, so bottom()+1 is the first row under the notice: 860 − 70 =
    // 790.
    EXPECT_EQ(notice->geometry().bottom() + 1, 860 - 70);
    // Centred horizontally on the window: 1280 / 2 = 640.
    EXPECT_NEAR(notice->x() + notice->width() / 2.0, 640, 0.5);
    EXPECT_LE(notice->width(), 720);
    const QImage image = s.grab();
    EXPECT_TRUE(colourNear(image.pixel(notice->geometry().center().x(), notice->geometry().top() + 3), palette::raised));
    s.saveGrab("notice");

    // Every notification while the notice is set starts its time again.
    ASSERT_TRUE(timer->isActive());
    // The 60 ms wait lets the remaining time drop measurably, so a restart shows as a larger
    // value.
    QTest::qWait(60);
    const int before = timer->remainingTime();
    s.model().notify();
    EXPECT_GT(timer->remainingTime(), before);

    // Once it fires the notice is cleared in the model and leaves the window.
    s.view().setNoticeDuration(std::chrono::milliseconds(10));
    // With a 10 ms duration, this notify restarts the timer short, and the timer soon fires.
    s.model().notify();
    ASSERT_SOON(!s.model().toast().has_value());
    EXPECT_FALSE(notice->isVisible());

    // A notification without a notice leaves a running timer alone and starts none.
    s.model().notify();
    EXPECT_FALSE(timer->isActive());

    // A long notice is cut to 720 wide and wraps.
    s.view().setNoticeDuration(std::chrono::minutes(1));
    // 200 copies of one wide character are far wider than 720 px. The width is capped at 720, and
    // a height above 60 shows that the text wrapped.
    s.model().setToast(QString(200, QChar(0x3042)));
    s.model().notify();
    EXPECT_EQ(notice->width(), 720);
    EXPECT_GT(notice->height(), 60);

    // An empty notice is not drawn, and is cleared when its time is up.
    s.view().setNoticeDuration(std::chrono::milliseconds(10));
    // An empty QString is still a set toast, so the timer runs and clears it even though nothing
    // is shown.
    s.model().setToast(QString());
    s.model().notify();
    EXPECT_FALSE(notice->isVisible());
    ASSERT_SOON(!s.model().toast().has_value());
}

TEST(MainWindow, NoticeStaysWhileProgressReportsArrive) {
    Scene s;
    s.view().setNoticeDuration(std::chrono::minutes(1));
    QTimer* timer = s.view().findChild<QTimer*>("noticeTimer");
    s.model().setToast(QStringLiteral("読み込めません: x.pdf"));
    s.model().notify();
    // Each progress report the model takes is a notification: the notice's time starts again.
    const Progress progress = s.model()._progressFor(QStringLiteral("検出しています…"));
    // 10 %, 20 % and 30 % are each a new percentage, so each report reaches the view as a
    // notification.
    for (double fraction : {0.1, 0.2, 0.3}) {
        // Waiting 30 ms before each report lets the remaining time fall, so a restart is visible.
        QTest::qWait(30);
        const int before = timer->remainingTime();
        progress.report(fraction);
        EXPECT_GT(timer->remainingTime(), before);
        EXPECT_TRUE(s.notice()->isVisible());
    }
    // A report the model drops (same percent, same label) notifies nothing and restarts nothing.
    QTest::qWait(30);
    const int before = timer->remainingTime();
    // 0.301 rounds to the same 30 % as the last report, under the same label, so the model drops
    // it.
    progress.report(0.301);
    EXPECT_LE(timer->remainingTime(), before);
    // Clears the progress left by the reports above.
    s.model()._clearProgress();
}

// A drag of the given URLs, as the platform delivers it.
struct Drag {
    // The events below take a pointer to this data, so it lives as long as the Drag object.
    QMimeData data;
    explicit Drag(const QList<QUrl>& urls) { data.setUrls(urls); }
    // Sends the enter event straight to the target at a fixed point, without the platform's drag
    // machinery.
    void enter(QWidget* target) {
        QDragEnterEvent event(QPoint(600, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    void leave(QWidget* target) {
        QDragLeaveEvent event;
        QApplication::sendEvent(target, &event);
    }
    // Sends the drop at the same point and with the same copy action as the enter.
    void drop(QWidget* target) {
        QDropEvent event(QPointF(600, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
};

TEST(MainWindow, DraggingFilesShowsTheFrameAndDroppingLoadsThem) {
    Scene s;
    const QString a = s.textFile("a.txt", "山田太郎");
    const QString b = s.textFile("b.txt", "佐藤花子");
    // b comes before a, to check that the drop loads the files in URL order, not by name.
    Drag drag({QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
    drag.enter(&s.view());
    EXPECT_TRUE(s.view().dragging());
    QImage image = s.grab();
    // The frame: a 3-wide accent border round the window, a light accent veil inside.
    EXPECT_TRUE(colourNear(image.pixel(1, 430), palette::accent, 4));
    EXPECT_TRUE(colourNear(image.pixel(640, 1), palette::accent, 4));
    EXPECT_TRUE(colourNear(image.pixel(760, 650), test::over(palette::accent, 0.08, palette::background), 3));
    s.saveGrab("dragging");
    // Clicks pass through the frame to the buttons below.
    s.dialogs->openAnswers = {{}};
    test::clickOn(s.openButton());
    ASSERT_SOON(s.dialogs->asked.size() == 1);

    drag.leave(&s.view());
    EXPECT_FALSE(s.view().dragging());
    // After the leave event, the border pixel is back to the plain background.
    EXPECT_TRUE(colourNear(s.grab().pixel(1, 430), palette::background));

    drag.enter(&s.view());
    drag.drop(&s.view());
    EXPECT_FALSE(s.view().dragging());
    s.settle();
    // Reads happened in drop order, and the first document is the first dropped file.
    EXPECT_EQ(s.services->reads, QStringList({b, a}));
    ASSERT_EQ(s.model().documents().size(), 2);
    EXPECT_EQ(s.model().documents()[0]->name, QStringLiteral("b.txt"));
}

TEST(MainWindow, BadDropsEndInANoticeAndNothingElse) {
    struct Case {
        const char* name;
        std::function<QList<QUrl>(Scene&)> urls;
        bool loads;
        // A case with a null notice expects no toast, unless it loads, in which case any toast is
        // enough.
        const char* notice;  // the notice's beginning; null: none
    };
    const Case cases[] = {
        {"nothing", [](Scene&) { return QList<QUrl>(); }, false, nullptr},
        {"a folder", [](Scene& s) { return QList<QUrl>{QUrl::fromLocalFile(s.dir.path())}; }, true, "読み込めません: "},
        {"a web address",
         [](Scene&) { return QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.pdf"))}; }, false,
         "読み込めません: https://example.com/a.pdf"},
        {"a file name that is not UTF-8",
         [](Scene& s) {
             // Built as raw bytes and written with fopen, so the file name never has to pass
             // through a QString.
             const QByteArray raw = QFile::encodeName(s.dir.path()) + "/bad\xff\xfe.txt";
             if (FILE* f = std::fopen(raw.constData(), "wb")) {
                 std::fputs("山田太郎", f);
                 std::fclose(f);
             }
             // Kept so that the Scene's destructor can remove the file by its bytes.
             s.rawFiles << raw;
             // The URL is percent-encoded from the Latin-1 reading of those bytes, with the
             // slashes kept as path separators.
             return QList<QUrl>{QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(QString::fromLatin1(raw), "/"))};
         },
         true, nullptr},
        {"a file that is gone before it is read",
         [](Scene& s) {
             const QString path = s.textFile("gone.txt", "山田太郎");
             // The read is held until the single-shot below has removed the file.
             s.services->readGate = new test::Gate;
             s.services->readGate->setParent(s.app.get());
             // A zero-delay single-shot runs on the next event loop turn, after the drop has
             // started the held read. It removes the file, then lets the read go on.
             QTimer::singleShot(0, s.app.get(), [&s, path] {
                 QFile::remove(path);
                 s.services->readGate->open();
             });
             return QList<QUrl>{QUrl::fromLocalFile(path)};
         },
         true, "読み込めません: gone.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        Drag drag(c.urls(s));
        drag.enter(&s.view());
        drag.drop(&s.view());
        s.settle();
        EXPECT_FALSE(s.view().dragging());
        // "loads" means a read was tried on the fake services, whatever its outcome.
        EXPECT_EQ(!s.services->reads.isEmpty(), c.loads);
        if (c.notice) {
            ASSERT_TRUE(s.model().toast().has_value());
            // Prints the whole toast when the start does not match, so a failure shows what was
            // said.
            EXPECT_TRUE(s.model().toast()->startsWith(QString::fromUtf8(c.notice))) << s.model().toast()->toStdString();
            EXPECT_TRUE(s.notice()->isVisible());
        } else if (c.loads) {
            // Whatever the model made of it, it said so.
            EXPECT_TRUE(s.model().toast().has_value());
        } else {
            EXPECT_FALSE(s.model().toast().has_value());
        }
        // No bad drop may close or hide the window.
        EXPECT_TRUE(s.app->isVisible());
    }
}

TEST(MainWindow, SchemePickerSetsTheScheme) {
    Scene s;
    auto* picker = s.view().findChild<QComboBox*>("schemePicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->toolTip(), QStringLiteral("差し替え名の形式"));
    QStringList entries;
    for (int i = 0; i < picker->count(); ++i) entries << picker->itemText(i);
    // Item order matters below: index 2 is "甲/乙" (TokenScheme::legal) and index 3 is "COMPANY_A"
    // (TokenScheme::generic).
    EXPECT_EQ(entries, QStringList({"■■■", "[会社A]", "甲/乙", "COMPANY_A"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("■■■"));

    const auto choose = [&](int index) {
        // Each choice opens the popup with a real click and picks the row by clicking its centre.
        test::clickOn(picker);
        QAbstractItemView* list = picker->view();
        ASSERT_SOON(list->isVisible());
        // The list ignores a release that comes within a double-click time of its opening.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(index, 0)).center());
        ASSERT_SOON(!list->isVisible());
    };
    choose(2);
    EXPECT_EQ(s.model().scheme(), TokenScheme::legal);
    EXPECT_EQ(picker->currentText(), QStringLiteral("甲/乙"));
    // Choosing the item that is already current leaves the scheme unchanged.
    choose(2);
    EXPECT_EQ(s.model().scheme(), TokenScheme::legal);
    choose(3);
    EXPECT_EQ(s.model().scheme(), TokenScheme::generic);
    // Closing the list without a choice changes nothing.
    test::clickOn(picker);
    ASSERT_SOON(picker->view()->isVisible());
    // Escape closes the popup without a choice.
    QTest::keyClick(picker->view(), Qt::Key_Escape);
    ASSERT_SOON(!picker->view()->isVisible());
    EXPECT_EQ(s.model().scheme(), TokenScheme::generic);
    // The model's scheme shows when it changes elsewhere.
    s.model().setScheme(TokenScheme::bracketed);
    s.model().notify();
    EXPECT_EQ(picker->currentText(), QStringLiteral("[会社A]"));
}

TEST(MainWindow, HelpButtonOpensTheHelpDialog) {
    Scene s;
    auto* help = s.view().findChild<QAbstractButton*>("helpButton");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->toolTip(), QStringLiteral("使い方とこのソフトの限界"));
    test::clickOn(help);
    // The dialog is looked up as a child of the window, so it must be created with the window as
    // its parent.
    HelpDialog* dialog = s.app->findChild<HelpDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    s.saveGrab("help");
    QTest::keyClick(dialog, Qt::Key_Escape);
    // After Escape, the dialog is gone from the window's children, not only hidden.
    ASSERT_SOON(s.app->findChild<HelpDialog*>() == nullptr);
}

TEST(MainWindow, ALongHintIsCutWithAnEllipsis) {
    Scene s;
    s.load({s.textFile("a.txt", "山田太郎")});
    // The first load has settled. The second is held at its read, so the model stays busy while
    // the label is set.
    s.services->readGate = new test::Gate;
    s.services->readGate->setParent(s.app.get());
    QCoro::Task<void> loading = s.model().load({s.textFile("b.txt", "佐藤花子")});
    ASSERT_SOON(s.model().loading());
    // 120 repeats of one character plus the suffix are far wider than the space left to the hint.
    const QString label = QString(120, QChar(0x8AAD)) + QStringLiteral(" を読んでいます…");
    s.model()._progressFor(label).report(0.5);
    auto* hint = s.view().findChild<ElidedLabel*>("bottomHint");
    // text() keeps the full label; only shownText() is elided, ending in U+2026.
    EXPECT_EQ(hint->text(), label);
    EXPECT_TRUE(hint->shownText().endsWith(QChar(0x2026)));
    EXPECT_LT(hint->shownText().size(), label.size());
    // It ends before the export button.
    EXPECT_LT(hint->geometry().right(), s.exportButton()->geometry().left());
    // Lets the held load finish before the Scene goes.
    s.services->readGate->open();
    s.settle();
}

TEST(MainWindow, StepsWrapOnANarrowWindow) {
    Scene s;
    // A 50-character file name makes step 1 long enough that the steps no longer fit on one row at
    // 1080 px.
    s.load({s.textFile(QString(50, QChar(0x6587)) + ".txt", "山田太郎")});
    const int wide = s.view().findChild<QWidget*>("header")->height();
    // At 1080 px the steps wrap, so the header grows taller, and step 3 ends up on a lower row
    // than step 1.
    s.app->resize(1080, 860);
    ASSERT_SOON(s.view().findChild<QWidget*>("header")->height() > wide);
    EXPECT_GT(s.step(3)->y(), s.step(1)->y());
    s.saveGrab("narrow");
}

}  // namespace
}  // namespace inkshade
