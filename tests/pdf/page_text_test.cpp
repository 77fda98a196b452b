/*
 * Checks PageText, which pairs a string with one PageRect per UTF-16 code unit, and PageRect's
 * rule for a usable box. PageText::append joins two texts with a line break that carries a zero
 * rectangle. The constructor and fromPdf keep text and rectangles as given, even when their
 * lengths differ.
 */
#include "pdf/page_text.h"

#include <gtest/gtest.h>

using namespace inkshade;

TEST(PageText, AppendPutsALineBreakWithTheZeroRectangleBetween) {
    // Fields run left, top, right, bottom, with y growing upward: a spans x 1..9 and y 10..20, and
    // c sits higher at y 30..40.
    const PageRect a{1, 20, 9, 10};
    const PageRect b{10, 20, 19, 10};
    const PageRect c{1, 40, 9, 30};
    const PageText first(QStringLiteral("ab"), {a, b});
    const PageText second(QStringLiteral("xyz"), {c, c, c});

    const PageText joined = first.append(second);
    EXPECT_EQ(joined.text(), QStringLiteral("ab\nxyz"));
    // The result has 2 + 1 + 3 = 6 rectangles, because the break adds exactly one default
    // PageRect, and that rectangle isZero.
    EXPECT_EQ(joined.charRects(), (QList<PageRect>{a, b, PageRect{}, c, c, c}));
    EXPECT_TRUE(joined.charRects()[2].isZero());
    // Neither operand changes.
    EXPECT_EQ(first.text(), QStringLiteral("ab"));
    EXPECT_EQ(first.charRects().size(), 2);
    EXPECT_EQ(second.charRects().size(), 3);

    // An empty left side still gets the break, so the result starts with "\n" and holds 0 + 1 + 3
    // = 4 rectangles.
    const PageText fromEmpty = PageText().append(second);
    EXPECT_EQ(fromEmpty.text(), QStringLiteral("\nxyz"));
    EXPECT_EQ(fromEmpty.charRects().size(), 4);
}

TEST(PageText, KeepsTextAndRectanglesAsGivenEvenWhenTheyDisagree) {
    const PageText shortRects(QStringLiteral("abc"), {PageRect{0, 1, 1, 0}});
    EXPECT_EQ(shortRects.text().size(), 3);
    EXPECT_EQ(shortRects.charRects().size(), 1);

    const PageText fromRaw = PageText::fromPdf(PdfRawText{QStringLiteral("ab"), {PageRect{0, 1, 1, 0}, PageRect{1, 1, 2, 0}}});
    EXPECT_EQ(fromRaw.text(), QStringLiteral("ab"));
    EXPECT_EQ(fromRaw.charRects().size(), 2);
}

TEST(PageRect, UsableOnlyWithPositiveWidthAndHeight) {
    struct Case {
        PageRect rect;
        bool usable;
    } cases[] = {
        {PageRect{10, 20, 15, 12}, true},
        {PageRect{500, 800, 500.5, 799.5}, true},
        {PageRect{10, 20, 10, 12}, false},   // zero width
        {PageRect{10, 12, 15, 12}, false},   // zero height
        {PageRect{15, 20, 10, 12}, false},   // negative width
        {PageRect{10, 12, 15, 20}, false},   // top below bottom
        {PageRect{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rect.usable(), c.usable) << toString(c.rect).toStdString();
}
