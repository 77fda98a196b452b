#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace inkshade {

// The few symbols the screens draw, painted as vector shapes so that they stay sharp at any scale.
enum class Icon { warning, help, picture, pdf, copy, document, close };

// Paints the symbol into the square `box` in `color`.
void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color);

// A symbol of a fixed size (logical pixels) in one colour.
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(Icon icon, qreal size, const QColor& color, QWidget* parent = nullptr);

    Icon icon() const { return icon_; }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    QColor color_;
};

}  // namespace inkshade
