/*
 * Implements the `Dialogs` interface with Qt's `QFileDialog` and the final-check sheet without
 * nested event loops. Each method builds its dialog on the heap, opens it with `open()` (which
 * returns at once), and awaits `finishedOrGone` until the dialog answers or is destroyed. For file
 * dialogs, the shared helper `ask` turns the answer into a list of paths, empty on cancel, and
 * schedules the dialog's deletion. The single-path methods take the first entry of that list.
 */
#include "ui/qt_dialogs.h"

#include "ui/dialog_outcome.h"
#include "ui/final_check_dialog.h"

#include <QFileDialog>
#include <QPointer>


namespace inkshade {

// Extensions are stored without the dot. For example, label "Images" with extensions png and jpg
// gives "Images (*.png *.jpg)", and an empty extension list gives "Images ()".
QString nameFilter(const FileGroup& group) {
    QStringList patterns;
    for (const QString& ext : group.extensions) patterns << QStringLiteral("*.") + ext;
    return group.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

namespace {

// Shows a file dialog without a nested event loop and waits for its answer. The dialog is gone
// when this returns; an empty list means cancelled.
QCoro::Task<QStringList> ask(QFileDialog* dialog) {
    // The guard turns null if the dialog is destroyed while the call waits, for example together
    // with its parent window, so the dialog is only read and deleted while it still exists.
    QPointer<QFileDialog> guard = dialog;
    // The dialog must outlive being closed so that `selectedFiles` can still be read after the
    // answer; its deletion is scheduled below instead.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    QCoro::Task<int> answering = finishedOrGone<QDialog>(dialog);
    const int result = co_await std::move(answering);
    QStringList chosen;
    if (guard) {
        // Files are taken only from an accepted dialog, so a cancelled dialog and a vanished one
        // both give an empty list.
        if (result == QDialog::Accepted) chosen = guard->selectedFiles();
        guard->deleteLater();
    }
    co_return chosen;
}

}  // namespace

QCoro::Task<QStringList> QtDialogs::openFiles(QWidget* over, FileGroup group) {
    // The parent is the top-level window of `over`, or none when `over` is null, and a parented
    // dialog is deleted along with that window.
    auto* dialog = new QFileDialog(over ? over->window() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(nameFilter(group));
    co_return co_await ask(dialog);
}

QCoro::Task<std::optional<QString>> QtDialogs::saveFile(QWidget* over, QString suggestedName,
                                                        FileGroup group) {
    auto* dialog = new QFileDialog(over ? over->window() : nullptr);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(nameFilter(group));
    dialog->selectFile(suggestedName);
    const QStringList chosen = co_await ask(dialog);
    // An empty list (cancelled or gone) becomes nullopt; otherwise the first selected path is the
    // answer.
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<std::optional<QString>> QtDialogs::chooseFolder(QWidget* over, QString confirmLabel) {
    auto* dialog = new QFileDialog(over ? over->window() : nullptr);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // The accept button shows `confirmLabel`.
    dialog->setLabelText(QFileDialog::Accept, confirmLabel);
    const QStringList chosen = co_await ask(dialog);
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<bool> QtDialogs::finalCheck(QWidget* over, QString confirmLabel, QString message) {
    // Unlike the file dialogs, the sheet is parented to `over` itself rather than to its window.
    QPointer<FinalCheckDialog> dialog = new FinalCheckDialog(over, confirmLabel, message);
    dialog->open();
    QCoro::Task<int> answering = finishedOrGone<ModalSheet>(dialog.data());
    const int result = co_await std::move(answering);
    if (dialog) dialog->deleteLater();
    // `QDialog::Accepted` is 1, so only an accepted sheet confirms; every other result gives
    // false.
    co_return result == 1;
}

}  // namespace inkshade
