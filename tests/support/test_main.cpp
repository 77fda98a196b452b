// Runs the tests inside a QGuiApplication (offscreen) so that coroutines can await workers
// through the event loop and pictures can be drawn with fonts.
#include <QGuiApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// ONNX Runtime keeps one small allocation of its environment's first creation for the rest of
// the process; LeakSanitizer would report it in every test that creates an environment.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so"; }

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
