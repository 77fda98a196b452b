#pragma once

// What every fuzz target shares: a Qt application (coroutines await the engine's worker through
// the event loop; pictures are drawn with fonts) made on the first input, and the page work limit
// shortened so that an endless page costs a fraction of a second.

#include "pdf/pdf_engine.h"
#include "support/coro.h"

#include <QByteArray>
#include <QGuiApplication>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace inkshade::fuzzing {

inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "inkshade-fuzz";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    PdfPage::setWorkLimit(std::chrono::milliseconds(300));
}

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace inkshade::fuzzing
