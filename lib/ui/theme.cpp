/*
 * Turns the dark palette into Qt objects: colours at an alpha, text styles whose logical pixel
 * sizes become point sizes, the application-wide palette and font, and the painters of the flat
 * button and the warning box. The button keeps the fill it draws in `fill_`, apart from its kind,
 * so that `setKind` can animate from one fill to the other. Painting takes the text and border
 * colours straight from the kind but the fill from `fill_`. `applyAppTheme` goes through `T::f`,
 * which reads the primary screen, so the application object must exist before it is called.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace inkshade {

// The alpha is clamped into 0..1 first, so 1.5 draws opaque and -0.2 fully transparent. It
// replaces the colour's own alpha byte rather than scaling it.
QColor withAlpha(QRgb rgb, qreal alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

// Sets the same colour in the active, inactive and disabled groups, so the text keeps its colour
// when the window loses focus or the widget is disabled.
void TextStyle::applyTo(QWidget* widget) const {
    widget->setFont(font);
    QPalette p = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
        p.setColor(QPalette::Disabled, role, color);
    }
    widget->setPalette(p);
}

// Starts from the application font, so the family, and the weight when none is given, come from
// what `applyAppTheme` installed.
TextStyle T::f(qreal size, const TextOptions& options) {
    QFont font = QGuiApplication::font();
    // Sizes are logical pixels. A font takes its size in points, which the screen turns into pixels
    // at its logical resolution; dividing by that resolution gives exactly `size` pixels and keeps
    // fractional sizes (12.5) that a pixel size could not hold.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // At a logical resolution of 96, size 14 becomes 14 * 72 / 96 = 10.5 points. A missing screen
    // or a resolution of zero or less falls back to 96.
    font.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : 96.0));
    if (options.weight) font.setWeight(*options.weight);
    // A given colour ignores `alpha` entirely. Without one, the text colour is used at the given
    // alpha, or fully opaque when no alpha is given.
    const QColor color = options.color ? *options.color : text(options.alpha.value_or(1.0));
    return {font, color};
}

QColor T::text(qreal alpha) { return withAlpha(palette::text, alpha); }

QColor T::divider() { return withAlpha(palette::text, 0.16); }

void applyAppTheme(QApplication& app) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The family is set first so that the second `setFont` below, which `T::f` builds from the
    // application font, keeps this family and only adds the pixel-exact size.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
    // The body text of the frame: size 14, like the texts that set no size of their own.
    app.setFont(T::f(14).font);

    const QColor background = QColor::fromRgba(palette::background);
    const QColor raised = QColor::fromRgba(palette::raised);
    const QColor text = T::text(1.0);
    // Starts from a default palette and overrides only the listed roles in every colour group,
    // then dims the disabled text roles to alpha 0.45.
    QPalette p;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::AlternateBase, raised);
    p.setColor(QPalette::Button, raised);
    p.setColor(QPalette::ToolTipBase, raised);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                      QPalette::BrightText}) {
        p.setColor(role, text);
    }
    p.setColor(QPalette::PlaceholderText, T::text(0.45));
    p.setColor(QPalette::Highlight, QColor::fromRgba(palette::accent));
    p.setColor(QPalette::HighlightedText, background);
    p.setColor(QPalette::Link, QColor::fromRgba(palette::accent));
    p.setColor(QPalette::Mid, T::divider());
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, T::text(0.45));
    }
    app.setPalette(p);
}

// A value outside the enum falls out of the switch and yields an empty string.
QString toString(BtnKind kind) {
    switch (kind) {
    case BtnKind::primary: return QStringLiteral("BtnKind.primary");
    case BtnKind::secondary: return QStringLiteral("BtnKind.secondary");
    case BtnKind::ghost: return QStringLiteral("BtnKind.ghost");
    }
    return {};
}

namespace {
constexpr qreal buttonRadius = 8.0;
constexpr int fillAnimationMs = 200;
}  // namespace

// Ghost breaks out to the transparent look after the switch, and so would any value outside the
// enum, so every input gets a look.
Btn::Look Btn::lookOf(BtnKind kind) {
    switch (kind) {
    case BtnKind::primary:
        return {QColor::fromRgba(palette::accent), QColor::fromRgba(palette::background),
                QColor::fromRgba(palette::accent)};
    case BtnKind::secondary:
        return {QColor::fromRgba(palette::raised), T::text(0.9), T::divider()};
    case BtnKind::ghost:
        break;
    }
    return {QColor(0, 0, 0, 0), T::text(0.6), QColor(0, 0, 0, 0)};
}

// The fill starts at the kind's fill with no animation. `setOnTap` runs last so that the enabled
// state and the cursor follow from whether an action was given.
Btn::Btn(const QString& label, Action onTap, BtnKind kind, qreal size, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), size_(size), fill_(lookOf(kind).fill),
      fillAnimation_(new QVariantAnimation(this)) {
    setText(label);
    setFont(T::f(size).font);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fillAnimation_->setDuration(fillAnimationMs);
    // Each animation step stores the interpolated colour and repaints, because painting draws
    // `fill_` and not the kind's fill.
    connect(fillAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fill_ = v.value<QColor>();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action may replace this button's action (or delete the button): run a copy.
        if (Action action = onTap_) action();
    });
    setOnTap(std::move(onTap));
}

void Btn::setLabel(const QString& label) {
    // An unchanged label returns early, so no new size is requested from the layout.
    if (label == text()) return;
    setText(label);
    updateGeometry();
    update();
}

void Btn::setOnTap(Action onTap) {
    onTap_ = std::move(onTap);
    // An empty action disables the button, and a disabled widget gets no clicks, so the clicked
    // handler never runs without an action.
    setEnabled(static_cast<bool>(onTap_));
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void Btn::setKind(BtnKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    // Stops any running animation and starts the new one from the colour drawn right now, so two
    // quick kind changes do not jump.
    fillAnimation_->stop();
    fillAnimation_->setStartValue(fill_);
    fillAnimation_->setEndValue(lookOf(kind).fill);
    fillAnimation_->start();
    update();
}

QSize Btn::sizeHint() const {
    const QFontMetricsF fm(font());
    // Padding scales with the font size. At size 14 each side gets 0.95 * 14 = 13.3 pixels across
    // and 0.45 * 14 = 6.3 pixels down, plus one pixel per side for the border. The total is
    // rounded up.
    const qreal w = fm.horizontalAdvance(text()) + 2 * 0.95 * size_ + 2;
    const qreal h = fm.height() + 2 * 0.45 * size_ + 2;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void Btn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Opacity applies to everything painted after it, so the fill, the border and the label all
    // fade together.
    if (!onTap_) p.setOpacity(0.4);
    const Look look = lookOf(kind_);
    // The half-pixel inset puts the one-pixel border on pixel centres, so it draws sharp and is
    // not clipped at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, buttonRadius, buttonRadius);
    p.fillPath(shape, fill_);
    // Feedback is shown only when the button is clickable. A press draws twice the alpha of a
    // hover.
    if (onTap_ && (isDown() || underMouse())) {
        // Click feedback in the label's colour, kept inside the rounded corners.
        QColor feedback = look.text;
        feedback.setAlphaF(isDown() ? 0.16f : 0.08f);
        p.fillPath(shape, feedback);
    }
    p.setPen(QPen(look.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.setPen(look.text);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// Enter and leave both request a repaint so that the hover feedback, which depends on
// `underMouse()`, appears and disappears.
void Btn::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    update();
}

void Btn::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

// Saving and restoring leaves the caller's pen and render hints unchanged. The same half-pixel
// inset as the button keeps the border sharp.
void paintWarningBox(QPainter& p, const QRect& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, withAlpha(palette::warning, 0.1));
    p.setPen(QPen(withAlpha(palette::warning, 0.4), 1));
    p.drawPath(shape);
    p.restore();
}

}  // namespace inkshade
