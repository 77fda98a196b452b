/*
 * Tests that each QtDialogs call shows a visible file dialog and that the task it returns ends
 * with that dialog's outcome. Each block starts a task and finds its dialog among the top-level
 * widgets. It checks the dialog's mode, filters or accept label, then rejects or accepts it. It
 * waits until the task is ready before reading the result. Cancelling gives an empty optional or
 * an empty list; accepting gives the chosen path.
 */
#include "ui/qt_dialogs.h"

#include "support/coro.h"
#include "ui/widget_test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>

namespace inkshade {
namespace {

// Returns the first visible file dialog among the top-level widgets, or null if none is shown. The
// check right after each call relies on the dialog being shown before the call returns.
QFileDialog* openFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST(QtDialogs, FileDialogsCarryTheirFilterNameAndButton) {
    QTemporaryDir dir;
    auto window = test::shownWindow();
    QtDialogs dialogs;
    // Saving: the suggested name and one group of one extension; cancelling gives none.
    {
        QCoro::Task<std::optional<QString>> saving =
            dialogs.saveFile(window.get(), QStringLiteral("scan_masked.png"), {QStringLiteral("PNG"), {QStringLiteral("png")}});
        QFileDialog* dialog = openFileDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->nameFilters(), QStringList({"PNG (*.png)"}));
        EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QStringLiteral("/scan_masked.png")));
        dialog->reject();
        ASSERT_SOON(saving.isReady());
        EXPECT_FALSE(runTask(std::move(saving)).has_value());
    }
    {
        QCoro::Task<std::optional<QString>> saving =
            dialogs.saveFile(window.get(), QStringLiteral("a_masked.pdf"), {QStringLiteral("PDF"), {QStringLiteral("pdf")}});
        QFileDialog* dialog = openFileDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(dir.filePath("chosen.pdf"));
        // Called through QDialog, where accept is public; since it is virtual, the file dialog's
        // own accept still runs.
        static_cast<QDialog*>(dialog)->accept();
        ASSERT_SOON(saving.isReady());
        EXPECT_EQ(runTask(std::move(saving)), dir.filePath("chosen.pdf"));
    }
    // Opening: several existing files under one labelled group.
    {
        QCoro::Task<QStringList> opening = dialogs.openFiles(
            window.get(), {QStringLiteral("PDF・画像・テキスト"), {QStringLiteral("pdf"), QStringLiteral("txt")}});
        QFileDialog* dialog = openFileDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog->nameFilters(), QStringList({"PDF・画像・テキスト (*.pdf *.txt)"}));
        dialog->reject();
        ASSERT_SOON(opening.isReady());
        EXPECT_TRUE(runTask(std::move(opening)).isEmpty());
    }
    // A folder, confirmed with the given text.
    {
        QCoro::Task<std::optional<QString>> choosing = dialogs.chooseFolder(window.get(), QStringLiteral("ここに書き出す"));
        QFileDialog* dialog = openFileDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("ここに書き出す"));
        // Both the directory and the selection are set to the temporary folder, so the accepted
        // choice is that folder, which the task is expected to return unchanged.
        dialog->setDirectory(dir.path());
        dialog->selectFile(dir.path());
        static_cast<QDialog*>(dialog)->accept();
        ASSERT_SOON(choosing.isReady());
        EXPECT_EQ(runTask(std::move(choosing)), dir.path());
    }
}

}  // namespace
}  // namespace inkshade
