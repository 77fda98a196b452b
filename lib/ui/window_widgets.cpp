/*
 * Small painted widgets of the main window: dividers, a label that cuts its text to its width, the
 * file-bar chip with its close cross, the square icon button, the export button, the entries,
 * headings and dividers of menus, the rounded notice and the drop frame. Each draws itself in
 * `paintEvent` from the theme's palette and `T` styles, with no style sheets. Hover feedback comes
 * from `hoverFill` or from a low accent alpha. `DocumentChip` and `MenuEntry` copy their callback
 * before calling it, so the call stays valid even if it destroys the widget that holds the
 * callback.
 */
#include "ui/window_widgets.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace inkshade {

namespace {

// Light feedback under the mouse, in the text colour.
QColor hoverFill(bool pressed) { return T::text(pressed ? 0.12 : 0.06); }

}  // namespace

// ---- Divider ------------------------------------------------------------------------------------

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    // A horizontal divider is one pixel tall and stretches in width; a vertical one is one pixel
    // wide and stretches in height.
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

// Fills the whole rect, which the one-pixel size set in the constructor turns into a line.
void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), T::divider());
}

// ---- ElidedLabel --------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    // The height is fixed, while the width is preferred but may shrink, since `minimumSizeHint`
    // allows a width of zero.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    // Unchanged text returns early, so no layout pass is requested.
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

// Elides at the current width, so an ellipsis appears only when the widget is narrower than the
// text.
QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    // The natural width is the advance of the whole text plus one pixel. A layout may still grant
    // less, and painting then elides.
    return {fm.horizontalAdvance(text_) + 1, fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Draws in the WindowText colour, which `TextStyle::applyTo` sets, so this label takes text
    // styles the same way a QLabel does.
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// ---- DocumentChip -------------------------------------------------------------------------------

namespace {

// The chip's close cross.
class ChipCross : public QAbstractButton {
public:
    // Hover is enabled so that `underMouse()` stays current for the round hover fill.
    explicit ChipCross(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(16, 16);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The round fill appears only under the mouse, and it is stronger while pressed.
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(hoverFill(isDown()));
            p.drawEllipse(QRectF(rect()));
        }
        // A cross of text size 12, centred.
        paintIcon(p, Icon::close, QRectF(2, 2, 12, 12), T::text(0.45));
    }
};

constexpr qreal chipRadius = 8.0;

}  // namespace

// The close callback is moved into the cross's click handler. Selecting goes through
// `mouseReleaseEvent` instead.
DocumentChip::DocumentChip(std::int64_t id, std::function<void(std::int64_t)> onSelect,
                           std::function<void(std::int64_t)> onClose, QWidget* parent)
    : QWidget(parent), id_(id), onSelect_(std::move(onSelect)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(6);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    // The name label lets mouse events pass through, so a click on the name reaches the chip and
    // selects it.
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(name_);
    close_ = new ChipCross(this);
    row->addWidget(close_);
    connect(close_, &QAbstractButton::clicked, this, [this, onClose = std::move(onClose)] { onClose(id_); });
    // Styles the name once as not current, so it has its font and colour before any outside call
    // to `setCurrent`.
    setCurrent(false);
}

void DocumentChip::setName(const QString& name) {
    if (name_->text() != name) name_->setText(name);
}

// Restyles the name at full alpha when current and at 0.65 otherwise. The repaint shows or hides
// the raised fill and switches the border to the accent.
void DocumentChip::setCurrent(bool current) {
    current_ = current;
    T::f(12, {.alpha = current ? 1.0 : 0.65}).applyTo(name_);
    update();
}

void DocumentChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), chipRadius, chipRadius);
    if (current_) p.fillPath(shape, QColor::fromRgba(palette::raised));
    p.setPen(QPen(current_ ? QColor::fromRgba(palette::accent) : T::divider(), 1));
    p.drawPath(shape);
}

// Accepting the press keeps it from propagating to the parent, so the release comes back to the
// chip, which selects only then.
void DocumentChip::mousePressEvent(QMouseEvent* event) { event->accept(); }

void DocumentChip::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release still inside the chip selects, so dragging off the chip before
    // releasing cancels the selection.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The action may rebuild the file bar; run a copy.
        if (auto select = onSelect_) select(id_);
    }
}

// ---- IconButton ---------------------------------------------------------------------------------

IconButton::IconButton(Icon icon, qreal size, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), size_(size), color_(color) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The size is fixed once, from the icon size given at construction.
    setFixedSize(sizeHint());
}

QSize IconButton::sizeHint() const {
    // The side is the icon size plus six pixels on each side, rounded up: an icon of 18 gives 30.
    const int side = static_cast<int>(std::ceil(size_ + 12));
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, hoverFill(isDown()));
    }
    // Centres the icon: in a 30-pixel button an 18-pixel icon starts at 6.
    const qreal inset = (width() - size_) / 2;
    paintIcon(p, icon_, QRectF(inset, inset, size_, size_), color_);
}

// ---- ExportButton -------------------------------------------------------------------------------

ExportButton::ExportButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Unlike `Btn`, the text size is fixed at 13 and the padding is fixed at 16 by 8 instead of
    // scaling with the size.
    setFont(T::f(13).font);
}

void ExportButton::setLabel(const QString& label) {
    if (label == text()) return;
    setText(label);
    updateGeometry();
}

void ExportButton::setActive(bool active) {
    // Disabling also blocks clicks, and painting reads `isEnabled()` to choose the faded look.
    setEnabled(active);
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize ExportButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // 16 pixels of padding across and 8 down on each side, plus one pixel per side for the border,
    // rounded up.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text()) + 2 * 16 + 2)),
            static_cast<int>(std::ceil(fm.height() + 2 * 8 + 2))};
}

void ExportButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool active = isEnabled();
    if (!active) p.setOpacity(0.5);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Feedback appears only when active, as accent at 0.16 while pressed and 0.08 on hover.
    if (active && (underMouse() || isDown())) p.fillPath(shape, withAlpha(palette::accent, isDown() ? 0.16 : 0.08));
    p.setPen(QPen(active ? QColor::fromRgba(palette::accent) : T::divider(), 1));
    p.drawPath(shape);
    p.setPen(active ? QColor::fromRgba(palette::accent) : T::text(0.45));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- Menu entries -------------------------------------------------------------------------------

MenuEntry::MenuEntry(const QString& value, Icon icon, const QString& title, const QString& subtitle,
                     std::function<void()> onChoose, QWidget* parent)
    : QWidget(parent), value_(value), icon_(icon), onChoose_(std::move(onChoose)) {
    // Fixed at 48 pixels tall. The stretches above and below the texts centre one or two lines
    // vertically.
    setFixedHeight(48);
    // Takes keyboard focus so that Return, Enter or Space can choose the entry. A focused entry
    // also draws the hover fill.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 20, 0);
    row->setSpacing(12);
    row->addWidget(new IconView(icon, 17, T::text(0.75)), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addStretch(1);
    title_ = new QLabel(title);
    T::f(13).applyTo(title_);
    texts->addWidget(title_);
    subtitle_ = new QLabel(subtitle);
    T::f(11, {.alpha = 0.55}).applyTo(subtitle_);
    // An empty subtitle is hidden, so the stretches centre the title line on its own.
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    // Plain text keeps titles from being read as rich text, and mouse transparency sends clicks on
    // the labels to the entry.
    for (QLabel* label : {title_, subtitle_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QString MenuEntry::title() const { return title_->text(); }
QString MenuEntry::subtitle() const { return subtitle_->text(); }

void MenuEntry::paintEvent(QPaintEvent*) {
    // Paints nothing unless hovered or focused, which leaves the parent's background showing.
    if (!underMouse() && !hasFocus()) return;
    QPainter p(this);
    p.fillRect(rect(), hoverFill(false));
}

void MenuEntry::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (auto choose = onChoose_) choose();
    }
}

void MenuEntry::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space choose the entry and consume the key. Every other key goes to
    // QWidget's handler.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (auto choose = onChoose_) choose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuEntry::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    update();
}

void MenuEntry::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    update();
}

// The height is fixed at 30, and the 16-pixel left and right margins move the left-aligned text
// inward.
MenuHeading::MenuHeading(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    T::f(11, {.alpha = 0.5}).applyTo(this);
    setFixedHeight(30);
    setContentsMargins(16, 0, 16, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

MenuDivider::MenuDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(16); }

void MenuDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Draws a one-pixel line at half the 16-pixel height (y = 8), leaving space above and below.
    p.fillRect(QRect(0, height() / 2, width(), 1), T::divider());
}

// ---- NoticeBox ----------------------------------------------------------------------------------

namespace {
constexpr int noticePaddingX = 18;
constexpr int noticePaddingY = 10;
}  // namespace

// The label is placed by hand in `setText`, not by a layout, so the box gets its size only through
// `setText`.
NoticeBox::NoticeBox(QWidget* parent) : QWidget(parent) {
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    T::f(12.5).applyTo(label_);
}

void NoticeBox::setText(const QString& text) {
    if (label_->text() != text) label_->setText(text);
    // Resizes the box and places the label inside the padding, so the caller only positions the
    // box.
    const QSize size = fittedSize();
    resize(size);
    label_->setGeometry(noticePaddingX, noticePaddingY, size.width() - 2 * noticePaddingX,
                        size.height() - 2 * noticePaddingY);
}

QSize NoticeBox::fittedSize() const {
    // `maxWidth` bounds the whole box, and the text gets that width minus 18 pixels of padding on
    // each side.
    const int innerMax = maxWidth - 2 * noticePaddingX;
    const QFontMetrics fm(label_->font());
    const int natural = fm.horizontalAdvance(label_->text()) + 1;
    const int inner = std::min(natural, innerMax);
    // Short text stays on one line at its natural width, while longer text wraps at the inner
    // limit and takes the label's wrapped height. With a `maxWidth` of 400 the limit is 364, so a
    // 200-pixel text gives a 236-pixel-wide box one line plus 20 pixels tall.
    const int height = natural > innerMax ? label_->heightForWidth(inner) : fm.height();
    return {inner + 2 * noticePaddingX, height + 2 * noticePaddingY};
}

void NoticeBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The radius is half the shorter side, so a one-line notice has fully round ends.
    const qreal radius = std::min(box.height(), box.width()) / 2;
    shape.addRoundedRect(box, radius, radius);
    p.fillPath(shape, QColor::fromRgba(palette::raised));
    p.setPen(QPen(T::divider(), 1));
    p.drawPath(shape);
}

// ---- DropFrame ----------------------------------------------------------------------------------

DropFrame::DropFrame(QWidget* parent) : QWidget(parent) {
    // Ignores the mouse so that clicks and drops reach the widgets underneath. The translucent
    // background keeps those widgets visible through the frame.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DropFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The 1.5 inset keeps the 3-pixel border, which is centred on the path, inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    p.fillPath(shape, withAlpha(palette::accent, 0.08));
    p.setPen(QPen(QColor::fromRgba(palette::accent), 3));
    p.drawPath(shape);
}

}  // namespace inkshade
