#pragma once

#include "app/app_model.h"
#include "ui/dialogs.h"
#include "ui/icons.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QTimer;

namespace inkshade {

class AppServices;
class Btn;
class DocumentChip;
class DropFrame;
class ElidedLabel;
class ExportButton;
class IconButton;
class NoticeBox;

// The main window's content: the header with the flow steps, the scheme picker and the help
// button; the file bar while more than one document is open; the document pane beside the review
// panel; the bottom bar with the open and close buttons, the status sentence and the export
// button. The whole window takes dropped files, and the model's notice floats near its bottom edge
// until 4 s after the last change notification during which it was set.
//
// Every change notification of the model refreshes the widgets in place from the model; the view
// keeps no copy of the model's data, only its own view state (the drag, the notice timer).
class ContentView : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    // Receives the window's open-files action, for the keyboard shortcuts of the root view.
    using RegisterOpen = std::function<void(Action)>;

    // `dialogs` asks the person; `files` writes saved outputs. Both outlive the view.
    ContentView(AppModel& model, RegisterOpen registerOpen, Dialogs& dialogs, AppServices& files,
                QWidget* parent = nullptr);
    ~ContentView() override;

    AppModel& model() const { return *model_; }

    // How long a notice stays after the last notification during which it was set (4 s).
    void setNoticeDuration(std::chrono::milliseconds duration);
    bool dragging() const { return dragging_; }

    // The open dialog: loads the chosen files and waits for the load.
    QCoro::Task<void> _openFiles();
    // The final check; true only when the person confirmed. The review panel uses it too.
    QCoro::Task<bool> _confirmMechanical(QString confirmLabel, QString message);
    // Runs the export menu's choice `value` ("onePdf", "copy", "allPdf", "allTxt").
    QCoro::Task<void> _runExport(QString value);

    // The PDF preview hands over its clear-selection action; the window calls it after a
    // selection has been added.
    void registerClearPdfSelection(Action clear) { clearPdfSelection_ = std::move(clear); }
    void clearPdfSelection() const;

    // The export menu as it is open now, or null.
    QMenu* exportMenu() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Builds the widgets once; `refresh` fills them from the model.
    QWidget* _statusHeader();
    QWidget* _flowStatusBar();
    QWidget* _schemePicker();
    QWidget* _helpButton();
    QWidget* _fileBar();
    QWidget* _bottomBar();
    QWidget* _exportMenu();
    // The places of the document pane and the review panel.
    QWidget* _documentPane();
    QWidget* _reviewPanel();

    void refresh();
    void refreshFlowSteps();
    void refreshFileBar();
    void refreshBottomBar();
    void refreshNotice();
    // Restarts the notice timer while the model has a notice.
    void _scheduleToastDismiss();
    void placeOverlays();
    void setDragging(bool dragging);

    // Styles a flow step's label: alpha 0.9 when done or enabled, else 0.4; weight 500 when done.
    static void _step(QLabel* step, const QString& label, bool done, bool enabled = true);
    QString _bottomHint() const;

    void openExportMenu();
    void fillExportMenu(QMenu* menu);
    QWidget* _menuItem(const QString& value, Icon icon, const QString& title, const QString& subtitle);
    QWidget* _menuHeader(const QString& text);
    QCoro::Task<void> _exportCurrentRedacted();
    QCoro::Task<void> _exportAll(bool redacted);

    QPointer<AppModel> model_;
    Dialogs& dialogs_;
    AppServices& files_;

    bool dragging_ = false;
    QTimer* toastTimer_;
    Action clearPdfSelection_;

    QLabel* steps_[3] = {};
    QComboBox* scheme_ = nullptr;
    QWidget* fileBarArea_ = nullptr;
    QWidget* fileBarRow_ = nullptr;
    std::map<std::int64_t, DocumentChip*> chips_;
    Btn* addButton_ = nullptr;
    Btn* openButton_ = nullptr;
    Btn* closeAllButton_ = nullptr;
    ElidedLabel* hint_ = nullptr;
    ExportButton* exportButton_ = nullptr;
    QPointer<QMenu> exportMenu_;
    NoticeBox* notice_ = nullptr;
    DropFrame* dropFrame_ = nullptr;
};

}  // namespace inkshade
