/*
 * Checks EmbeddedText's test of whether no character overlaps a text region, and that orphans
 * keeps the regions passing that test in their original order.
 */
#include "pdf/ocr/embedded_text.h"

#include <gtest/gtest.h>

using namespace inkshade;

TEST(EmbeddedText, OverlapIsStrictOnAllSides) {
    // Top lies above bottom, and an overlap needs a positive width and height of the intersection.
    // A shared edge does not count, while the last row overlaps by half a point.
    const PageRect region{100, 200, 200, 180};  // left, top, right, bottom
    const struct {
        PageRect c;
        bool orphan;
        const char* what;
    } rows[] = {
        {{150, 195, 160, 185}, false, "inside"},
        {{90, 210, 110, 170}, false, "across the left edge"},
        {{199, 181, 250, 100}, false, "corner overlap"},
        {{200, 195, 210, 185}, true, "touches the right edge"},
        {{90, 195, 100, 185}, true, "touches the left edge"},
        {{150, 210, 160, 200}, true, "touches the top edge"},
        {{150, 180, 160, 170}, true, "touches the bottom edge"},
        {{300, 195, 310, 185}, true, "beside"},
        {{0, 0, 0, 0}, true, "the zero rectangle of a line break"},
        {{150, 250, 160, 199.5}, false, "reaching in from above"},
    };
    for (const auto& row : rows) EXPECT_EQ(EmbeddedText::isOrphan(region, {row.c}), row.orphan) << row.what;
    // An empty character list leaves the region an orphan.
    EXPECT_TRUE(EmbeddedText::isOrphan(region, {}));
}

TEST(EmbeddedText, OrphansKeepTheirOrder) {
    const QList<PageRect> regions{{10, 100, 50, 90}, {10, 80, 50, 70}, {60, 100, 90, 90}, {10, 60, 50, 50}};
    // Only the second and third regions hold a character, so the first and fourth remain. With no
    // characters every region remains, and with no regions there are none.
    const QList<PageRect> chars{{0, 0, 0, 0}, {20, 78, 25, 72}, {61, 99, 62, 91}};
    EXPECT_EQ(EmbeddedText::orphans(regions, chars), (QList<PageRect>{regions[0], regions[3]}));
    EXPECT_EQ(EmbeddedText::orphans(regions, {}), regions);
    EXPECT_TRUE(EmbeddedText::orphans({}, chars).isEmpty());
}
