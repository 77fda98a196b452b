#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QApplication;
class QPainter;
class QVariantAnimation;

namespace inkshade {

// The colours of the dark window, as 32-bit ARGB values. Colours that one screen alone uses are
// written where that screen draws them.
namespace palette {
inline constexpr QRgb background = 0xFF1A1A1A;  // window, file bar, label of a primary button
inline constexpr QRgb bar = 0xFF2A2A2A;         // header bar and bottom bar
inline constexpr QRgb raised = 0xFF272727;      // notices, menus, dialogs, secondary buttons
inline constexpr QRgb accent = 0xFFC9C9C9;      // primary buttons, selected chip, drop frame
inline constexpr QRgb text = 0xFFE9E9E9;        // all text, at an alpha
inline constexpr QRgb warning = 0xFFFEBC2E;     // warning icons and boxes
}  // namespace palette

// A colour at an alpha between 0 and 1.
QColor withAlpha(QRgb rgb, qreal alpha);

// One text style: the font and the colour a piece of text is drawn in.
struct TextStyle {
    QFont font;
    QColor color;

    // Gives the widget this font and draws its text (window, plain and button text) in this colour.
    void applyTo(QWidget* widget) const;
};

// The named parameters of `T::f`; a colour wins over an alpha.
struct TextOptions {
    std::optional<qreal> alpha = std::nullopt;
    std::optional<QColor> color = std::nullopt;
    std::optional<QFont::Weight> weight = std::nullopt;
};

// The text styles of every screen. `f` is the one place that turns the logical sizes and the
// weights of the screens into fonts.
struct T {
    // A style of font size `size` (logical pixels); the weight is kept from the application font
    // when none is given, the colour is `text(alpha)` when no colour is given.
    static TextStyle f(qreal size, const TextOptions& options = {});
    static QColor text(qreal alpha);
    static QColor divider();
};

// Gives the application its dark frame: the Fusion style, the dark palette (window 0xFF1A1A1A,
// accent 0xFFC9C9C9, text 0xFFE9E9E9) and Noto Sans CJK JP as the font of every text.
void applyAppTheme(QApplication& app);

// The looks of the flat button, in this order.
enum class BtnKind { primary, secondary, ghost };

// "BtnKind." followed by the value's name (diagnostic only).
QString toString(BtnKind kind);

// The flat button of every screen: a rounded box with a one-pixel border, its padding derived from
// the label's font size. Without an action it is drawn faded and ignores clicks.
class Btn : public QAbstractButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    Btn(const QString& label, Action onTap, BtnKind kind, qreal size, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    // An empty action disables the button.
    void setOnTap(Action onTap);
    // A new kind changes the fill colour over 200 ms.
    void setKind(BtnKind kind);

    BtnKind kind() const { return kind_; }
    qreal size() const { return size_; }
    bool hasAction() const { return static_cast<bool>(onTap_); }
    // The fill as currently drawn (it differs from the kind's while the fill animates).
    QColor currentFill() const { return fill_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    struct Look {
        QColor fill;
        QColor text;
        QColor border;
    };
    static Look lookOf(BtnKind kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Action onTap_;
    BtnKind kind_;
    qreal size_;
    QColor fill_;
    QVariantAnimation* fillAnimation_;
};

// The amber box of every warning: fill 0xFFFEBC2E at alpha 0.1, a border of the same colour at
// alpha 0.4, rounded corners, over the whole of `rect`.
void paintWarningBox(QPainter& painter, const QRect& rect);

}  // namespace inkshade
