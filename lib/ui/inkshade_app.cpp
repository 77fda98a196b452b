#include "ui/inkshade_app.h"

#include "app/app_services.h"
#include "ui/qt_dialogs.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <stdexcept>

namespace inkshade {

const QList<ShortcutBinding>& shortcutTable() {
    static const QList<ShortcutBinding> table = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), [](InkshadeApp& app) { app.runRegisteredOpen(); }},
        {QKeySequence(Qt::META | Qt::Key_O), [](InkshadeApp& app) { app.runRegisteredOpen(); }},
        {QKeySequence(Qt::Key_Down), [](InkshadeApp& app) { app.model().moveSelection(1); }},
        {QKeySequence(Qt::Key_Up), [](InkshadeApp& app) { app.model().moveSelection(-1); }},
        {QKeySequence(Qt::Key_J), [](InkshadeApp& app) { app.model().decideSelected(MaskDecision::mask); }},
        {QKeySequence(Qt::Key_K), [](InkshadeApp& app) { app.model().decideSelected(MaskDecision::keep); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), [](InkshadeApp& app) { app.model().undoLastDecision(); }},
        {QKeySequence(Qt::META | Qt::Key_Z), [](InkshadeApp& app) { app.model().undoLastDecision(); }},
    };
    return table;
}

InkshadeApp::InkshadeApp(QStringList paths, std::shared_ptr<AppServices> services, std::unique_ptr<Dialogs> dialogs,
                         QWidget* parent)
    : QWidget(parent), paths_(std::move(paths)),
      services_(std::move(services)),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>()),
      model_(std::make_unique<AppModel>(services_)) {
    setObjectName(QStringLiteral("inkshadeApp"));
    setAutoFillBackground(true);

    // The focus holder keeps the keyboard inside the window, where the table acts.
    focusHolder_ = new QWidget(this);
    focusHolder_->setObjectName(QStringLiteral("focusHolder"));
    focusHolder_->setFocusPolicy(Qt::StrongFocus);
    auto* holderLayout = new QVBoxLayout(focusHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    content_ = new ContentView(
        *model_, [this](ContentView::Action open) { registeredOpen_ = std::move(open); }, *dialogs_, *services_);
    holderLayout->addWidget(content_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(focusHolder_);

    for (const ShortcutBinding& binding : shortcutTable()) {
        // Acts while the focus is anywhere inside the holder; dialogs drawn over the window hold
        // the focus outside it. A held key fires again with every repeat.
        auto* shortcut = new QShortcut(binding.keys, focusHolder_);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, [this, action = binding.action] { action(*this); });
    }
}

InkshadeApp::~InkshadeApp() {
    // The window goes first: it holds the model and the dialogs by reference.
    delete content_;
    model_->dispose();
}

void InkshadeApp::runRegisteredOpen() const {
    if (registeredOpen_) registeredOpen_();
}

void InkshadeApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!focusHolder_->hasFocus() && !focusHolder_->isAncestorOf(QApplication::focusWidget())) {
        focusHolder_->setFocus(Qt::OtherFocusReason);
    }
    if (!loadScheduled_ && !paths_.isEmpty() && window()->windowHandle()) {
        // The frame is drawn when the window is exposed, or on the window's next update when this
        // view joins a window that is already on screen.
        window()->windowHandle()->installEventFilter(this);
        window()->installEventFilter(this);
    }
}

bool InkshadeApp::eventFilter(QObject* watched, QEvent* event) {
    QWindow* handle = window()->windowHandle();
    const bool draws = (watched == handle && event->type() == QEvent::Expose) ||
                       (watched == window() && event->type() == QEvent::UpdateRequest);
    if (draws && handle && handle->isExposed() && !loadScheduled_) {
        // The frame is drawn while this event is handled, after this filter; the load starts once
        // that is done.
        loadScheduled_ = true;
        handle->removeEventFilter(this);
        window()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            QCoro::Task<void> loading = model_->load(paths_);
            (void)loading;
        });
    }
    return QWidget::eventFilter(watched, event);
}

QStringList existingFiles(const QStringList& arguments) {
    QStringList files;
    for (const QString& argument : arguments) {
        if (QFileInfo(argument).isFile()) files << argument;
    }
    return files;
}

QCoro::Task<void> main(QStringList arguments, QWidget* window, PlatformServices services) {
    if (!services.inferenceBridge) throw std::invalid_argument("the host's inference bridge is missing");
    // The toolkit's frame: dark theme and the Japanese font. The PDF engine starts its worker on
    // first use, so nothing needs to be prepared for it here.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) applyAppTheme(*app);
    auto* root = new InkshadeApp(existingFiles(arguments), AppServices::standard(*services.inferenceBridge),
                                 services.makeDialogs ? services.makeDialogs() : nullptr);
    window->setWindowTitle(QStringLiteral("Inkshade"));
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window)) {
        mainWindow->setCentralWidget(root);
    } else {
        if (!window->layout()) {
            auto* layout = new QVBoxLayout(window);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        window->layout()->addWidget(root);
    }
    co_return;
}

}  // namespace inkshade
