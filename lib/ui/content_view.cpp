/*
 * Builds the main content: a header with the three flow steps, the scheme picker and the help
 * button; a file bar of document chips; the document pane beside a fixed-width review panel; and a
 * bottom bar with open, close-all, a hint and export. Every `AppModel::changed` runs `refresh`,
 * which restarts the notice timer, rewrites the labels, reconciles the chips by document id and
 * shows or hides the notice. The drop frame and the notice are children outside the layout,
 * positioned and raised by `placeOverlays` after each resize, drag change or notice change. Files
 * come in from a drop or from the open dialog and go to `AppModel::load`.
 */
#include "ui/content_view.h"

#include "ui/document_pane.h"

#include "ui/flow_layout.h"
#include "ui/help_dialog.h"
#include "ui/review_panel.h"
#include "ui/theme.h"
#include "ui/window_widgets.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace inkshade {

namespace {

// Fixed pixel width of the review panel; the document pane takes all remaining width.
constexpr int reviewPanelWidth = 396;
// Pixels between the notice's bottom edge and the view's bottom edge.
constexpr int noticeBottomGap = 70;

// A bar filled with one colour of the palette.
QWidget* filledBar(const char* name, QRgb colour) {
    // The widget is created without a parent and is reparented when a layout or scroll area takes
    // it. Auto-fill with the Window role makes it paint its own background, keeping the alpha of
    // the `QRgb`.
    auto* bar = new QWidget;
    bar->setObjectName(QString::fromLatin1(name));
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(colour));
    bar->setPalette(p);
    return bar;
}

// The horizontal scroller of the file bar: as tall as its row, plus the scroll bar's height while
// the row is wider than the bar.
class FileBarScroll : public QScrollArea {
public:
    // Resizable so the row stretches to the viewport. The vertical policy is Fixed and vertical
    // scrolling is off, so the height comes only from `sizeHint`.
    FileBarScroll() {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Example: a row hinted 900 wide in an area 600 wide gets the row's height plus the scroll
    // bar's hint height. At 1000 wide nothing is added.
    QSize sizeHint() const override {
        const QSize row = widget() ? widget()->sizeHint() : QSize();
        const int bar = row.width() > width() ? horizontalScrollBar()->sizeHint().height() : 0;
        return {row.width(), row.height() + bar};
    }
    // A minimum width of 0 lets the bar narrow to any width and scroll instead, while keeping the
    // full height.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    // `sizeHint` depends on `width()`, so the layout must ask again after every resize. Otherwise
    // the bar keeps its old height when it crosses the row's width, and the scroll bar covers the
    // row or leaves a gap.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        updateGeometry();
    }
};

// The scheme picker's face: the current entry and a small chevron, flat on the header bar.
class FlatComboBox : public QComboBox {
public:
    // The widest entry plus 8 pixels of left padding and 22 for the chevron, matching the text
    // rectangle in `paintEvent`. The minimum equals the hint, so the text is never clipped by the
    // layout.
    QSize sizeHint() const override {
        int widest = 0;
        for (int i = 0; i < count(); ++i) widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
        return {widest + 8 + 22, fontMetrics().height() + 12};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Replaces the styled combo face entirely: a rounded hover fill only while under the mouse,
    // the current text, and a chevron 8 wide and 4 tall centred 12 pixels from the right edge.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 6, 6);
            p.fillPath(shape, T::text(0.06));
        }
        p.setPen(T::text(1.0));
        p.setFont(font());
        p.drawText(rect().adjusted(8, 0, -22, 0), Qt::AlignLeft | Qt::AlignVCenter, currentText());
        const QPointF c(width() - 12, height() / 2.0);
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-4, -2));
        chevron.lineTo(c + QPointF(0, 2));
        chevron.lineTo(c + QPointF(4, -2));
        p.setPen(QPen(T::text(0.7), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
    }
    // The face depends on `underMouse()`, so entering and leaving must repaint it.
    void enterEvent(QEnterEvent* event) override {
        QComboBox::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QComboBox::leaveEvent(event);
        update();
    }
};

// Built once and passed as the open dialog's filter; lower case, without dots.
const QStringList& openExtensions() {
    static const QStringList extensions = {
        QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("webp"),
        QStringLiteral("gif"), QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("md"),
    };
    return extensions;
}

}  // namespace

