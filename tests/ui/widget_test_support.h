#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Waits (running the event loop) until the condition holds, for at most 5 s; a gtest failure
// otherwise. QtTest's own QTRY_ macros report to QtTest, which these tests do not run under.
#define ASSERT_SOON(condition) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, 5000)) << "never: " #condition
#define EXPECT_SOON(condition) \
    EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, 5000)) << "never: " #condition

namespace inkshade::test {

// A plain top-level window of the main window's size (or another) on the offscreen platform,
// shown and exposed.
inline std::unique_ptr<QWidget> shownWindow(QSize size = {1280, 860}) {
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

// What the widget shows, as an image of its logical size.
inline QImage grabImage(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32).scaled(
        widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Saves what the widget shows as <name>.png when INKSHADE_UI_GRABS names a folder, to look at it.
inline void saveGrab(QWidget* widget, const QString& name) {
    const QByteArray folder = qgetenv("INKSHADE_UI_GRABS");
    if (!folder.isEmpty()) widget->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + ".png");
}

// The colour at a point of an image, as ARGB.
inline QRgb pixelAt(const QImage& image, QPoint at) { return image.pixel(at); }

// Each channel within `tolerance` of the expected colour's.
inline ::testing::AssertionResult colourNear(QRgb actual, QRgb expected, int tolerance = 3) {
    const int d = std::max({std::abs(qRed(actual) - qRed(expected)), std::abs(qGreen(actual) - qGreen(expected)),
                            std::abs(qBlue(actual) - qBlue(expected)), std::abs(qAlpha(actual) - qAlpha(expected))});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QString::asprintf("colour #%08x, expected #%08x", actual, expected)
                                                .toStdString();
}

// A colour drawn at `alpha` over an opaque background, as the screen shows it.
inline QRgb over(QRgb colour, qreal alpha, QRgb background) {
    auto mix = [&](int c, int b) { return static_cast<int>(std::lround(c * alpha + b * (1 - alpha))); };
    return qRgb(mix(qRed(colour), qRed(background)), mix(qGreen(colour), qGreen(background)),
                mix(qBlue(colour), qBlue(background)));
}

// A left click in the middle of the widget, as the person makes it.
inline void clickOn(QWidget* widget, QPoint at = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
}

// The visible labels under `root` whose text equals `text`.
inline QList<QLabel*> labelsWithText(QWidget* root, const QString& text) {
    QList<QLabel*> found;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(root)) found << label;
    }
    return found;
}

// The visible button under `root` whose text equals `text`, or null.
inline QAbstractButton* buttonWithText(QWidget* root, const QString& text) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->text() == text && button->isVisibleTo(root)) return button;
    }
    return nullptr;
}

}  // namespace inkshade::test
