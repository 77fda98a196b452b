#pragma once

// The wide left area of the main window: the current document in one of two previews (the
// document with its planned masks, or the finished result), the running operation with its
// progress and a stop button, a drop zone while nothing is open, the legend, and the ways to turn
// a selected or typed string into a hand-made mask for every open document.
//
// It refreshes its widgets in place at every change notification of the model and keeps only view
// state: which preview widgets exist (a PDF preview per shown document, the redacted output's
// viewer per cached buffer) and the PDF preview's clear-selection action.

#include "app/app_model.h"
#include "ui/highlight_text.h"
#include "ui/modal_sheet.h"
#include "ui/pdf_preview.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace inkshade {

class Btn;
class ElidedLabel;

// The kinds offered for hand-made additions, in their order, and the entry text of each.
const QList<EntityKind>& manualKinds();
QString manualKindEntry(EntityKind kind);
// The busy indicator's text for a progress fraction and label.
QString busyText(std::optional<double> fraction, const std::optional<QString>& label);
// The count line of the typed addition for `n` matches of the trimmed text `t`.
QString typedCountLine(const QString& t, int n);

// A small framed square of one colour, for the legend.
class LegendSwatch : public QWidget {
    Q_OBJECT
public:
    explicit LegendSwatch(const QColor& colour, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// The dialog of the typed addition: a text field, the live count of its matches in every open
// document, and the kind. Finishes with 1 for "追加する" and 0 for "やめる", a click outside or Escape.
class TypedAdditionDialog : public ModalSheet {
    Q_OBJECT
public:
    TypedAdditionDialog(QWidget* over, AppModel& model, EntityKind kind);

    QLineEdit* field() const { return field_; }
    QLabel* countLine() const { return count_; }
    QComboBox* kindPicker() const { return kinds_; }
    QAbstractButton* addButton() const { return add_; }
    EntityKind kind() const { return kind_; }

private:
    void rebuild();

    QPointer<AppModel> model_;
    EntityKind kind_;
    QLineEdit* field_;
    QLabel* count_;
    QComboBox* kinds_;
    QAbstractButton* add_;
};

class DocumentPane : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    struct Hooks {
        // The main window's open dialog.
        Action openFiles;
        // The main window keeps the PDF preview's clear-selection action and calls it.
        std::function<void(Action)> registerClearPdfSelection;
        Action clearPdfSelection;
        // How a PDF preview locates surfaces (the text locator when empty).
        PdfPreview::Locate locate;
    };

    DocumentPane(AppModel& model, Hooks hooks, QWidget* parent = nullptr);
    ~DocumentPane() override;

    // Fills the widgets from the model (done at every change notification).
    void refresh();

    // The typed addition: the dialog, then the addition when confirmed with a text.
    QCoro::Task<void> _addByTyping();
    // The dialog of a running typed addition, or null.
    TypedAdditionDialog* typedAdditionDialog() const { return typedDialog_; }

    // What shows now, for tests and the main window.
    QWidget* dropZone() const { return dropZone_; }
    QWidget* toolbar() const { return toolbar_; }
    QWidget* legendBar() const { return legendBar_; }
    QWidget* preview() const { return preview_; }
    QWidget* busyIndicator() const { return busy_; }
    QLabel* busyLabel() const { return busyLabel_; }
    Btn* cancelButton() const { return cancel_; }
    QList<QAbstractButton*> segments() const;
    QWidget* selectionChip() const { return selectionChip_; }
    QWidget* typedChip() const { return typedChip_; }
    QComboBox* chipKindPicker() const { return chipKinds_; }
    Btn* addSelectionButton() const { return addSelection_; }
    Btn* typeToAddButton() const { return typeToAdd_; }
    Btn* openButton() const { return open_; }
    HighlightText* highlightText() const { return highlight_; }
    PdfPreview* pdfPreview() const { return pdfPreview_; }
    PdfView* redactedViewer() const { return redactedViewer_; }
    QPlainTextEdit* maskedText() const { return maskedText_; }
    // The finished view's message lines while it shows text instead of a document.
    QStringList finishedMessage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _previewToolbar();
    QWidget* _segmented();
    QWidget* _progressBar();
    QWidget* _emptyState();
    QWidget* _legendBar();
    QWidget* _legend(const QString& label, const QColor& colour);
    QWidget* _selectionChip();
    QWidget* _typeToAddChip();
    void _originalPreview(const LoadedDocument* document);
    void _maskedPreview(const LoadedDocument* document);
    void refreshChips(const LoadedDocument* document);
    void refreshBusy();
    void placeChip();
    // Removes every preview widget except `keep`.
    void dropPreviewsBut(QWidget* keep);
    void choose(PreviewMode mode);

    QPointer<AppModel> model_;
    Hooks hooks_;
    Action clearPdfSelection_;

    QWidget* dropZone_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QWidget* legendBar_ = nullptr;
    QWidget* preview_ = nullptr;
    QAbstractButton* segments_[2] = {};
    QWidget* busy_ = nullptr;
    QProgressBar* busyBar_ = nullptr;
    QLabel* busyLabel_ = nullptr;
    Btn* cancel_ = nullptr;
    Btn* open_ = nullptr;
    QWidget* selectionChip_ = nullptr;
    ElidedLabel* selectionText_ = nullptr;
    QComboBox* chipKinds_ = nullptr;
    Btn* addSelection_ = nullptr;
    QWidget* typedChip_ = nullptr;
    Btn* typeToAdd_ = nullptr;

    QPointer<HighlightText> highlight_;
    QPointer<PdfPreview> pdfPreview_;
    std::int64_t pdfPreviewId_ = 0;
    QPointer<PdfView> redactedViewer_;
    const char* redactedIdentity_ = nullptr;
    QPointer<QPlainTextEdit> maskedText_;
    QPointer<QWidget> message_;
    QPointer<TypedAdditionDialog> typedDialog_;
};

}  // namespace inkshade
