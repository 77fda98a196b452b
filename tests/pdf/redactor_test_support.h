#pragma once

// Helpers of the redactor tests: groups, page texts on a grid, pixel checks of boxes, and
// inspection of written PDFs (their streams inflated).

#include "core/model.h"
#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"
#include "pdf/pdf_redactor.h"
#include "pdf_test_support.h"
#include "picture_test_support.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>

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
    qsizetype p = 0;
    while (true) {
        qsizetype k = pdf.indexOf("stream", p);
        if (k < 0) break;
        p = k + 6;
        if (k > 0 && pdf[k - 1] == 'd') continue;
        if (p < pdf.size() && pdf[p] == '\r') ++p;
        if (p < pdf.size() && pdf[p] == '\n') ++p;
        const qsizetype e = pdf.indexOf("endstream", p);
        if (e < 0) break;
        z_stream z{};
        if (inflateInit(&z) == Z_OK) {
            QByteArray inflated;
            QByteArray chunk(1 << 16, '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.constData() + p));
            z.avail_in = uInt(e - p);
            int rc = Z_OK;
            while (rc == Z_OK) {
                z.next_out = reinterpret_cast<Bytef*>(chunk.data());
                z.avail_out = uInt(chunk.size());
                rc = inflate(&z, Z_NO_FLUSH);
                inflated.append(chunk.constData(), chunk.size() - qsizetype(z.avail_out));
            }
            inflateEnd(&z);
            if (rc == Z_STREAM_END) out.append(inflated);
        }
        p = e + 9;
    }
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
    return runTask(PdfRedactor::redact(doc, drawTokens, groups, true, ocrPages, firstPageSize, scale, progress));
}

}  // namespace inkshade::testing
