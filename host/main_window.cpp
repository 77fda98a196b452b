/*
 * Builds the single main window and its application menu of about and quit. The window is centred
 * twice: in the constructor, before the frame is known, and again at the first show, frame
 * included. The menu is handed out so the updater's item can go in after about.
 */
#include "host/main_window.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

namespace inkshade::host {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Inkshade"));
    resize(kInitialSize);
    setMinimumSize(kMinimumSize);
    centreOnScreen();

    applicationMenu_ = menuBar()->addMenu(QStringLiteral("Inkshade"));
    QAction* about = applicationMenu_->addAction(QStringLiteral("Inkshade について"));
    // Menu roles let Qt move these actions into the platform's own application menu where the
    // platform has one.
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(this, QStringLiteral("Inkshade について"),
                           QStringLiteral("Inkshade %1\n日本語の文書から個人情報をマスクします。")
                               .arg(QApplication::applicationVersion()));
    });
    applicationMenu_->addSeparator();
    QAction* quit = applicationMenu_->addAction(QStringLiteral("終了"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence::Quit);
    // Quit closes the window; `QApplication::exec()` returns when the last window closes.
    connect(quit, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::setRootView(QWidget* view) { setCentralWidget(view); }

QMenu* MainWindow::applicationMenu() const { return applicationMenu_; }

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The frame's size is known once the window exists: centre it again, frame included.
    if (!centred_) {
        centred_ = true;
        centreOnScreen();
    }
}

void MainWindow::centreOnScreen() {
    // Falls back to the primary screen before the window has one; with no screen at all, the
    // position is left unchanged.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame(QPoint(0, 0), frameGeometry().size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

}  // namespace inkshade::host
