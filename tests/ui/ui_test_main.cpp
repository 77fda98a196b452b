// Runs the widget tests inside a QApplication on the offscreen platform, with the application's
// font, so that windows are laid out and drawn as they are for the person at the screen.
#include "support/test_bridge.h"
#include "ui/theme.h"

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// ONNX Runtime keeps one small allocation of its environment's first creation for the rest of
// the process; LeakSanitizer would report it in every test that creates an environment.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so"; }

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    inkshade::applyAppTheme(app);
    ::testing::InitGoogleMock(&argc, argv);
    // Owned by GoogleTest, which tears it down (and the inference bridge with it) after the last
    // test.
    ::testing::AddGlobalTestEnvironment(new inkshade::test::BridgeEnvironment);
    return RUN_ALL_TESTS();
}
