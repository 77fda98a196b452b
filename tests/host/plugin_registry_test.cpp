/*
 * Checks that registerGeneratedPlugins registers five plugins in a fixed order and fills
 * PlatformServices. It expects the window as drop target with drops enabled, a dialog factory that
 * returns an object, the given inference bridge and a URL opener.
 */
#include "host/main_window.h"
#include "host/plugin_registry.h"

#include "core/inference_bridge.h"

#include <gtest/gtest.h>

namespace inkshade::host {
namespace {

TEST(PluginRegistry, PluginsRegisterInTheirFixedOrderAndProvideTheirServices) {
    MainWindow window;
    InferenceBridge bridge;
    PluginRegistry registry;
    registerGeneratedPlugins(registry, window, bridge);
    EXPECT_EQ(registry.order(),
              (QStringList{QStringLiteral("file_drop_target"), QStringLiteral("file_dialogs"),
                           QStringLiteral("inference_bridge"), QStringLiteral("pdf_engine_holder"),
                           QStringLiteral("url_opener")}));
    const PlatformServices& services = registry.services();
    EXPECT_EQ(services.dropTarget, &window);
    EXPECT_TRUE(window.acceptDrops());
    // ASSERT here, because calling an empty makeDialogs on the next line would fail.
    ASSERT_TRUE(services.makeDialogs);
    EXPECT_NE(services.makeDialogs(), nullptr);
    EXPECT_EQ(services.inferenceBridge, &bridge);
    EXPECT_TRUE(services.openUrl);
}

}  // namespace
}  // namespace inkshade::host
