// Runs widget tests inside a QApplication (offscreen): they make windows, menus and dialogs.
#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so"; }

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
