// The export button, its menu, the final check and the saving of outputs (methods of the main
// window's view).
#include "app/app_services.h"
#include "app/failure_name.h"
#include "ui/content_view.h"
#include "ui/theme.h"
#include "ui/window_widgets.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QWidgetAction>

namespace inkshade {

namespace {

// The part of a name before its last "." (the whole name without one).
QString baseName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QWidgetAction* widgetAction(QMenu* menu, QWidget* widget, bool selectable) {
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(widget);
    action->setEnabled(selectable);
    menu->addAction(action);
    return action;
}

}  // namespace

// Creates the export button once and keeps it in exportButton_, which openExportMenu later uses as
// the anchor for placing the menu; every click tries to open a freshly built menu.
QWidget* ContentView::_exportMenu() {
    exportButton_ = new ExportButton;
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    connect(exportButton_, &QAbstractButton::clicked, this, &ContentView::openExportMenu);
    return exportButton_;
}

// The menu deletes itself when closed and the QPointer then reads null, so this gives null both
// after closing and while a menu object exists but is not shown.
QMenu* ContentView::exportMenu() const { return exportMenu_ && exportMenu_->isVisible() ? exportMenu_.data() : nullptr; }

// Builds a new menu on every click, and does nothing when there is no model or it reports nothing
// to export. An earlier menu is deleted with deleteLater rather than at once, so it is not
// destroyed while it may still be handling its own events.
void ContentView::openExportMenu() {
    if (!model_ || !model_->canExport()) return;
    if (exportMenu_) exportMenu_->deleteLater();
    auto* menu = new QMenu(this);
    exportMenu_ = menu;
    menu->setObjectName(QStringLiteral("exportMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPalette p = menu->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(palette::raised));
    p.setColor(QPalette::Base, QColor::fromRgba(palette::raised));
    menu->setPalette(p);
    // The contents are computed each time the menu opens.
    fillExportMenu(menu);
    // Above the button, right edges aligned.
    const QSize size = menu->sizeHint();
    // Example: a button whose top-right corner is at global (920, 500) and a menu hint of 300 ×
    // 180 puts the menu at (620, 314). Its right edge lines up with the button and it ends 6 px
    // above it.
    const QPoint corner = exportButton_->mapToGlobal(QPoint(exportButton_->width(), 0));
    menu->popup(QPoint(corner.x() - size.width(), corner.y() - size.height() - 6));
}

// Fills the menu with the current-file section and, only when two or more documents are open, an
// all-files section; headers and the divider are disabled actions, so they cannot be chosen.
void ContentView::fillExportMenu(QMenu* menu) {
    const AppModel& m = *model_;
    const qsizetype n = m.documents().size();
    const LoadedDocumentPtr current = m.currentDocument();

    widgetAction(menu, _menuHeader(QStringLiteral("このファイル")), false);
    // Saving a redacted file is offered only when the current document has a PDF; the text copy is
    // offered for any current state.
    if (current && current->hasPdf()) {
        const bool png = current->outputExtension() == QStringLiteral("png");
        widgetAction(menu,
                     _menuItem(QStringLiteral("onePdf"), png ? Icon::picture : Icon::pdf,
                               png ? QStringLiteral("黒塗り画像として保存…") : QStringLiteral("黒塗りPDFとして保存…"),
                               QStringLiteral("該当箇所を黒く塗り、文字も消した") +
                                   (png ? QStringLiteral("PNG") : QStringLiteral("PDF"))),
                     true);
    }
    widgetAction(menu,
                 _menuItem(QStringLiteral("copy"), Icon::copy, QStringLiteral("マスク済みテキストをコピー"),
                           QStringLiteral("本文を [会社A] などに置き換えた文字列")),
                 true);
    // With zero or one document open, the menu ends after the current-file section.
    if (n < 2) return;

    widgetAction(menu, new MenuDivider, false);
    widgetAction(menu, _menuHeader(QStringLiteral("すべてのファイル（") + QString::number(n) + QStringLiteral("件）")),
                 false);
    // One pass sets three flags that pick the all-files wording. Example: a PDF, a PDF whose
    // output is PNG and a plain text file set all three, so both notes appear joined by "・".
    bool anyPdf = false;
    bool anyPng = false;
    bool anyText = false;
    for (const LoadedDocumentPtr& d : m.documents()) {
        anyPdf = anyPdf || d->hasPdf();
        anyPng = anyPng || d->outputExtension() == QStringLiteral("png");
        anyText = anyText || !d->hasPdf();
    }
    // The all-PDF entry appears only when at least one document has a PDF, while the all-text
    // entry is always added to this section.
    if (anyPdf) {
        QStringList notes;
        if (anyPng) notes << QStringLiteral("画像はPNGで保存");
        if (anyText) notes << QStringLiteral("PDF・画像以外はテキストで保存");
        widgetAction(menu,
                     _menuItem(QStringLiteral("allPdf"), Icon::pdf,
                               anyPng ? QStringLiteral("黒塗りしたPDF・画像をフォルダに保存…")
                                      : QStringLiteral("黒塗りPDFをフォルダに保存…"),
                               notes.join(QStringLiteral("・"))),
                     true);
    }
    widgetAction(menu,
                 _menuItem(QStringLiteral("allTxt"), Icon::document, QStringLiteral("マスク済みテキストをフォルダに保存…"),
                           QString()),
                 true);
}

QWidget* ContentView::_menuItem(const QString& value, Icon icon, const QString& title, const QString& subtitle) {
    // The QPointer makes a late click after the view's destruction a no-op. The menu is closed
    // before the export starts so it does not stay over the confirmation dialog, and the started
    // task is not awaited here.
    return new MenuEntry(value, icon, title, subtitle, [self = QPointer<ContentView>(this), value] {
        if (!self) return;
        if (self->exportMenu_) self->exportMenu_->close();
        QCoro::Task<void> running = self->_runExport(value);
        (void)running;
    });
}

QWidget* ContentView::_menuHeader(const QString& text) { return new MenuHeading(text); }

// Picks the confirmation button label and the sentence for the chosen value; an unknown value
// returns before anything is asked. After confirmation it branches on the same value again to run
// the export.
QCoro::Task<void> ContentView::_runExport(QString value) {
    if (!model_) co_return;
    const qsizetype n = model_->documents().size();
    QString message;
    QString confirmLabel = QStringLiteral("書き出す");
    if (value == QStringLiteral("copy")) {
        message = QStringLiteral("マスク済みテキストをクリップボードにコピーします。");
        confirmLabel = QStringLiteral("コピーする");
    } else if (value == QStringLiteral("onePdf")) {
        const LoadedDocumentPtr current = model_->currentDocument();
        const bool png = current && current->outputExtension() == QStringLiteral("png");
        message = (png ? QStringLiteral("黒塗り画像") : QStringLiteral("黒塗りPDF")) + QStringLiteral("を保存します。");
    } else if (value == QStringLiteral("allPdf")) {
        message = QString::number(n) + QStringLiteral("件を黒塗りしてフォルダに保存します。");
    } else if (value == QStringLiteral("allTxt")) {
        message = QString::number(n) + QStringLiteral("件のマスク済みテキストをフォルダに保存します。");
    } else {
        co_return;
    }

    // The view may be destroyed while the final check is open, so self is tested before model_ is
    // read again. The short-circuit keeps model_ from being touched on a dead view.
    const QPointer<ContentView> self = this;
    QCoro::Task<bool> asking = _confirmMechanical(confirmLabel, message);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self || !model_) co_return;

    if (value == QStringLiteral("allPdf") || value == QStringLiteral("allTxt")) {
        QCoro::Task<void> exporting = _exportAll(value == QStringLiteral("allPdf"));
        co_await std::move(exporting);
    } else if (value == QStringLiteral("onePdf")) {
        QCoro::Task<void> saving = _exportCurrentRedacted();
        co_await std::move(saving);
    } else {
        QCoro::Task<void> copying = model_->copyMaskedText();
        co_await std::move(copying);
    }
}

// Forwards to the injected Dialogs, with this view as the asking widget, and passes back its
// answer unchanged.
QCoro::Task<bool> ContentView::_confirmMechanical(QString confirmLabel, QString message) {
    QCoro::Task<bool> asking = dialogs_.finalCheck(this, confirmLabel, message);
    co_return co_await std::move(asking);
}

// Makes the redacted bytes first, then asks for a path, then writes, then reports through the
// model's notice. View and model are rechecked after each await because either can be gone by
// then.
QCoro::Task<void> ContentView::_exportCurrentRedacted() {
    const QPointer<ContentView> self = this;
    const QPointer<AppModel> model = model_;
    if (!model) co_return;
    const LoadedDocumentPtr current = model->currentDocument();
    if (!current || !current->hasPdf()) co_return;
    // Taken now: the document's PDF may be released while the output is made.
    const QString extension = current->outputExtension();
    // Example: a document named "contract.v2.pdf" with output extension "pdf" suggests
    // "contract.v2_masked.pdf".
    const QString suggested = baseName(current->name) + QStringLiteral("_masked.") + extension;

    QCoro::Task<std::optional<QByteArray>> making = model->redactedBytesForCurrent();
    const std::optional<QByteArray> bytes = co_await std::move(making);
    if (!bytes || !self || !model) co_return;

    // The file dialog offers a single group whose label is the extension upper-cased, e.g. "png"
    // gives the label "PNG" with the extension list {"png"}.
    QCoro::Task<std::optional<QString>> asking = dialogs_.saveFile(this, suggested, {extension.toUpper(), {extension}});
    const std::optional<QString> path = co_await std::move(asking);
    if (!path || !self || !model) co_return;

    std::optional<QString> failure;
    try {
        QCoro::Task<void> writing = files_.writeFile(*path, *bytes);
        co_await std::move(writing);
    } catch (const Cancelled&) {
        throw;
    } catch (const Exception&) {
        failure = currentFailureName();
    }
    if (!model) co_return;
    if (failure) {
        model->setToast(QStringLiteral("書き出しに失敗しました（") + *failure + QStringLiteral("）"));
    } else {
        // Only the file name after the last "/" is shown, e.g. "/tmp/out/a_masked.pdf" gives
        // "a_masked.pdf".
        model->setToast(path->mid(path->lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral(" に書き出しました"));
    }
    model->notify();
}

// Asks for a folder and hands it to the model; redacted is true for the all-PDF choice and false
// for the all-text choice.
QCoro::Task<void> ContentView::_exportAll(bool redacted) {
    const QPointer<ContentView> self = this;
    QCoro::Task<std::optional<QString>> asking = dialogs_.chooseFolder(this, QStringLiteral("ここに書き出す"));
    const std::optional<QString> folder = co_await std::move(asking);
    if (!folder || !self || !model_) co_return;
    QCoro::Task<void> exporting = model_->exportAll(redacted, *folder);
    co_await std::move(exporting);
}

}  // namespace inkshade
