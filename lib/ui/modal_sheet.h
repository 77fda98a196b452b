#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace inkshade {

// A modal dialog drawn inside the main window: a dimming layer over the whole window with a card
// in its middle. The layer takes every click, so nothing below reacts while the sheet is open; a
// click on the layer outside the card and the Escape key close it with result 0. Keyboard focus
// stays inside the sheet while it is open and returns to where it was when it closes.
//
// It is shown with `open()` and reports its end through `finished`, so a coroutine awaits it
// without a nested event loop.
class ModalSheet : public QWidget {
    Q_OBJECT
public:
    // The sheet covers the window of `over`.
    explicit ModalSheet(QWidget* over);
    ~ModalSheet() override;

    // The card that holds the dialog's content, laid out from top to bottom.
    QWidget* card() const { return card_; }
    QVBoxLayout* cardLayout() const { return cardLayout_; }
    // The card's largest height is the window's height less this margin above and below.
    static constexpr int verticalInset = 24;

    void open();
    // Closes the sheet and emits `finished` once.
    void done(int result);
    int result() const { return result_; }
    bool isFinished() const { return finished_; }

signals:
    void finished(int result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCard();

    QWidget* card_;
    QVBoxLayout* cardLayout_;
    QPointer<QWidget> previousFocus_;
    int result_ = 0;
    bool finished_ = false;
};

// The text button of a dialog's button row: its label alone, with a light feedback under the mouse.
class SheetButton : public QAbstractButton {
    Q_OBJECT
public:
    SheetButton(const QString& label, const QColor& color, qreal size, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    qreal size_;
};

}  // namespace inkshade
