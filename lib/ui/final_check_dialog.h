#pragma once

#include "ui/modal_sheet.h"

namespace inkshade {

// The final check before an output leaves the application: it reminds the person that detection
// only proposes candidates. It finishes with 1 when the confirming button is pressed and with 0
// for "戻る", a click outside it or Escape.
class FinalCheckDialog : public ModalSheet {
    Q_OBJECT
public:
    FinalCheckDialog(QWidget* over, const QString& confirmLabel, const QString& message);

    // The note that always follows the message, after one empty line.
    static QString note();
};

}  // namespace inkshade
