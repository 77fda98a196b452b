#pragma once
// The small painted widgets of the main window: dividers, the one-line hint, the document chip,
// the help button, the export button, the export menu's entries, the notice and the drop frame.

#include "ui/icons.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace inkshade {

// A line one pixel thick in the divider colour, across (horizontal) or down (vertical).
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One line of text, cut with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A chip of the file bar: the document's name and a close cross. A click on the cross closes the
// document, a click anywhere else on the chip selects it.
class DocumentChip : public QWidget {
    Q_OBJECT
public:
    DocumentChip(std::int64_t id, std::function<void(std::int64_t)> onSelect,
                 std::function<void(std::int64_t)> onClose, QWidget* parent = nullptr);

    std::int64_t id() const { return id_; }
    void setName(const QString& name);
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    QString name() const { return name_->text(); }
    QAbstractButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::int64_t id_;
    std::function<void(std::int64_t)> onSelect_;
    QLabel* name_;
    QAbstractButton* close_;
    bool current_ = false;
};

// A symbol in a small rounded click area, with feedback under the mouse.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(Icon icon, qreal size, const QColor& color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    qreal size_;
    QColor color_;
};

// The export button of the bottom bar: framed in the accent colour while an export is possible,
// otherwise framed in the divider colour, faded and disabled.
class ExportButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ExportButton(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    // Enables the button and gives it its accent look, or disables and fades it.
    void setActive(bool active);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A selectable entry of the export menu: a symbol, a title and, when not empty, a subtitle under
// it. Clicking it, or Enter while it has the focus, runs `onChoose`.
class MenuEntry : public QWidget {
    Q_OBJECT
public:
    MenuEntry(const QString& value, Icon icon, const QString& title, const QString& subtitle,
              std::function<void()> onChoose, QWidget* parent = nullptr);

    const QString& value() const { return value_; }
    Icon icon() const { return icon_; }
    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString value_;
    Icon icon_;
    QLabel* title_;
    QLabel* subtitle_;
    std::function<void()> onChoose_;
};

// A heading of the export menu, which cannot be chosen.
class MenuHeading : public QLabel {
    Q_OBJECT
public:
    explicit MenuHeading(const QString& text, QWidget* parent = nullptr);
};

// The divider between the export menu's sections.
class MenuDivider : public QWidget {
    Q_OBJECT
public:
    explicit MenuDivider(QWidget* parent = nullptr);
    // A menu leaves out widgets whose size hint is empty.
    QSize sizeHint() const override { return {1, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The notice near the bottom edge of the window: the text in a pill-shaped box, at most 720 wide.
class NoticeBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 720;
    explicit NoticeBox(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return label_->text(); }
    // The box's size for its text.
    QSize fittedSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

// The frame over the whole window while files are dragged over it; clicks pass through it.
class DropFrame : public QWidget {
    Q_OBJECT
public:
    explicit DropFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace inkshade
