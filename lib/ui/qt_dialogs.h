#pragma once

#include "ui/dialogs.h"

namespace inkshade {

// The application's answers to `Dialogs`: Qt's file dialogs and the final-check sheet.
class QtDialogs : public Dialogs {
public:
    QCoro::Task<QStringList> openFiles(QWidget* over, FileGroup group) override;
    QCoro::Task<std::optional<QString>> saveFile(QWidget* over, QString suggestedName,
                                                 FileGroup group) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* over, QString confirmLabel) override;
    QCoro::Task<bool> finalCheck(QWidget* over, QString confirmLabel, QString message) override;
};

// The file dialogs' filter for a group: "label (*.ext1 *.ext2 …)".
QString nameFilter(const FileGroup& group);

}  // namespace inkshade
