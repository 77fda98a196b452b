#pragma once

#include "ui/platform_services.h"

#include <QString>
#include <QStringList>

#include <list>

namespace inkshade {
class InferenceBridge;
}

namespace inkshade::host {

class MainWindow;

// Where one plugin registers what it provides.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, PlatformServices& services) : name_(std::move(name)), services_(services) {}
    const QString& name() const { return name_; }
    PlatformServices& services() const { return services_; }

private:
    QString name_;
    PlatformServices& services_;
};

// Hands out one registrar per plugin name and remembers the order in which they were asked for.
class PluginRegistry {
public:
    PluginRegistrar& registrarFor(const QString& pluginName);
    const QStringList& order() const { return order_; }
    const PlatformServices& services() const { return services_; }

private:
    PlatformServices services_;
    QStringList order_;
    std::list<PluginRegistrar> registrars_;
};

// The names under which the platform's plugins register, in their fixed order.
const QStringList& pluginNames();

// Registers every plugin with the registry, in the order of `pluginNames`: the file drop target
// over `window`, the file dialogs, the inference bridge `bridge` (owned by the caller), the PDF
// engine holder (which registers nothing: the library calls the engine directly) and the URL
// opener.
void registerGeneratedPlugins(PluginRegistry& registry, MainWindow& window, InferenceBridge& bridge);

}  // namespace inkshade::host
