#include "host/app_delegate.h"
#include "host/bundle_config.h"
#include "host/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Inkshade"));
    QApplication::setOrganizationName(QStringLiteral("Inkshade"));
    QApplication::setApplicationVersion(QStringLiteral(INKSHADE_VERSION));

    inkshade::host::MainWindow window;
    QSettings state;
    inkshade::host::AppDelegate delegate(
        inkshade::host::BundleConfig::read(inkshade::host::BundleConfig::defaultPath()), state,
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
        [&window](const QString& title, const QString& text) { QMessageBox::information(&window, title, text); });
    delegate.applicationWillFinishLaunching(window.applicationMenu());
    window.show();
    return app.exec();
}
