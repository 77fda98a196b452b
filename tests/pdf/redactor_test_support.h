#pragma once

// Helpers of the redactor tests: groups, page texts on a grid, pixel checks of boxes, and
// inspection of written PDFs (their streams inflated).

#include "core/model.h"
#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"
#include "pdf/pdf_redactor.h"
#include "pdf/pdf_streams.h"
#include "pdf_test_support.h"
#include "picture_test_support.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace inkshade {

// The redactor's internals that its tests exercise one by one.
template <>
struct TestAccess<PdfRedactor> {
    static void _drawToken(QPainter& canvas, const QString& token, const QRectF& r, double s) {
        PdfRedactor::_drawToken(canvas, token, r, s);
    }
    static QCoro::Task<void> _verify(QByteArray pdf, QStringList maskSurfaces) {
        return PdfRedactor::_verify(std::move(pdf), std::move(maskSurfaces));
    }
};

}  // namespace inkshade

namespace inkshade::testing {

inline EntityGroupPtr group(const QStringList& surfaces, MaskDecision decision, const QString& token = {}) {
    SurfaceSet set;
    for (const QString& s : surfaces) set.add(s);
    return std::make_shared<EntityGroup>(QStringLiteral("custom|") + surfaces.value(0), EntityKind::custom,
                                         surfaces.value(0), set, token, decision);
}


// The pixels of a page rectangle on a picture of a page `pageHeight` points high, at `sx`, `sy`
// pixels per point, shrunk to the pixels that lie wholly inside it.
inline QRect innerPixels(const PageRect& r, double pageHeight, double sx, double sy) {
    const int x0 = int(std::ceil(r.left * sx));
    const int y0 = int(std::ceil((pageHeight - r.top) * sy));
    const int x1 = int(std::floor(r.right * sx));
    const int y1 = int(std::floor((pageHeight - r.bottom) * sy));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

inline bool dark(const QColor& c, int tolerance) {
    return c.red() <= tolerance && c.green() <= tolerance && c.blue() <= tolerance;
}

// Pixels of `area` (clipped to the picture) for which `test` fails.
inline int countFailing(const QImage& image, QRect area, const std::function<bool(int, int, QColor)>& test) {
    area = area.intersected(image.rect());
    int failing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!test(x, y, image.pixelColor(x, y))) ++failing;
    return failing;
}

inline int nonBlack(const QImage& image, const QRect& area, int tolerance = 0) {
    return countFailing(image, area, [&](int, int, QColor c) { return dark(c, tolerance); });
}

inline int nonWhitePixels(const QImage& image, const QRect& area) {
    return countFailing(image, area, [](int, int, QColor c) { return c.red() > 250 && c.green() > 250 && c.blue() > 250; });
}

// Pixels brighter than mid grey: a token drawn in white on a box.
inline int brightPixels(const QImage& image, const QRect& area) {
    return countFailing(image, area, [](int, int, QColor c) { return c.lightness() <= 128; });
}

// Every stream of a PDF file inflated (those that inflate), each as its own byte array.
inline QList<QByteArray> inflatedStreams(const QByteArray& pdf) {
    QList<QByteArray> out;
    PdfStreams::forEachRaw(pdf, [&](QByteArrayView raw) {
        QByteArray inflated;
        if (PdfStreams::inflate(raw, [&](QByteArrayView piece) {
                inflated.append(piece);
                return true;
            }))
            out.append(inflated);
        return true;
    });
    return out;
}

// The file's bytes and every inflated stream: everything a reader of the file could look at.
inline QList<QByteArray> everyByteView(const QByteArray& pdf) {
    QList<QByteArray> views{pdf};
    views.append(inflatedStreams(pdf));
    return views;
}

inline PdfRedactResult redactNow(const PdfDocument& doc, const QList<EntityGroupPtr>& groups,
                                 const QMap<int, PageText>& ocrPages = {}, bool drawTokens = false,
                                 std::optional<QSize> firstPageSize = std::nullopt, double scale = 2,
                                 Progress progress = {}) {
    return runTask(PdfRedactor::redact(doc, groups,
                                       {.drawTokens = drawTokens, .keepPageImages = true, .ocrPages = ocrPages,
                                        .firstPageSize = firstPageSize, .scale = scale, .progress = progress}));
}

}  // namespace inkshade::testing