// Everything that `refresh` touches (steps, picker, file bar, buttons, overlays) is created before
// the model is connected and `refresh` first runs.
ContentView::ContentView(AppModel& model, RegisterOpen registerOpen, Dialogs& dialogs, AppServices& files,
                         QWidget* parent)
    : QWidget(parent), model_(&model), dialogs_(dialogs), files_(files), toastTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("contentView"));
    setAcceptDrops(true);
    setAutoFillBackground(true);

    toastTimer_->setObjectName(QStringLiteral("noticeTimer"));
    // Single-shot: one notice is dismissed once, and `_scheduleToastDismiss` restarts the timer.
    toastTimer_->setSingleShot(true);
    toastTimer_->setTimerType(Qt::PreciseTimer);
    toastTimer_->setInterval(std::chrono::milliseconds(4000));
    connect(toastTimer_, &QTimer::timeout, this, [this] {
        // While the view is hidden the notice is left in the model; it goes when a later
        // notification restarts the timer and it fires while visible.
        if (!isVisible() || !model_) return;
        model_->setToast(std::nullopt);
        model_->notify();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_statusHeader());
    column->addWidget(new Divider(Qt::Horizontal));
    column->addWidget(_fileBar());
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(_documentPane(), 1);
    middle->addWidget(new Divider(Qt::Vertical));
    QWidget* review = _reviewPanel();
    review->setFixedWidth(reviewPanelWidth);
    middle->addWidget(review);
    column->addLayout(middle, 1);
    column->addWidget(new Divider(Qt::Horizontal));
    column->addWidget(_bottomBar());

    // The overlays are plain children, not in the layout, so `placeOverlays` sizes and stacks them
    // by hand.
    dropFrame_ = new DropFrame(this);
    dropFrame_->setObjectName(QStringLiteral("dropFrame"));
    dropFrame_->hide();
    notice_ = new NoticeBox(this);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->hide();

    connect(model_, &AppModel::changed, this, &ContentView::refresh);
    refresh();

    if (registerOpen) {
        // The registrant may call this after the view is gone; the `QPointer` turns that into a
        // no-op. The started task is not awaited.
        registerOpen([self = QPointer<ContentView>(this)] {
            if (!self) return;
            QCoro::Task<void> started = self->_openFiles();
            (void)started;
        });
    }
}

ContentView::~ContentView() { toastTimer_->stop(); }

void ContentView::setNoticeDuration(std::chrono::milliseconds duration) { toastTimer_->setInterval(duration); }

// Does nothing until a clearer has been registered through `registerClearPdfSelection`, which the
// document pane's hook calls.
void ContentView::clearPdfSelection() const {
    if (clearPdfSelection_) clearPdfSelection_();
}

// ---- building -----------------------------------------------------------------------------------

QWidget* ContentView::_statusHeader() {
    QWidget* bar = filledBar("header", palette::bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(18);
    auto* name = new QLabel(QStringLiteral("Inkshade"));
    name->setObjectName(QStringLiteral("productName"));
    T::f(14, {.weight = QFont::Medium}).applyTo(name);
    row->addWidget(name);
    // The flow steps stretch and take the spare width; the picker and help button stay at the
    // right.
    row->addWidget(_flowStatusBar(), 1);
    row->addWidget(_schemePicker());
    row->addWidget(_helpButton());
    return bar;
}

QWidget* ContentView::_flowStatusBar() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("flowSteps"));
    // A flow layout lets the steps wrap on a narrow header. Height-for-width lets the header grow
    // taller when they wrap.
    auto* flow = new FlowLayout(box, 10);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            auto* arrow = new QLabel(QStringLiteral("→"));
            T::f(12, {.alpha = 0.35}).applyTo(arrow);
            flow->addWidget(arrow);
        }
        // `steps_[0..2]` are the labels that `refreshFlowSteps` rewrites; the arrows between them
        // are never touched again.
        steps_[i] = new QLabel;
        steps_[i]->setObjectName(QStringLiteral("step%1").arg(i + 1));
        steps_[i]->setTextFormat(Qt::PlainText);
        flow->addWidget(steps_[i]);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    box->setSizePolicy(policy);
    return box;
}

