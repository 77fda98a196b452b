#pragma once

#include <QList>
#include <QString>

namespace inkshade {

// A rectangle on a PDF page in points, origin at the page's bottom left, y growing upwards: `top`
// is greater than `bottom` for anything with a height.
struct PageRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    // Whether it can stand for a character's position: a positive width and height.
    bool usable() const { return right - left > 0 && top - bottom > 0; }
    // All four fields 0: a position with no place on the page (a line break the system inserted).
    bool isZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }

    friend bool operator==(const PageRect&, const PageRect&) = default;
};

QString toString(const PageRect& rect);

// The text layer of a page as the PDF engine gives it: the full text and one rectangle per UTF-16
// code unit.
struct PdfRawText {
    QString text;
    QList<PageRect> charRects;
};

// One page's text and the rectangle of every UTF-16 code unit of it. An immutable value: every
// operation returns a new one. `charRects` is meant to hold one rectangle per code unit, which is
// not checked; an index beyond its end is a character without a rectangle.
class PageText {
public:
    PageText() = default;
    PageText(QString text, QList<PageRect> charRects)
        : text_(std::move(text)), charRects_(std::move(charRects)) {}

    // The text layer of a page; the rectangles are taken over as they are.
    static PageText fromPdf(PdfRawText raw);

    const QString& text() const { return text_; }
    const QList<PageRect>& charRects() const { return charRects_; }

    // This text, a line break with the zero rectangle, then the other's text.
    PageText append(const PageText& other) const;

    friend bool operator==(const PageText&, const PageText&) = default;

private:
    QString text_;
    QList<PageRect> charRects_;
};

}  // namespace inkshade
