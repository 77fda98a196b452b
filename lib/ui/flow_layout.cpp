/*
 * Implements a wrapping row layout. arrange first splits the visible items into lines that fit the
 * width, then places those lines as one block centred vertically. setGeometry calls arrange to
 * apply positions, and heightForWidth calls it only to measure. sizeHint reports everything on a
 * single line, while minimumSize asks only for the margins' width, so the layout never forces its
 * parent wider.
 */
#include "ui/flow_layout.h"

#include <QWidget>

namespace inkshade {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

// takeAt removes each item from the list, so this loop empties it and deletes every item the
// layout holds.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

QSize FlowLayout::sizeHint() const {
    // One line holding every item.
    int width = 0;
    int height = 0;
    bool first = true;
    for (QLayoutItem* item : items_) {
        // Items that report isEmpty, such as hidden widgets, add neither width nor spacing.
        if (item->isEmpty()) continue;
        width += item->sizeHint().width() + (first ? 0 : spacing());
        height = std::max(height, item->sizeHint().height());
        first = false;
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
    // Never wider than its margins: an item wider than the line is cut rather than widening the
    // window.
    int height = 0;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) height = std::max(height, item->minimumSize().height());
    }
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Split into lines first, then place each line centred vertically.
    QList<QList<QLayoutItem*>> lines(1);
    int x = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const int w = item->sizeHint().width();
        // A line's first item is always placed, even when it alone is wider than the area, so no
        // empty line is ever appended. For example, with width 100 and spacing 10, items of 60 and
        // 50 need 60+10+50=120 > 100, so the 50-wide item starts a new line.
        if (!lines.last().isEmpty() && x + spacing() + w > area.width()) {
            lines.append(QList<QLayoutItem*>());
            x = 0;
        }
        x += (lines.last().isEmpty() ? 0 : spacing()) + w;
        lines.last().append(item);
    }
    int total = 0;
    for (const QList<QLayoutItem*>& line : lines) {
        int lineHeight = 0;
        for (QLayoutItem* item : line) lineHeight = std::max(lineHeight, item->sizeHint().height());
        total += lineHeight;
    }
    // lines always holds at least one entry, so this adds zero or more gaps. With no visible items
    // there is one empty line and total stays 0.
    total += spacing() * static_cast<int>(lines.size() - 1);
    // The lines as a block are centred vertically in a taller area.
    int y = area.top() + std::max(0, (area.height() - total) / 2);
    for (const QList<QLayoutItem*>& line : lines) {
        int lineHeight = 0;
        for (QLayoutItem* item : line) lineHeight = std::max(lineHeight, item->sizeHint().height());
        int left = area.left();
        for (QLayoutItem* item : line) {
            const QSize hint = item->sizeHint();
            // An item is narrowed to what remains up to the area's right edge, but left still
            // advances by its full hint width.
            const QSize size(std::min(hint.width(), area.right() + 1 - left), hint.height());
            if (apply) item->setGeometry(QRect(QPoint(left, y + (lineHeight - hint.height()) / 2), size));
            left += hint.width() + spacing();
        }
        y += lineHeight + (line.isEmpty() ? 0 : spacing());
    }
    const QMargins m = contentsMargins();
    // The result is the line heights, the gaps and the vertical margins. heightForWidth passes a
    // rect of zero height, so only this returned value matters there.
    return std::max(0, total) + m.top() + m.bottom();
}

}  // namespace inkshade