QWidget* ContentView::_schemePicker() {
    scheme_ = new FlatComboBox;
    scheme_->setObjectName(QStringLiteral("schemePicker"));
    scheme_->setFrame(false);
    // No focus, so a click on the picker does not take keyboard focus from the document.
    scheme_->setFocusPolicy(Qt::NoFocus);
    scheme_->setToolTip(QStringLiteral("差し替え名の形式"));
    scheme_->setFont(T::f(12).font);
    scheme_->setCursor(Qt::PointingHandCursor);
    // The entry order is the `TokenScheme` order. The chosen index is cast to the enum, and
    // `refresh` sets the index from `indexOf(model_->scheme())`.
    const QStringList entries = {QStringLiteral("■■■"), QStringLiteral("[会社A]"), QStringLiteral("甲/乙"),
                                 QStringLiteral("COMPANY_A")};
    scheme_->addItems(entries);
    // `activated` also reports a choice of the current entry.
    connect(scheme_, &QComboBox::activated, this, [this](int index) {
        // Rejects -1 and any index past the scheme count.
        if (model_ && index >= 0 && index < kTokenSchemeCount) model_->setScheme(static_cast<TokenScheme>(index));
    });
    return scheme_;
}

QWidget* ContentView::_helpButton() {
    auto* button = new IconButton(Icon::help, 17, T::text(0.55));
    button->setObjectName(QStringLiteral("helpButton"));
    button->setToolTip(QStringLiteral("使い方とこのソフトの限界"));
    connect(button, &QAbstractButton::clicked, this, [this] {
        // The dialog task runs on its own; nothing here waits for it.
        QCoro::Task<void> shown = showHelpDialog(this);
        (void)shown;
    });
    return button;
}

QWidget* ContentView::_fileBar() {
    fileBarArea_ = new QWidget;
    fileBarArea_->setObjectName(QStringLiteral("fileBar"));
    auto* column = new QVBoxLayout(fileBarArea_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Inside this row, the label sits at index 0, the chips are inserted from index 1, and then
    // come the add button and the stretch.
    fileBarRow_ = filledBar("fileBarRow", palette::background);
    auto* row = new QHBoxLayout(fileBarRow_);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("ファイル"));
    T::f(11.5, {.alpha = 0.45}).applyTo(label);
    row->addWidget(label);
    addButton_ = new Btn(QStringLiteral("追加…"), [this] {
        QCoro::Task<void> started = _openFiles();
        (void)started;
    }, BtnKind::ghost, 12);
    row->addWidget(addButton_);
    row->addStretch(1);

    auto* scroll = new FileBarScroll;
    scroll->setWidget(fileBarRow_);
    column->addWidget(scroll);
    column->addWidget(new Divider(Qt::Horizontal));
    return fileBarArea_;
}

