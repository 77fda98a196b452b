#pragma once

#include "pdf/page_text.h"

#include <QList>

namespace inkshade {

// Finds the text regions of a page that its text layer does not cover: text inside pictures.
class EmbeddedText {
public:
    // The regions, in their order, that no character rectangle overlaps.
    static QList<PageRect> orphans(const QList<PageRect>& regions, const QList<PageRect>& charRects);

    // Whether no character rectangle overlaps the region. Overlapping is strict on all four sides, so
    // a rectangle that only touches the region along an edge does not overlap it, and neither does
    // the zero rectangle of an inserted line break (no region lies left of the page).
    static bool isOrphan(const PageRect& region, const QList<PageRect>& charRects);
};

}  // namespace inkshade
