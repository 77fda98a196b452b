/*
 * A dialog drawn inside a top-level window. The sheet is a hidden child of that window; when
 * opened it takes the window's whole rect and paints a dim fill plus a rounded card background
 * under the card widget, which it centres. An event filter on its parent keeps it full size as the
 * window resizes. It swallows clicks and keys so the window below does not react, and it keeps Tab
 * among its own children. done() hides it, hands focus back to what held it before open(), and
 * emits finished once. SheetButton is a text-only button sized from its font metrics.
 */
#include "ui/modal_sheet.h"

#include "ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace inkshade {

namespace {
constexpr qreal cardRadius = 16.0;
constexpr int horizontalInset = 40;
}  // namespace

// Parenting to the window of `over`, not to `over` itself, lets the layer cover the whole window.
ModalSheet::ModalSheet(QWidget* over) : QWidget(over->window()) {
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("sheetCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(24, 24, 24, 16);
    cardLayout_->setSpacing(0);
    // The filter lets the sheet follow the window's resizes while it is shown; the destructor
    // removes it again.
    parentWidget()->installEventFilter(this);
}

ModalSheet::~ModalSheet() {
    if (parentWidget()) parentWidget()->removeEventFilter(this);
}

void ModalSheet::open() {
    // Taken before the sheet grabs focus. A QPointer, so a widget deleted while the sheet is open
    // is skipped in done().
    previousFocus_ = QApplication::focusWidget();
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // Placed after the geometry is set, so the card is measured against the final size of the
    // layer.
    placeCard();
    setFocus(Qt::OtherFocusReason);
}

void ModalSheet::done(int result) {
    // A second call changes nothing, so `finished` and the result come from the first call only.
    if (finished_) return;
    finished_ = true;
    result_ = result;
    hide();
    if (previousFocus_) previousFocus_->setFocus(Qt::OtherFocusReason);
    emit finished(result);
}

void ModalSheet::placeCard() {
    // For an 800×600 window the card may be at most 720×552. A 400-wide hint keeps 400, and the
    // height follows the width when the layout supports that.
    const int maxWidth = std::max(0, width() - 2 * horizontalInset);
    const int maxHeight = std::max(0, height() - 2 * verticalInset);
    QSize hint = card_->sizeHint();
    const int w = std::min(hint.width(), maxWidth);
    int h = card_->hasHeightForWidth() ? card_->heightForWidth(w) : hint.height();
    h = std::min(h, maxHeight);
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void ModalSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card_->geometry()), cardRadius, cardRadius);
    p.fillPath(shape, QColor::fromRgba(palette::raised));
}

void ModalSheet::resizeEvent(QResizeEvent*) { placeCard(); }

void ModalSheet::mousePressEvent(QMouseEvent* event) {
    // A click on the dim layer outside the card closes the sheet with 0. Accepting the event keeps
    // it from reaching anything below.
    if (!card_->geometry().contains(event->position().toPoint())) done(0);
    event->accept();
}

void ModalSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        done(0);
        return;
    }
    // Every other key is accepted here, so it does not travel on to the window behind the sheet.
    event->accept();
}

bool ModalSheet::focusNextPrevChild(bool next) {
    // Tab moves between the sheet's own controls only.
    QList<QWidget*> chain;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) chain << w;
    }
    // Returning true even with nothing to focus keeps Tab from leaving the sheet.
    if (chain.isEmpty()) return true;
    qsizetype at = chain.indexOf(QApplication::focusWidget());
    // The chain wraps. With three controls and focus on the last, next goes to index 0; previous
    // from index 0 gives (0 + 2) % 3 = 2. Focus outside the chain starts at the first or the last
    // control.
    at = at < 0 ? (next ? 0 : chain.size() - 1) : (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[at]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ModalSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

SheetButton::SheetButton(const QString& label, const QColor& color, qreal size, QWidget* parent)
    : QAbstractButton(parent), color_(color), size_(size) {
    setText(label);
    setFont(T::f(size).font);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize SheetButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // The text width plus 24 and the text height plus 16, never under 36 high.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text()) + 24)),
            static_cast<int>(std::ceil(std::max(fm.height() + 16, 36.0)))};
}

void SheetButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse() || hasFocus()) {
        QColor feedback = color_;
        feedback.setAlphaF(isDown() ? 0.16f : 0.08f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(shape, feedback);
    }
    p.setPen(color_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace inkshade
