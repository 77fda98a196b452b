#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace inkshade {

// One labelled group of file extensions (without dots) that a file dialog offers.
struct FileGroup {
    QString label;
    QStringList extensions;
};

// Every question the screens put to the person. The application answers through Qt's dialogs;
// tests answer from a queue. Each question is awaited: the window keeps running while it is open.
// `over` is the widget that asks; the dialog belongs to its window.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Files to open, in the dialog's order; empty when the person cancels.
    virtual QCoro::Task<QStringList> openFiles(QWidget* over, FileGroup group) = 0;
    // The path to save to; none when the person cancels.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget* over, QString suggestedName,
                                                         FileGroup group) = 0;
    // A folder, chosen with a confirming button that reads `confirmLabel`; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* over, QString confirmLabel) = 0;
    // The final check before an output leaves the application: true only when the person pressed
    // the confirming button labelled `confirmLabel`.
    virtual QCoro::Task<bool> finalCheck(QWidget* over, QString confirmLabel, QString message) = 0;
};

}  // namespace inkshade
