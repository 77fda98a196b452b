/*
 * Registers the platform's plugins against one shared PlatformServices. Each registrar refers to
 * the registry's services, so whatever a plugin sets there shows at once through `services()`.
 * Registrars live in a std::list, so references handed out earlier stay valid as more are added.
 */
#include "host/plugin_registry.h"

#include "host/main_window.h"
#include "ui/qt_dialogs.h"

#include <QDesktopServices>

namespace inkshade::host {

PluginRegistrar& PluginRegistry::registrarFor(const QString& pluginName) {
    // Asking twice for one name records it twice in the order and creates a second registrar.
    order_ << pluginName;
    return registrars_.emplace_back(pluginName, services_);
}

const QStringList& pluginNames() {
    static const QStringList names{
        QStringLiteral("file_drop_target"), QStringLiteral("file_dialogs"), QStringLiteral("inference_bridge"),
        QStringLiteral("pdf_engine_holder"), QStringLiteral("url_opener")};
    return names;
}

void registerGeneratedPlugins(PluginRegistry& registry, MainWindow& window, InferenceBridge& bridge) {
    const QStringList& names = pluginNames();
    {
        PluginRegistrar& registrar = registry.registrarFor(names[0]);
        window.setAcceptDrops(true);
        registrar.services().dropTarget = &window;
    }
    registry.registrarFor(names[1]).services().makeDialogs = [] { return std::make_unique<QtDialogs>(); };
    registry.registrarFor(names[2]).services().inferenceBridge = &bridge;
    // The PDF engine is linked into the library and called directly: its registrar is only asked for.
    registry.registrarFor(names[3]);
    registry.registrarFor(names[4]).services().openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

}  // namespace inkshade::host
