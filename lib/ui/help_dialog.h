#pragma once

#include "ui/modal_sheet.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace inkshade {

// One run of text between "**" markers; every second run is bold.
struct MarkupPiece {
    QString text;
    bool bold = false;
    bool operator==(const MarkupPiece&) const = default;
};

// Splits `text` at every "**": the pieces in order, those at odd positions bold. The markers
// themselves are dropped; empty pieces are kept, so the alternation never shifts.
QList<MarkupPiece> splitBoldMarkup(const QString& text);

// The help dialog: how the application is used, its keys and what it cannot do. Fixed texts only.
class HelpDialog : public ModalSheet {
    Q_OBJECT
public:
    explicit HelpDialog(QWidget* over);

    // The content under the title, which scrolls when the window is too low for it.
    QWidget* content() const { return content_; }

private:
    QWidget* _section(const QString& heading);
    QWidget* _steps();
    QWidget* _note();
    QWidget* _keys();
    QWidget* _limits();
    QWidget* _rich(const QString& text, qreal size, qreal alpha);

    QWidget* content_;
};

// Shows the help dialog above the window of `over`; completes when it has been closed.
QCoro::Task<void> showHelpDialog(QWidget* over);

}  // namespace inkshade
