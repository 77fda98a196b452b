#pragma once

// Helpers of the screen tests: reading grabbed pixels. (Waiting, the model's fake collaborators and
// synthetic PDFs come from the model's and the PDF layer's test helpers.)

#include "app/fake_services.h"
#include "pdf/pdf_test_support.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QTest>
#include <QWidget>

#include <functional>

namespace inkshade::testing {

// How many pixels of `rect` in `image` are darker than `level` (on every channel).
inline int darkPixels(const QImage& image, const QRect& rect, int level = 100) {
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < level && c.green() < level && c.blue() < level) ++n;
        }
    }
    return n;
}

inline QImage grabImage(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace inkshade::testing
