#pragma once

#include <QMainWindow>

class QMenu;

namespace inkshade::host {

// The application's one window: 1280 × 860 at first, never smaller than 1080 × 700, centred on
// its screen. Its menu bar starts with the application menu ("Inkshade": about, quit).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kInitialSize{1280, 860};
    static constexpr QSize kMinimumSize{1080, 700};

    explicit MainWindow(QWidget* parent = nullptr);

    // Puts the library's root view into the window.
    void setRootView(QWidget* view);
    // The first menu of the menu bar.
    QMenu* applicationMenu() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void centreOnScreen();
    bool centred_ = false;
    QMenu* applicationMenu_ = nullptr;
};

}  // namespace inkshade::host
