/*
 * Draws a small set of line icons with one painter routine and shows one icon as a fixed-size
 * widget. paintIcon places every point in a unit square scaled by the box's width. It strokes
 * outlines with a pen that grows with the size and fills the dots some icons have. IconView sizes
 * itself to the icon and repaints it in its stored colour.
 */
#include "ui/icons.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace inkshade {

namespace {

// A page with a folded corner, in the box's unit square scaled to the box.
QPainterPath pageOutline(const QRectF& b) {
    const qreal w = b.width();
    QPainterPath page;
    // Only the width scales the page, so a box taller than it is wide still draws as a square from
    // its top left. The corner between 0.6 and 0.8 is cut for the fold lines that paintIcon adds.
    page.moveTo(b.left() + 0.2 * w, b.top() + 0.08 * w);
    page.lineTo(b.left() + 0.6 * w, b.top() + 0.08 * w);
    page.lineTo(b.left() + 0.8 * w, b.top() + 0.28 * w);
    page.lineTo(b.left() + 0.8 * w, b.top() + 0.92 * w);
    page.lineTo(b.left() + 0.2 * w, b.top() + 0.92 * w);
    page.closeSubpath();
    return page;
}

}  // namespace

void paintIcon(QPainter& p, Icon icon, const QRectF& b, const QColor& color) {
    // The painter is saved and restored so the pen, brush, font and hints set here do not leak
    // into the caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = b.width();
    // The stroke is 8.5% of the width, never under one pixel: a width of 17 gives about 1.45, and
    // a width of 10 gives 1.
    const qreal stroke = std::max(1.0, w * 0.085);
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * w, b.top() + y * w); };
    switch (icon) {
    case Icon::warning: {
        QPainterPath triangle;
        triangle.moveTo(at(0.5, 0.1));
        triangle.lineTo(at(0.94, 0.88));
        triangle.lineTo(at(0.06, 0.88));
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(at(0.5, 0.38), at(0.5, 0.62));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Taking the dot's radius from the stroke keeps the dot in proportion to the lines at any
        // size.
        p.drawEllipse(at(0.5, 0.75), stroke * 0.6, stroke * 0.6);
        break;
    }
    case Icon::help: {
        p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        QPainterPath hook;
        hook.moveTo(at(0.37, 0.4));
        hook.arcTo(QRectF(at(0.37, 0.27), at(0.63, 0.53)), 180, -240);
        hook.quadTo(at(0.5, 0.56), at(0.5, 0.62));
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(at(0.5, 0.73), stroke * 0.55, stroke * 0.55);
        break;
    }
    case Icon::picture: {
        p.drawRoundedRect(QRectF(at(0.1, 0.18), at(0.9, 0.82)), 0.08 * w, 0.08 * w);
        QPainterPath hills;
        hills.moveTo(at(0.18, 0.74));
        hills.lineTo(at(0.4, 0.48));
        hills.lineTo(at(0.56, 0.64));
        hills.lineTo(at(0.66, 0.54));
        hills.lineTo(at(0.82, 0.74));
        p.drawPath(hills);
        p.drawEllipse(at(0.68, 0.34), 0.06 * w, 0.06 * w);
        break;
    }
    case Icon::pdf:
    case Icon::document: {
        p.drawPath(pageOutline(b));
        p.drawLine(at(0.6, 0.08), at(0.6, 0.28));
        p.drawLine(at(0.6, 0.28), at(0.8, 0.28));
        if (icon == Icon::pdf) {
            // The label's size is 22% of the width, with a floor of 4: at a width of 17, 3.74
            // becomes 4.
            p.setFont(T::f(std::max(4.0, 0.22 * w), {.weight = QFont::Bold}).font);
            p.drawText(QRectF(at(0.2, 0.45), at(0.8, 0.85)), Qt::AlignCenter, QStringLiteral("PDF"));
        } else {
            p.drawLine(at(0.32, 0.5), at(0.68, 0.5));
            p.drawLine(at(0.32, 0.64), at(0.68, 0.64));
            p.drawLine(at(0.32, 0.78), at(0.56, 0.78));
        }
        break;
    }
    case Icon::copy: {
        p.drawRoundedRect(QRectF(at(0.34, 0.3), at(0.86, 0.9)), 0.06 * w, 0.06 * w);
        QPainterPath back;
        back.moveTo(at(0.66, 0.18));
        back.lineTo(at(0.66, 0.12));
        back.lineTo(at(0.14, 0.12));
        back.lineTo(at(0.14, 0.72));
        back.lineTo(at(0.22, 0.72));
        p.drawPath(back);
        break;
    }
    case Icon::close: {
        p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        p.drawLine(at(0.75, 0.25), at(0.25, 0.75));
        break;
    }
    }
    p.restore();
}

IconView::IconView(Icon icon, qreal size, const QColor& color, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color) {
    // Rounded up so that a fractional size such as 12.5 gets a 13-pixel square that holds the
    // whole icon.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    // Mouse events pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintIcon(p, icon_, QRectF(rect()), color_);
}

}  // namespace inkshade
