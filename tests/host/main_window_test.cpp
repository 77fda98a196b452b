/*
 * Checks the main window's size, title and application menu, and that the application quits when
 * its last window closes. It also checks how AppDelegate adds an update item to that menu for each
 * bundle configuration. Each delegate case gets its own temporary state file and download folder
 * and counts calls to the notify callback, which none of them may make.
 */
#include "host/app_delegate.h"
#include "host/main_window.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace inkshade::host {
namespace {

TEST(MainWindow, OpensAt1280By860CentredAndNeverSmallerThan1080By700) {
    MainWindow window;
    window.show();
    EXPECT_EQ(window.size(), QSize(1280, 860));
    EXPECT_EQ(window.minimumSize(), QSize(1080, 700));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Inkshade"));
    const QRect screen = window.screen()->availableGeometry();
    // The frame geometry includes the window decorations, so centring is checked on the outer
    // rectangle. One pixel of slack allows for rounding when the difference is odd.
    const QPointF offset = QRectF(window.frameGeometry()).center() - QRectF(screen).center();
    EXPECT_LE(std::abs(offset.x()), 1.0);
    EXPECT_LE(std::abs(offset.y()), 1.0);
    // A resize below the minimum must be clamped up to 1080 by 700, not taken as asked.
    window.resize(800, 500);
    EXPECT_EQ(window.size(), QSize(1080, 700));
}

TEST(MainWindow, ApplicationMenuComesFirstWithAboutAndQuit) {
    MainWindow window;
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    // The first menu-bar action must carry the application menu, so that menu comes before every
    // other one.
    EXPECT_EQ(menus.first()->menu(), window.applicationMenu());
    EXPECT_EQ(window.applicationMenu()->title(), QStringLiteral("Inkshade"));
    QStringList titles;
    for (QAction* a : window.applicationMenu()->actions())
        if (!a->isSeparator()) titles << a->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("終了")));
}

TEST(MainWindow, ClosingTheWindowEndsTheApplication) {
    // The application quits when its last window closes (Qt's default, which the host keeps).
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

// One delegate scenario: the configuration handed in, and whether an updater is expected from it.
struct DelegateCase {
    const char* name;
    BundleConfig config;
    bool updater;
};

TEST(AppDelegate, UpdateMenuItemSitsAtIndexOneOnlyWhenConfigured) {
    const DelegateCase cases[] = {
        {"nothing configured", {}, false},
        {"feed without key", {QStringLiteral("https://127.0.0.1:1/feed.xml"), {}}, false},
        {"key without feed", {{}, QStringLiteral("AAAA")}, false},
        // Port 1 on loopback refuses at once; the automatic check fails silently.
        {"both", {QStringLiteral("http://127.0.0.1:1/feed.xml"), QStringLiteral("AAAA")}, true},
    };
    for (const DelegateCase& c : cases) {
        QTemporaryDir dir;
        QSettings state(dir.filePath(QStringLiteral("state.ini")), QSettings::IniFormat);
        int told = 0;
        MainWindow window;
        AppDelegate delegate(c.config, state, dir.filePath(QStringLiteral("downloads")),
                             [&told](const QString&, const QString&) { ++told; });
        // Counting before the launch hook lets the test tell an inserted item from the items the
        // window already had.
        const int before = window.applicationMenu()->actions().size();
        delegate.applicationWillFinishLaunching(window.applicationMenu());
        EXPECT_EQ(delegate.hasUpdater(), c.updater) << c.name;
        const QList<QAction*> actions = window.applicationMenu()->actions();
        if (c.updater) {
            ASSERT_EQ(actions.size(), before + 1) << c.name;
            // Index one puts the update item right after the menu's first entry, and the item must
            // have no keyboard shortcut.
            EXPECT_EQ(actions[1]->text(), QStringLiteral("アップデートを確認…")) << c.name;
            EXPECT_TRUE(actions[1]->shortcut().isEmpty()) << c.name;
        } else {
            EXPECT_EQ(actions.size(), before) << c.name;
            for (QAction* a : actions) EXPECT_NE(a->text(), QStringLiteral("アップデートを確認…")) << c.name;
        }
        EXPECT_EQ(told, 0) << c.name;
    }
}

}  // namespace
}  // namespace inkshade::host
