/*
 * Checks the theme's text styles and the Btn widget as drawn on the offscreen platform. T::f must
 * turn logical pixel sizes into fonts and colours with weights inherited unless given.
 * ButtonOnBackdrop places one Btn in a shown window and samples grabbed pixels at the box's top
 * edge and inside its padding. The Btn tests cover the colours of each kind, the faded inert state
 * without an action, padding derived from the label size, and the animated fill after a change of
 * kind.
 */
#include "ui/theme.h"

#include "ui/widget_test_support.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>

namespace inkshade {
namespace {

using test::colourNear;
using test::grabImage;

// Turns a point size back into pixels: at 96 logical DPI, 9.375 pt × 96 / 72 gives 12.5 px.
qreal pixelSizeOf(const QFont& font) {
    return font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
}

TEST(TextStyle, SizesAreLogicalPixelsAndWeightsAreKeptUnlessGiven) {
    struct Case {
        qreal size;
        TextOptions options;
        int weight;
        QRgb colour;
    };
    const int inherited = QGuiApplication::font().weight();
    // Alphas become 0–255 channels with rounding: 0.45 × 255 = 114.75 gives 115, and 0.9 × 255 =
    // 229.5 gives 230.
    const Case cases[] = {
        {12.5, {}, inherited, 0xFFE9E9E9},
        {11.5, {.alpha = 0.45}, inherited, qRgba(0xE9, 0xE9, 0xE9, 115)},
        {12.5, {.alpha = 0.9, .weight = QFont::Medium}, QFont::Medium, qRgba(0xE9, 0xE9, 0xE9, 230)},
        {13, {.weight = QFont::Bold}, QFont::Bold, 0xFFE9E9E9},
        // A colour wins over an alpha given with it.
        {13, {.alpha = 0.2, .color = QColor(0xFFC9C9C9)}, inherited, 0xFFC9C9C9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const TextStyle style = T::f(c.size, c.options);
        EXPECT_NEAR(pixelSizeOf(style.font), c.size, 1e-6);
        EXPECT_EQ(style.font.weight(), c.weight);
        EXPECT_EQ(style.font.family(), QGuiApplication::font().family());
        EXPECT_EQ(style.color.rgba(), c.colour);
    }
    // The application font is the Japanese face the screens are drawn in.
    EXPECT_EQ(QFontInfo(T::f(13).font).family(), QStringLiteral("Noto Sans CJK JP"));
}

TEST(TextStyle, TextAndDividerColours) {
    EXPECT_EQ(T::text(1).rgba(), 0xFFE9E9E9u);
    EXPECT_EQ(T::text(0).rgba(), 0x00E9E9E9u);
    EXPECT_EQ(T::divider().rgba(), qRgba(0xE9, 0xE9, 0xE9, 41));
    EXPECT_EQ(toString(BtnKind::ghost), QStringLiteral("BtnKind.ghost"));
}

// A button on a window-coloured backdrop, shown.
struct ButtonOnBackdrop {
    // Declared before button, so the window exists when the constructor parents the button to it.
    std::unique_ptr<QWidget> window = test::shownWindow({300, 120});
    Btn* button;
    int taps = 0;

    // Without an action the Btn gets an empty Action, which the inert test shows leaves it
    // disabled.
    ButtonOnBackdrop(BtnKind kind, bool withAction, qreal size = 13) {
        window->setAutoFillBackground(true);
        button = new Btn(QStringLiteral("ファイルを開く…"), withAction ? Btn::Action([this] { ++taps; }) : Btn::Action(),
                         kind, size, window.get());
        button->move(20, 20);
        button->resize(button->sizeHint());
        button->show();
        // Lets the show and resize events run before any pixels are grabbed.
        QCoreApplication::processEvents();
    }
    // A point inside the box, in the padding above the label.
    QRgb fillPixel() const {
        const QImage image = grabImage(window.get());
        return image.pixel(button->geometry().left() + button->width() / 2, button->geometry().top() + 3);
    }
    QRgb borderPixel() const {
        const QImage image = grabImage(window.get());
        return image.pixel(button->geometry().left() + button->width() / 2, button->geometry().top());
    }
};

TEST(Btn, EachKindIsDrawnInItsColours) {
    struct Case {
        BtnKind kind;
        QRgb fill;
        QRgb border;
    };
    const QRgb bg = palette::background;
    const Case cases[] = {
        {BtnKind::primary, palette::accent, palette::accent},
        {BtnKind::secondary, palette::raised, test::over(palette::text, 41 / 255.0, palette::raised)},
        {BtnKind::ghost, bg, bg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.kind).toStdString());
        ButtonOnBackdrop b(c.kind, true);
        EXPECT_TRUE(colourNear(b.fillPixel(), c.fill));
        // The one-pixel border gets a looser tolerance of 12 than the fill's default of 3.
        EXPECT_TRUE(colourNear(b.borderPixel(), c.border, 12));
    }
}

TEST(Btn, WithoutAnActionItIsFadedAndIgnoresClicks) {
    ButtonOnBackdrop active(BtnKind::primary, true);
    test::clickOn(active.button);
    EXPECT_EQ(active.taps, 1);

    ButtonOnBackdrop inert(BtnKind::primary, false);
    test::clickOn(inert.button);
    EXPECT_EQ(inert.taps, 0);
    EXPECT_FALSE(inert.button->isEnabled());
    // The inert fill is the accent at 0.4 alpha over the background.
    EXPECT_TRUE(colourNear(inert.fillPixel(), test::over(palette::accent, 0.4, palette::background)));

    // Giving it an action later makes it clickable and opaque.
    inert.button->setOnTap([&] { ++inert.taps; });
    test::clickOn(inert.button);
    EXPECT_EQ(inert.taps, 1);
    EXPECT_TRUE(colourNear(inert.fillPixel(), palette::accent));
}

TEST(Btn, PaddingFollowsTheLabelSize) {
    for (qreal size : {12.0, 13.0}) {
        Btn button(QStringLiteral("追加…"), [] {}, BtnKind::ghost, size);
        const QFontMetricsF fm(button.font());
        // At size 13 the box is 1.9 × 13 + 2 = 26.7 wider than the text and 0.9 × 13 + 2 = 13.7
        // taller than the line, within one pixel.
        EXPECT_NEAR(button.sizeHint().width(), fm.horizontalAdvance(button.text()) + 1.9 * size + 2, 1.0);
        EXPECT_NEAR(button.sizeHint().height(), fm.height() + 0.9 * size + 2, 1.0);
    }
}

TEST(Btn, AChangeOfKindAnimatesTheFill) {
    ButtonOnBackdrop b(BtnKind::secondary, true);
    b.button->setKind(BtnKind::primary);
    // Directly after setKind the fill still shows the old colour; the loop then waits up to 2 s
    // for the new one.
    EXPECT_EQ(b.button->currentFill().rgba(), palette::raised);  // the animation has just begun
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.button->currentFill().rgba() == palette::accent; }, 2000));
    EXPECT_TRUE(colourNear(b.fillPixel(), palette::accent));
}

}  // namespace
}  // namespace inkshade