QWidget* ContentView::_bottomBar() {
    QWidget* bar = filledBar("bottomBar", palette::bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    openButton_ = new Btn(QStringLiteral("ファイルを開く…"), [this] {
        QCoro::Task<void> started = _openFiles();
        (void)started;
    }, BtnKind::secondary, 13);
    openButton_->setObjectName(QStringLiteral("openButton"));
    row->addWidget(openButton_);
    closeAllButton_ = new Btn(QStringLiteral("閉じて選び直す"), [this] {
        if (!model_) return;
        QCoro::Task<void> closing = model_->closeAll();
        (void)closing;
    }, BtnKind::ghost, 13);
    closeAllButton_->setObjectName(QStringLiteral("closeAllButton"));
    row->addWidget(closeAllButton_);
    hint_ = new ElidedLabel;
    hint_->setObjectName(QStringLiteral("bottomHint"));
    T::f(12.5, {.alpha = 0.6}).applyTo(hint_);
    row->addWidget(hint_);
    row->addStretch(1);
    row->addWidget(_exportMenu());
    return bar;
}

QWidget* ContentView::_documentPane() {
    DocumentPane::Hooks hooks;
    hooks.openFiles = [this] {
        QCoro::Task<void> opening = _openFiles();
        (void)opening;
    };
    // The pane registers its selection clearer through this view, and others reach it through
    // `clearPdfSelection`.
    hooks.registerClearPdfSelection = [this](Action clear) { registerClearPdfSelection(std::move(clear)); };
    hooks.clearPdfSelection = [this] { clearPdfSelection(); };
    return new DocumentPane(*model_, std::move(hooks));
}

QWidget* ContentView::_reviewPanel() {
    // Confirmation requests from the review panel are answered by `_confirmMechanical`.
    return new ReviewPanel(*model_, [this](QString confirmLabel, QString message) {
        return _confirmMechanical(std::move(confirmLabel), std::move(message));
    });
}

// ---- refreshing ---------------------------------------------------------------------------------

void ContentView::refresh() {
    if (!model_) return;
    // Runs first so that each notification carrying a notice restarts its countdown.
    // `refreshNotice` runs last because it places the overlays after the bars have changed.
    _scheduleToastDismiss();
    refreshFlowSteps();
    scheme_->setCurrentIndex(indexOf(model_->scheme()));
    refreshFileBar();
    refreshBottomBar();
    refreshNotice();
}

void ContentView::_step(QLabel* step, const QString& label, bool done, bool enabled) {
    // Bright (0.9) when done or enabled, dim (0.4) otherwise; medium weight only when done. The
    // third step is never done, so it brightens only when `canExport()` is true.
    TextOptions options{.alpha = done || enabled ? 0.9 : 0.4};
    if (done) options.weight = QFont::Medium;
    T::f(12.5, options).applyTo(step);
    step->setText(label);
}

void ContentView::refreshFlowSteps() {
    const AppModel& m = *model_;
    const qsizetype n = m.documents().size();
    QString first = QStringLiteral("① ファイルを読み込む");
    // With no documents the generic label stays. With one, it shows the current document's name,
    // or a fallback when none is current. With 3, it shows "① 3" followed by the suffix.
    if (n == 1) {
        const LoadedDocumentPtr current = m.currentDocument();
        first = QStringLiteral("① ") + (current ? current->name : QStringLiteral("読み込み済み"));
    } else if (n >= 2) {
        first = QStringLiteral("① ") + QString::number(n) + QStringLiteral("ファイル");
    }
    _step(steps_[0], first, n > 0);

    const qsizetype groups = m.groups().size();
    // With 5 groups and 2 confirmed this reads "2/5". The step counts as done only once there are
    // groups and none is unconfirmed.
    const QString second = groups > 0 ? QStringLiteral("② 確認中 ") + QString::number(m.confirmedCount()) +
                                            QStringLiteral("/") + QString::number(groups)
                                      : QStringLiteral("② 確認する");
    _step(steps_[1], second, groups > 0 && m.unconfirmedCount() == 0);
    _step(steps_[2], QStringLiteral("③ 書き出す"), false, m.canExport());
}

void ContentView::refreshFileBar() {
    const QList<LoadedDocumentPtr>& documents = model_->documents();
    // The bar shows only for two or more documents, but its chips are kept in step even while it
    // is hidden.
    fileBarArea_->setVisible(documents.size() > 1);
    auto* row = static_cast<QHBoxLayout*>(fileBarRow_->layout());

    // Chips are kept by document id; closed documents lose theirs.
    for (auto it = chips_.begin(); it != chips_.end();) {
        const bool open = std::any_of(documents.begin(), documents.end(),
                                      [&](const LoadedDocumentPtr& d) { return d->id == it->first; });
        if (open) {
            ++it;
        } else {
            // Deletion is deferred to the event loop with `deleteLater`. Hiding and removing the
            // chip take it out of view and out of the layout at once.
            row->removeWidget(it->second);
            it->second->hide();
            it->second->deleteLater();
            it = chips_.erase(it);
        }
    }
    const LoadedDocumentPtr current = model_->currentDocument();
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const LoadedDocumentPtr& d = documents[i];
        // `operator[]` inserts a null entry for a new id, which is then filled with a new chip.
        DocumentChip*& chip = chips_[d->id];
        if (!chip) {
            chip = new DocumentChip(
                d->id,
                [this](std::int64_t id) {
                    // The callbacks check `model_` before use.
                    if (model_) model_->selectDocument(id);
                },
                [this](std::int64_t id) {
                    if (!model_) return;
                    QCoro::Task<void> closing = model_->closeDocument(id);
                    (void)closing;
                });
        }
        const int place = static_cast<int>(i) + 1;  // after the label
        // A chip moves only when it is out of place. Example: with A, B, C open and B closed, C
        // moves from index 3 to 2 and A stays at 1.
        if (row->indexOf(chip) != place) {
            row->removeWidget(chip);
            row->insertWidget(place, chip);
        }
        chip->setName(d->name);
        chip->setCurrent(current && current->id == d->id);
    }
}

