// The desktop executable: makes the window, hands the platform's services to the application
// library, starts the updater when configured and runs until the window closes. No document logic
// lives here.
#include "host/app_delegate.h"
#include "host/bundle_config.h"
#include "host/main_window.h"
#include "host/plugin_registry.h"

#include "core/inference_bridge.h"
#include "ui/inkshade_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

int main(int argc, char** argv) {
    using namespace inkshade::host;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Inkshade"));
    QApplication::setOrganizationName(QStringLiteral("Inkshade"));
    QApplication::setApplicationVersion(QStringLiteral(INKSHADE_VERSION));

    // The bridge outlives the window (whose model closes its sessions through it) and is shut
    // down before static destruction.
    auto bridge = std::make_unique<inkshade::InferenceBridge>();
    int status = 0;
    {
        MainWindow window;
        PluginRegistry registry;
        registerGeneratedPlugins(registry, window, *bridge);

        QSettings state;
        AppDelegate delegate(BundleConfig::read(BundleConfig::defaultPath()), state,
                             QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                             [&window](const QString& title, const QString& text) {
                                 QMessageBox::information(&window, title, text);
                             });
        delegate.applicationWillFinishLaunching(window.applicationMenu());

        QStringList arguments = QApplication::arguments();
        if (!arguments.isEmpty()) arguments.removeFirst();
        auto started = inkshade::main(arguments, &window, registry.services());
        window.show();
        status = QApplication::exec();
    }
    bridge.reset();
    return status;
}
