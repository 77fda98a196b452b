/*
 * Prints page rectangles, takes over the PDF engine's text layer, and joins page texts with a line
 * break.
 */
#include "pdf/page_text.h"

namespace inkshade {

QString toString(const PageRect& rect) {
    return QStringLiteral("PageRect(%1, %2, %3, %4)").arg(rect.left).arg(rect.top).arg(rect.right).arg(rect.bottom);
}

PageText PageText::fromPdf(PdfRawText raw) {
    return PageText(std::move(raw.text), std::move(raw.charRects));
}

PageText PageText::append(const PageText& other) const {
    QList<PageRect> rects;
    rects.reserve(charRects_.size() + 1 + other.charRects_.size());
    rects.append(charRects_);
    // The zero rectangle stands for the inserted line break, so the other's rectangles stay lined
    // up with its code units.
    rects.append(PageRect{});
    rects.append(other.charRects_);
    return PageText(text_ + QLatin1Char('\n') + other.text_, std::move(rects));
}

}  // namespace inkshade
