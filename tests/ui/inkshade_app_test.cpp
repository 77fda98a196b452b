/*
 * Tests the app's keyboard shortcut table, its handling of key repeats, the focus rules while the
 * help dialog is open, and start-up. Start-up covers which command-line arguments are kept, when
 * the kept files are read, and what the entry point sets on the host window. Scene supplies a
 * window with fake services and dialogs, and press sends a key to whichever widget holds the
 * focus. The tests then read the model's selection and decision counts, the fake services' reads
 * and the fake dialogs' asked list to see what each key or start-up path did.
 */
#include "ui/help_dialog.h"
#include "ui/main_window_fixture.h"

#include <QMainWindow>

#include <stdexcept>

namespace inkshade {
namespace {

using test::Scene;

// A key as the person types it, sent to whatever holds the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    // Text is attached only to plain or Shift-only letter keys. Qt's codes for A to Z equal
    // uppercase ASCII, so adding 32 gives lowercase: Qt::Key_J, 0x4A, becomes "j", 0x6A, while
    // Shift keeps "J". Any other modifier sends no text.
    const QString text = (modifiers & ~Qt::ShiftModifier) ? QString()
                         : key >= Qt::Key_A && key <= Qt::Key_Z
                             ? QString(QChar(modifiers & Qt::ShiftModifier ? key : key + 32))
                             : QString();
    QTest::simulateEvent(target, true, key, modifiers, text, repeat);
    // A repeat sends only a press with the repeat flag set, with no release.
    if (!repeat) QTest::simulateEvent(target, false, key, modifiers, text, repeat);
}

// Counts the model's groups that currently carry the given decision.
int decided(const AppModel& m, MaskDecision decision) {
    return static_cast<int>(std::count_if(m.groups().begin(), m.groups().end(),
                                           [&](const EntityGroupPtr& g) { return g->decision == decision; }));
}

// Qt reports Command as ControlModifier and Control as MetaModifier on macOS, so both open the
// file dialog, while Shift added or no modifier does nothing. J and K decide the selected group
// and move to the next group, up and down move the selection, and both undo keys undo the first
// mask and return to group 0. Shift+down, Shift+J, Command+J, plain Z and Command+Shift+Z change
// nothing.
TEST(Shortcuts, EachKeyOfTheTableDoesItsOneThing) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Selected group index, masked and kept counts, and open dialogs asked, after the key.
        int selected;
        int masked;
        int kept;
        int opened;
    };
    // Before each key: five groups, the second selected, the first masked (one undo step).
    const Case cases[] = {
        {"Command+O", Qt::Key_O, Qt::ControlModifier, 1, 1, 0, 1},
        {"Control+O", Qt::Key_O, Qt::MetaModifier, 1, 1, 0, 1},
        {"Command+Shift+O", Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, 1, 1, 0, 0},
        {"O", Qt::Key_O, {}, 1, 1, 0, 0},
        {"down", Qt::Key_Down, {}, 2, 1, 0, 0},
        {"down on the keypad", Qt::Key_Down, Qt::KeypadModifier, 2, 1, 0, 0},
        {"up", Qt::Key_Up, {}, 0, 1, 0, 0},
        {"Shift+down", Qt::Key_Down, Qt::ShiftModifier, 1, 1, 0, 0},
        {"J", Qt::Key_J, {}, 2, 2, 0, 0},
        {"Shift+J", Qt::Key_J, Qt::ShiftModifier, 1, 1, 0, 0},
        {"Command+J", Qt::Key_J, Qt::ControlModifier, 1, 1, 0, 0},
        {"K", Qt::Key_K, {}, 2, 1, 1, 0},
        {"Command+Z", Qt::Key_Z, Qt::ControlModifier, 0, 0, 0, 0},
        {"Control+Z", Qt::Key_Z, Qt::MetaModifier, 0, 0, 0, 0},
        {"Z", Qt::Key_Z, {}, 1, 1, 0, 0},
        {"Command+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each key, so every case starts from the same state.
        Scene s;
        s.loadTextWithGroups(5);
        s.model().decideSelected(MaskDecision::mask);  // masks the first group and moves to the second
        ASSERT_EQ(s.model().selectedKey(), s.model().groups()[1]->key());
        press(c.key, c.modifiers);
        QCoreApplication::processEvents();
        const auto& groups = s.model().groups();
        // The selected group's index is found by matching its key; it equals the group count if
        // nothing matches.
        const qsizetype selected = std::find_if(groups.begin(), groups.end(), [&](const EntityGroupPtr& g) {
                                       return g->key() == s.model().selectedKey();
                                   }) - groups.begin();
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(decided(s.model(), MaskDecision::mask), c.masked);
        EXPECT_EQ(decided(s.model(), MaskDecision::keep), c.kept);
        // asked records each request to open a file dialog.
        EXPECT_EQ(s.dialogs->asked.size(), c.opened);
    }
}

TEST(Shortcuts, AHeldKeyActsOncePerRepeat) {
    Scene s;
    s.loadTextWithGroups(6);
    s.model().selectGroup(s.model().groups()[0]->key());
    press(Qt::Key_Down);
    press(Qt::Key_Down, {}, true);
    press(Qt::Key_Down, {}, true);
    // One press plus two repeats moves the selection three groups, from group 0 to group 3.
    EXPECT_EQ(s.model().selectedKey(), s.model().groups()[3]->key());
    press(Qt::Key_J);
    press(Qt::Key_J, {}, true);
    // J and one repeat mask two groups, so a repeat acts rather than being ignored.
    EXPECT_EQ(decided(s.model(), MaskDecision::mask), 2);
}

