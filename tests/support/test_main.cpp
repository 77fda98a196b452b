// Runs the tests inside a Qt application so that coroutines can await workers through the event
// loop: a QCoreApplication for the core layer, a QGuiApplication (offscreen) where pictures are
// drawn with fonts, a QApplication for widgets. The suite's build chooses which.
#if defined(INKSHADE_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(INKSHADE_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "support/test_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// ONNX Runtime keeps one small allocation of its environment's first creation for the rest of
// the process; LeakSanitizer would report it in every test that creates an environment.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so"; }

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    // Owned by GoogleTest, which tears it down (and the inference bridge with it) after the last
    // test.
    ::testing::AddGlobalTestEnvironment(new inkshade::test::BridgeEnvironment);
    return RUN_ALL_TESTS();
}
