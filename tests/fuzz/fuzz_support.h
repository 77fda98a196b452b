#pragma once

// What every fuzz target shares: a Qt application (coroutines await the engine's worker through
// the event loop; pictures are drawn with fonts) made on the first input, and the page work limit
// shortened so that an endless page costs a second.

#include "pdf/pdf_engine.h"
#include "support/coro.h"

#include <QByteArray>
#include <QGuiApplication>

#include <chrono>
#include <cstddef>
#include <cstdint>

// Fontconfig keeps the caches it fills when the first text is laid out for the rest of the
// process, out of LeakSanitizer's sight. (Defined here: every target includes this header once.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace inkshade::fuzzing {

inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "inkshade-fuzz";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    PdfPage::setWorkLimit(std::chrono::milliseconds(1000));
}

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace inkshade::fuzzing
