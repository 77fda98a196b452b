#pragma once

#include "app/app_model.h"
#include "ui/content_view.h"
#include "ui/dialogs.h"
#include "ui/platform_services.h"

#include <QKeySequence>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace inkshade {

class AppServices;
class InkshadeApp;

// One line of the root view's keyboard table: the keys and what they do.
struct ShortcutBinding {
    QKeySequence keys;
    std::function<void(InkshadeApp&)> action;
};

// The keyboard table over the main window. Command and Control are both bound (Qt's Ctrl and
// Meta), so each works on every platform.
const QList<ShortcutBinding>& shortcutTable();

// The root of the screens: it creates the one application model of the run, puts the keyboard
// table over the main window and opens the files named on the command line once the first frame
// has been drawn. Removing it disposes the model.
class InkshadeApp : public QWidget {
    Q_OBJECT
public:
    // `paths` are loaded after the first frame (none: nothing is loaded). `services` are the
    // model's collaborators (required); the dialogs default to the real ones.
    InkshadeApp(QStringList paths, std::shared_ptr<AppServices> services, std::unique_ptr<Dialogs> dialogs = nullptr,
                QWidget* parent = nullptr);
    ~InkshadeApp() override;

    const QStringList& paths() const { return paths_; }
    AppModel& model() const { return *model_; }
    ContentView& contentView() const { return *content_; }
    // The main window's open-files action, once it has registered one.
    void runRegisteredOpen() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList paths_;
    std::shared_ptr<AppServices> services_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<AppModel> model_;
    QWidget* focusHolder_;
    ContentView* content_;
    ContentView::Action registeredOpen_;
    bool loadScheduled_ = false;
};

// The arguments that name existing files (not folders), in argument order.
QStringList existingFiles(const QStringList& arguments);

// The entry of the application library. `arguments` are the program's arguments after its own
// path; `window` is the host's main window, which receives the root view (as its central widget
// when it is a QMainWindow) and the title "Inkshade". `services` must hold the host's inference
// bridge (std::invalid_argument otherwise). Completes once the root view is in place; the
// application then runs until the window closes.
QCoro::Task<void> main(QStringList arguments, QWidget* window, PlatformServices services);

}  // namespace inkshade