// Checked in priority order: no document, busy (the progress label or a default), no detections,
// unconfirmed items left, and finally the mask and keep counts.
QString ContentView::_bottomHint() const {
    const AppModel& m = *model_;
    if (!m.hasDocument()) return QStringLiteral("まずファイルを読み込んでください");
    if (m.isBusy()) return m.progressLabel().value_or(QStringLiteral("検出しています…"));
    if (m.groups().isEmpty()) return QStringLiteral("検出0件です。目視で確認してください");
    if (const int n = m.unconfirmedCount(); n > 0) {
        return QStringLiteral("未確認が") + QString::number(n) + QStringLiteral("件。すべて確認すると書き出せます。");
    }
    return QStringLiteral("マスクする ") + QString::number(m.maskCount()) + QStringLiteral("件 ／ このまま残す ") +
           QString::number(m.keepCount()) + QStringLiteral("件");
}

void ContentView::refreshBottomBar() {
    const bool any = model_->hasDocument();
    openButton_->setLabel(any ? QStringLiteral("ファイルを追加…") : QStringLiteral("ファイルを開く…"));
    closeAllButton_->setVisible(any);
    hint_->setText(_bottomHint());
    const bool canExport = model_->canExport();
    // While export is disabled, the label carries the number of items still unconfirmed, for
    // example 3 left.
    exportButton_->setLabel(canExport ? QStringLiteral("書き出す…")
                                      : QStringLiteral("書き出す…（残り") +
                                            QString::number(model_->unconfirmedCount()) + QStringLiteral("件）"));
    exportButton_->setActive(canExport);
}

void ContentView::refreshNotice() {
    const std::optional<QString>& toast = model_->toast();
    // An empty notice string counts as no notice.
    const bool show = toast && !toast->isEmpty();
    if (show) notice_->setText(*toast);
    notice_->setVisible(show);
    placeOverlays();
}

void ContentView::_scheduleToastDismiss() {
    // A notice that is gone leaves a running timer to fire; every notification with a notice
    // starts the time again.
    if (!model_->toast()) return;
    toastTimer_->start();
}

// The drop frame covers the whole view. The notice is centred horizontally with its bottom 70
// pixels above the view's bottom; for example, an 800-by-1000 view with a 300-by-40 notice places
// it at (350, 690).
void ContentView::placeOverlays() {
    dropFrame_->setGeometry(rect());
    if (notice_->isVisible()) {
        const QSize size = notice_->size();
        notice_->move((width() - size.width()) / 2, height() - noticeBottomGap - size.height());
    }
    // Drawn above everything: the drop frame, then the notice.
    dropFrame_->raise();
    notice_->raise();
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

// ---- drop target --------------------------------------------------------------------------------

void ContentView::setDragging(bool dragging) {
    // Placement follows, so that a frame shown while the view has changed size still covers all of
    // it.
    dragging_ = dragging;
    dropFrame_->setVisible(dragging);
    placeOverlays();
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    // Every drag is accepted and shows the frame; sorting files from other content waits for the
    // drop.
    event->acceptProposedAction();
    setDragging(true);
}

void ContentView::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void ContentView::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setDragging(false);
}

void ContentView::dropEvent(QDropEvent* event) {
    setDragging(false);
    event->acceptProposedAction();
    if (!model_) return;
    // Local files are loaded in the order the drop delivers them; anything else is not a file.
    QStringList paths;
    QStringList notFiles;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            // Local URLs that map to an empty path are skipped.
            if (const QString path = url.toLocalFile(); !path.isEmpty()) paths << path;
        } else {
            notFiles << url.toDisplayString();
        }
    }
    // When the drop holds both local files and other URLs, only the files are loaded and the
    // others are passed over without a notice. A notice appears only when nothing local came.
    if (!paths.isEmpty()) {
        QCoro::Task<void> loading = model_->load(paths);
        (void)loading;
    } else if (!notFiles.isEmpty()) {
        // The non-file URLs are listed in the notice, separated by " / ".
        model_->setToast(QStringLiteral("読み込めません: ") + notFiles.join(QStringLiteral(" / ")));
        model_->notify();
    }
}

// ---- open dialog --------------------------------------------------------------------------------

QCoro::Task<void> ContentView::_openFiles() {
    // The view can be destroyed while the dialog is open. The pointer is checked after the await,
    // and an empty list (a cancelled dialog) loads nothing.
    const QPointer<ContentView> self = this;
    QCoro::Task<QStringList> asking = dialogs_.openFiles(this, {QStringLiteral("PDF・画像・テキスト"), openExtensions()});
    const QStringList paths = co_await std::move(asking);
    if (!self || !model_ || paths.isEmpty()) co_return;
    QCoro::Task<void> loading = model_->load(paths);
    co_await std::move(loading);
}

}  // namespace inkshade
