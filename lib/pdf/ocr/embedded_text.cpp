/*
 * Keeps the text regions that no character rectangle overlaps, testing each region against every
 * character rectangle in turn.
 */
#include "pdf/ocr/embedded_text.h"

#include <algorithm>

namespace inkshade {

QList<PageRect> EmbeddedText::orphans(const QList<PageRect>& regions, const QList<PageRect>& charRects) {
    QList<PageRect> result;
    for (const PageRect& region : regions)
        if (isOrphan(region, charRects)) result.append(region);
    return result;
}

bool EmbeddedText::isOrphan(const PageRect& r, const QList<PageRect>& charRects) {
    return std::none_of(charRects.begin(), charRects.end(), [&r](const PageRect& c) {
        // Top is taken as the larger vertical value, so this vertical test mirrors the horizontal
        // one.
        return c.left < r.right && c.right > r.left && c.bottom < r.top && c.top > r.bottom;
    });
}

}  // namespace inkshade