TEST(Shortcuts, ActWhereverTheFocusIsInTheWindowButNotUnderADialog) {
    Scene s;
    s.loadTextWithGroups(3);
    // At start the focus holder has the keyboard.
    EXPECT_EQ(QApplication::focusWidget(), s.app->findChild<QWidget*>("focusHolder"));
    // A focusable widget deep inside the window keeps the table working.
    auto* inner = new QWidget(s.view().findChild<QWidget*>("reviewPanel"));
    inner->setFocusPolicy(Qt::StrongFocus);
    inner->show();
    inner->setFocus();
    press(Qt::Key_J);
    EXPECT_EQ(decided(s.model(), MaskDecision::mask), 1);

    // With the help dialog open, keys reach the dialog only.
    test::clickOn(s.view().findChild<QAbstractButton*>("helpButton"));
    ASSERT_NE(s.app->findChild<HelpDialog*>(), nullptr);
    press(Qt::Key_J);
    // Neither J nor Command+O may act while the dialog is open: the mask count stays at 1 and no
    // dialog is asked for.
    press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(decided(s.model(), MaskDecision::mask), 1);
    EXPECT_TRUE(s.dialogs->asked.isEmpty());
    press(Qt::Key_Escape);
    ASSERT_SOON(s.app->findChild<HelpDialog*>() == nullptr);
    // Closed: the focus is back inside and the table acts again.
    press(Qt::Key_J);
    EXPECT_EQ(decided(s.model(), MaskDecision::mask), 2);
}

TEST(StartUp, KeepsTheArgumentsThatNameExistingFiles) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("a.pdf");
    const QString txt = dir.filePath("b.txt");
    // The files are created empty; only their existence matters to existingFiles.
    for (const QString& path : {pdf, txt}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        QStringList arguments;
        QStringList kept;
    };
    const Case cases[] = {
        {{}, {}},
        {{dir.filePath("missing.txt")}, {}},
        {{pdf, dir.filePath("missing.txt"), txt}, {pdf, txt}},
        {{txt, pdf}, {txt, pdf}},
        {{dir.path(), txt, "--flag", ""}, {txt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(" ").toStdString());
        EXPECT_EQ(existingFiles(c.arguments), c.kept);
    }
}

TEST(StartUp, LoadsTheKeptFilesOnceAfterTheFirstFrame) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.txt");
    const QString b = dir.filePath("b.txt");
    for (const auto& [path, text] : {std::pair{a, "山田太郎"}, std::pair{b, "佐藤花子"}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    auto services = std::make_shared<test::FakeServices>();
    InkshadeApp app({b, a}, services, std::make_unique<test::FakeDialogs>());
    app.resize(1280, 860);
    QCoreApplication::processEvents();
    // Nothing is read before the window is shown.
    EXPECT_TRUE(services->reads.isEmpty());  // not on screen yet
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    ASSERT_SOON(app.model().documents().size() == 2);
    // Files are read once, in argument order (b before a), and the documents keep that order.
    EXPECT_EQ(services->reads, QStringList({b, a}));
    EXPECT_EQ(app.model().documents()[0]->name, QStringLiteral("b.txt"));
    // Further frames load nothing again.
    app.update();
    app.resize(1100, 800);
    QTest::qWait(50);
    // A repaint and a resize after the first load read no file again.
    EXPECT_EQ(services->reads.size(), 2);
}

TEST(StartUp, JoiningAWindowAlreadyOnScreenLoadsAfterItsNextFrame) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.txt");
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("山田太郎");
    f.close();
    QMainWindow window;
    window.resize(1280, 860);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto services = std::make_shared<test::FakeServices>();
    auto* app = new InkshadeApp({a}, services, std::make_unique<test::FakeDialogs>());
    // The root view joins a window that is already exposed, and it still loads its file after that
    // window's next frame.
    window.setCentralWidget(app);
    ASSERT_SOON(app->model().documents().size() == 1);
    EXPECT_EQ(services->reads, QStringList({a}));
}

TEST(StartUp, WithoutFilesTheEmptyWindowShowsAndNothingLoads) {
    auto services = std::make_shared<test::FakeServices>();
    InkshadeApp app({}, services, std::make_unique<test::FakeDialogs>());
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    QTest::qWait(20);
    EXPECT_TRUE(services->reads.isEmpty());
    // With no files, nothing is read and the model has no document and is not loading.
    EXPECT_FALSE(app.model().hasDocument());
    EXPECT_FALSE(app.model().loading());
}

TEST(StartUp, TheEntryPutsTheRootViewIntoTheHostWindow) {
    QMainWindow window;
    PlatformServices services;
    services.inferenceBridge = &test::bridge();
    // A path that does not exist still installs a root view, but with no paths kept.
    runTask(inkshade::main({QStringLiteral("/nonexistent/file.pdf")}, &window, services));
    auto* root = qobject_cast<InkshadeApp*>(window.centralWidget());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->paths().isEmpty());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Inkshade"));
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Noto Sans CJK JP"));
    // The entry point also sets the host window's title, the application font family and the
    // window colour of the palette.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFF1A1A1Au);
}

TEST(StartUp, TheEntryRefusesAHostWithoutAnInferenceBridge) {
    QMainWindow window;
    // Without an inference bridge the entry point throws invalid_argument, and the host window
    // gets no central widget.
    EXPECT_THROW(runTask(inkshade::main({}, &window, PlatformServices())), std::invalid_argument);
    EXPECT_EQ(window.centralWidget(), nullptr);
}

}  // namespace
}  // namespace inkshade
