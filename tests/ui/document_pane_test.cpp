/*
 * Exercises the document pane against a real application model whose files, detection, OCR text
 * and redaction come from in-memory fakes. The PaneModel fixture builds a shown window, installs a
 * hook that counts PDF-selection clears, and places the pane over the model. Each test loads
 * documents through that fixture, waits for the model to go idle, and then checks which child
 * widgets are visible or what they hold. Gates hold a read or a redaction step open, so the busy
 * and pending states can be inspected before they resolve. The free text helpers for the busy
 * label, the count line and the kind entries are checked directly, without any widget.
 */
#include "ui/document_pane.h"

#include "pdf/picture_test_support.h"
#include "ui/theme.h"
#include "ui/window_widgets.h"
#include "ui_test_support.h"
#include "widget_test_support.h"

#include <QComboBox>
#include <QLineEdit>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// A model whose files come from memory; "山田太郎" and "佐藤" are found as persons.
struct PaneModel {
    // Shared with the model, so a test can change a fake's tables, files and gates after the pane
    // exists.
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    AppModel model{services};
    // Incremented by the pane's clearPdfSelection hook; the selection test expects one call per
    // added selection.
    int clears = 0;
    std::unique_ptr<QWidget> window = test::shownWindow(QSize(900, 700));
    DocumentPane* pane = nullptr;

    // Both names are set to be detected as persons, and any picture that goes through OCR reads as
    // the fixed line "読めた山田太郎". Some typed-addition counts depend on that line.
    PaneModel() {
        services->pipeline->table = {{QStringLiteral("山田太郎"), EntityKind::person}, {QStringLiteral("佐藤"), EntityKind::person}};
        services->reader->pageText = QStringLiteral("読めた山田太郎");
        DocumentPane::Hooks hooks;
        hooks.clearPdfSelection = [this] { ++clears; };
        pane = new DocumentPane(model, hooks, window.get());
        pane->resize(window->size());
        pane->show();
    }
    // Deletes the pane while the model is still whole, then closes every document and disposes the
    // model. The window is declared after the model, so it is destroyed before the model.
    ~PaneModel() {
        delete pane;
        runTask(model.closeAll());
        model.dispose();
    }
    // Puts the bytes into the fake file table under the path, then runs the load to completion.
    // The test only goes on once the model reports it is no longer busy, so detection has
    // finished.
    void load(const QString& path, const QByteArray& bytes) {
        services->files.insert(path, bytes);
        runTask(model.load({path}));
        EXPECT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }
    void loadText(const QString& path, const QString& text) { load(path, text.toUtf8()); }
    // Checks visibility relative to the pane rather than to the screen. A null widget counts as
    // not shown, so this also covers widgets the pane has not created.
    bool shows(QWidget* w) const { return w && w->isVisibleTo(pane); }
    // Returns the key of the first group whose display text matches, or an empty string when no
    // group matches.
    QString key(const QString& display) const {
        for (const EntityGroupPtr& g : model.groups())
            if (g->display == display) return g->key();
        return {};
    }
};

// A plain white 400×300 PNG. It carries no text of its own, so anything found in it comes from the
// fake OCR line.
QByteArray picture() {
    QImage image(400, 300, QImage::Format_RGB888);
    image.fill(Qt::white);
    return encodePicture(image, "PNG");
}

}  // namespace

// The busy text is the label followed by a space and a rounded percentage. A missing label falls
// back to a generic text only when there is also no fraction. With a fraction and no label, only "
// 50%" is left.
TEST(DocumentPaneTexts, BusyLabelAndCountLine) {
    const struct {
        std::optional<double> fraction;
        std::optional<QString> label;
        QString expected;
    } rows[] = {
        {std::nullopt, std::nullopt, QStringLiteral("処理しています…")},
        {std::nullopt, QStringLiteral("読み込んでいます…"), QStringLiteral("読み込んでいます…")},
        {0.45, QStringLiteral("検出しています…"), QStringLiteral("検出しています… 45%")},
        {0.125, QStringLiteral("検出しています…"), QStringLiteral("検出しています… 13%")},
        {0.5, std::nullopt, QStringLiteral(" 50%")},
        {0.0, QString(), QStringLiteral(" 0%")},
    };
    for (const auto& row : rows) EXPECT_EQ(busyText(row.fraction, row.label), row.expected);
    // An empty query gives a single space rather than an empty string.
    EXPECT_EQ(typedCountLine(QString(), 0), QStringLiteral(" "));
    EXPECT_EQ(typedCountLine(QStringLiteral("山田"), 3), QStringLiteral("3箇所見つかりました"));
    // A non-empty query with no hits gives the warning, not "0箇所".
    EXPECT_EQ(typedCountLine(QStringLiteral("山田"), 0), QStringLiteral("本文に見つかりません。読み取った字面と違う可能性があります"));
    QStringList entries;
    for (EntityKind k : manualKinds()) entries.append(manualKindEntry(k));
    // One entry per manual kind, seven in all. The first entry is the one prefixed "種別：".
    EXPECT_EQ(entries.size(), 7);
    EXPECT_EQ(entries.first(), QStringLiteral("種別：自分で選んだ範囲"));
}

// The drop zone and the document view are mutually exclusive. The segmented control drives the
// model's preview mode, and the mode chooses between the highlighted text and the masked text.
TEST(DocumentPane, CompositionFollowsTheDocumentsAndThePreviewMode) {
    PaneModel m;
    // The masked mode is set before anything is open, to show that the drop zone wins regardless
    // of mode.
    m.model.setPreviewMode(PreviewMode::masked);
    m.model.notify();
    // Nothing open: the drop zone alone, whatever the mode.
    EXPECT_TRUE(m.shows(m.pane->dropZone()));
    EXPECT_FALSE(m.shows(m.pane->toolbar()));
    EXPECT_FALSE(m.shows(m.pane->legendBar()));
    EXPECT_TRUE(m.pane->openButton()->hasAction());

    m.model.setPreviewMode(PreviewMode::original);
    m.loadText(QStringLiteral("/in/a.txt"), QStringLiteral("山田太郎と佐藤。山田太郎"));
    EXPECT_FALSE(m.shows(m.pane->dropZone()));
    EXPECT_TRUE(m.shows(m.pane->toolbar()));
    EXPECT_TRUE(m.shows(m.pane->legendBar()));
    ASSERT_TRUE(m.pane->highlightText());
    EXPECT_EQ(m.pane->highlightText()->config().text, m.model.inputText());
    // "山田太郎と佐藤。山田太郎" holds 山田太郎 twice and 佐藤 once, giving three highlights.
    EXPECT_EQ(m.pane->highlightText()->config().highlights.size(), 3);
    EXPECT_TRUE(m.pane->segments()[0]->isChecked());
    EXPECT_FALSE(m.pane->segments()[1]->isChecked());

    // The finished view of a text document: the masked text on the light panel.
    m.model.setDecision(m.key(QStringLiteral("山田太郎")), MaskDecision::mask);
    // Clicking the second segment switches the model to masked. The highlight view is then dropped
    // and a read-only masked text view takes its place.
    test::clickOn(m.pane->segments()[1]);
    EXPECT_EQ(m.model.previewMode(), PreviewMode::masked);
    EXPECT_FALSE(m.pane->highlightText());
    ASSERT_TRUE(m.pane->maskedText());
    EXPECT_EQ(m.pane->maskedText()->toPlainText(), m.model.maskedText());
    // Only the group decided as mask is replaced. 佐藤 is still undecided, so it stays readable.
    EXPECT_TRUE(m.pane->maskedText()->toPlainText().startsWith(QStringLiteral("■■■と佐藤")));
    EXPECT_TRUE(m.pane->maskedText()->isReadOnly());

    // Closing everything brings back the drop zone only.
    runTask(m.model.closeAll());
    EXPECT_TRUE(m.shows(m.pane->dropZone()));
    EXPECT_FALSE(m.shows(m.pane->toolbar()));
    EXPECT_FALSE(m.pane->maskedText());
}

// A second load is held at a read gate, so the indicator can be checked mid-work. Cancelling first
// relabels the indicator and disarms the button, and only then does the load finish.
TEST(DocumentPane, BusyIndicatorShowsProgressAndStops) {
    PaneModel m;
    m.loadText(QStringLiteral("/in/a.txt"), QStringLiteral("山田太郎"));
    EXPECT_FALSE(m.shows(m.pane->busyIndicator()));
    GatePtr gate = std::make_shared<Gate>();
    // Only reads of b.txt wait; a.txt has already loaded.
    m.services->readGates.insert(QStringLiteral("/in/b.txt"), gate);
    m.services->files.insert(QStringLiteral("/in/b.txt"), QByteArray("佐藤"));
    // The task is kept rather than run, so the model stays busy until the gate opens.
    QCoro::Task<void> loading = m.model.load({QStringLiteral("/in/b.txt")});
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }));
    // Forces a change notification so the pane redraws with the current progress.
    m.model.notify();
    EXPECT_TRUE(m.shows(m.pane->busyIndicator()));
    EXPECT_EQ(m.pane->busyLabel()->text(), busyText(m.model.progressFraction(), m.model.progressLabel()));
    EXPECT_TRUE(m.pane->cancelButton()->hasAction());
    // Both segments stay usable while busy.
    EXPECT_TRUE(m.pane->segments()[1]->isEnabled());
    test::clickOn(m.pane->cancelButton());
    EXPECT_TRUE(m.model.cancelRequested());
    EXPECT_EQ(m.pane->busyLabel()->text(), QStringLiteral("中断しています…"));
    // Once a cancel is requested, the button carries no action.
    EXPECT_FALSE(m.pane->cancelButton()->hasAction());
    gate->open();
    // The held load must still be driven to its end before the model can go idle.
    runTask(std::move(loading));
    ASSERT_TRUE(waitUntil([&] { return !m.model.isBusy(); }));
    EXPECT_FALSE(m.shows(m.pane->busyIndicator()));
}

// In the masked mode, a PDF shows the redactor's output in a separate viewer. The viewer is
// replaced each time the output is made again, and the area shows a message while the output is
// absent, pending or failed.
TEST(DocumentPane, MaskedSegmentAsksForTheRedactedOutputAndShowsIt) {
    PaneModel m;
    m.load(QStringLiteral("/in/a.pdf"), syntheticPdf({SyntheticPage{300, 200, {"Hello"}}}));
    ASSERT_TRUE(m.pane->pdfPreview());
    // No group decided mask yet; the redaction is held: the finished view says what to do.
    GatePtr first = m.services->redactGates.add();
    test::clickOn(m.pane->segments()[1]);
    // Leaving the document mode drops the page preview straight away, before any output exists.
    EXPECT_FALSE(m.pane->pdfPreview());
    ASSERT_TRUE(waitUntil([&] { return first->reached(); }));
    EXPECT_EQ(m.pane->finishedMessage(), (QStringList{QStringLiteral("「マスクする」に決めた箇所がまだありません"),
                                                      QStringLiteral("右の一覧で1件ずつ決めると、ここに黒塗り後の仕上がりが出ます")}));
    first->open();
    ASSERT_TRUE(waitUntil([&] { return m.pane->redactedViewer() != nullptr; }));
    // A guarded pointer, so the later check can tell whether the pane destroyed this viewer.
    QPointer<PdfView> before = m.pane->redactedViewer();
    // A masked group: the output is made again (held at a gate) and the spinner shows meanwhile.
    GatePtr gate = m.services->redactGates.add();
    m.model.setPendingSelection(QStringLiteral("Hello"));
    // Adding "Hello" as a manual selection creates a masked group, which starts a new redaction.
    m.model.addManualSelection();
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }));
    // The old viewer is destroyed as soon as a new output is requested, not when it arrives.
    EXPECT_FALSE(before);
    EXPECT_EQ(m.pane->finishedMessage(), QStringList{QStringLiteral("黒塗りを生成しています…")});
    const int calls = int(m.services->redactCalls.size());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return m.pane->redactedViewer() != nullptr; }));
    PdfView* viewer = m.pane->redactedViewer();
    // The viewer's object name begins with "redacted-", the current document's id and a dash.
    EXPECT_TRUE(viewer->objectName().startsWith(QStringLiteral("redacted-%1-").arg(m.model.currentDocument()->id)));
    // Choosing the segment again asks again (the model does nothing while its output is cached).
    test::clickOn(m.pane->segments()[1]);
    // The redactor call count is unchanged, and the same viewer object is kept.
    EXPECT_EQ(m.services->redactCalls.size(), calls);
    EXPECT_EQ(m.pane->redactedViewer(), viewer);
    // A failed redaction shows the failure text.
    m.services->redactFailure = [] { throw Exception(QStringLiteral("broken")); };
    // Toggling to keep and back to mask changes the decisions, which starts a redaction that now
    // throws.
    m.model.setDecision(m.key(QStringLiteral("Hello")), MaskDecision::keep);
    m.model.setDecision(m.key(QStringLiteral("Hello")), MaskDecision::mask);
    ASSERT_TRUE(waitUntil([&] { return m.model.currentDocument()->redactFailed && !m.model.isBusy(); }));
    EXPECT_EQ(m.pane->finishedMessage(),
              (QStringList{QStringLiteral("黒塗りを生成できませんでした"), QStringLiteral("判断を変えると自動で再試行します。原因は下部の通知を確認してください")}));
    // Back to the document: a fresh preview.
    test::clickOn(m.pane->segments()[0]);
    EXPECT_TRUE(m.pane->pdfPreview());
    EXPECT_FALSE(m.pane->redactedViewer());
}

// Selecting text in the text view writes the pending selection to the model and shows the chip.
// The chip's kind picker sets the model's manual kind. Adding the selection clears it, calls the
// hook once, and creates a masked group of that kind.
TEST(DocumentPane, SelectionChipAddsAndTheKindSticks) {
    PaneModel m;
    m.loadText(QStringLiteral("/in/a.txt"), QStringLiteral("山田太郎と鈴木一郎"));
    EXPECT_FALSE(m.shows(m.pane->selectionChip()));
    EXPECT_FALSE(m.shows(m.pane->typedChip()));  // never for a text document
    int notified = 0;
    // Counts model change notifications, to show that an unchanged selection is not reported
    // twice.
    QObject::connect(&m.model, &AppModel::changed, [&] { ++notified; });
    // A selection in the text view.
    QPlainTextEdit* text = m.pane->highlightText()->textView();
    QTextCursor cursor(text->document());
    // In "山田太郎と鈴木一郎", positions 5 to 9 cover 鈴木一郎, after 山田太郎 (0–3) and と (4).
    cursor.setPosition(5);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    EXPECT_EQ(m.model.pendingSelection(), QStringLiteral("鈴木一郎"));
    EXPECT_EQ(notified, 1);
    text->setTextCursor(cursor);  // the same text again: no notification
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(m.shows(m.pane->selectionChip()));
    EXPECT_TRUE(m.pane->addSelectionButton()->hasAction());

    // The kind drop-down sets the model's kind; the menu label follows.
    QComboBox* kinds = m.pane->chipKindPicker();
    const int organisation = kinds->findData(int(EntityKind::organization));
    kinds->setCurrentIndex(organisation);
    // A programmatic setCurrentIndex does not emit activated, so the signal is sent by hand to
    // imitate a user's choice.
    emit kinds->activated(organisation);
    EXPECT_EQ(m.model.manualKind(), EntityKind::organization);
    // The context-menu label carries the chosen kind's label in full-width parentheses.
    EXPECT_EQ(m.pane->highlightText()->config().menuLabel, QStringLiteral("マスクに追加（") + kindLabel(EntityKind::organization) + QStringLiteral("）"));

    test::clickOn(m.pane->addSelectionButton());
    EXPECT_EQ(m.clears, 1);
    EXPECT_TRUE(m.model.pendingSelection().isEmpty());
    EXPECT_FALSE(m.shows(m.pane->selectionChip()));
    bool added = false;
    for (const EntityGroupPtr& g : m.model.groups())
        added = added || (g->display == QStringLiteral("鈴木一郎") && g->kind() == EntityKind::organization && g->decision == MaskDecision::mask);
    EXPECT_TRUE(added);
}

// The typed-addition dialog counts a query across every open document. The kind picked in it
// reaches the model only when the addition is confirmed.
TEST(DocumentPane, TypedAdditionCountsEveryDocumentAndKeepsTheKindOnlyWhenConfirmed) {
    PaneModel m;
    m.loadText(QStringLiteral("/in/b.txt"), QStringLiteral("山田花子と山田花子"));
    // The picture goes through OCR and reads as "読めた山田太郎", which gives the second document text to
    // search.
    m.load(QStringLiteral("/in/scan.png"), picture());  // read by OCR: "読めた山田太郎"
    ASSERT_EQ(m.model.documents().size(), 2);
    // The typed chip appears for the OCR-read picture, and the selection chip does not.
    m.model.selectDocument(m.model.documents()[1]->id);
    ASSERT_FALSE(m.model.currentDocument()->ocrPages.isEmpty());
    ASSERT_TRUE(m.shows(m.pane->typedChip()));
    EXPECT_FALSE(m.shows(m.pane->selectionChip()));

    // Opens the dialog from the pane's button and waits until the pane reports the dialog.
    auto open = [&] {
        test::clickOn(m.pane->typeToAddButton());
        EXPECT_TRUE(waitUntil([&] { return m.pane->typedAdditionDialog() != nullptr; }));
        return m.pane->typedAdditionDialog();
    };
    TypedAdditionDialog* dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->countLine()->text(), QStringLiteral(" "));
    EXPECT_FALSE(dialog->addButton()->isEnabled());
    // A query of spaces alone counts as empty: the count line stays blank and the add button stays
    // disabled.
    dialog->field()->setText(QStringLiteral("   "));
    EXPECT_EQ(dialog->countLine()->text(), QStringLiteral(" "));
    EXPECT_FALSE(dialog->addButton()->isEnabled());
    // b.txt holds 山田 twice and the OCR line holds it once, which makes 3.
    dialog->field()->setText(QStringLiteral("山田"));  // twice in one document, once in the other
    EXPECT_EQ(dialog->countLine()->text(), QStringLiteral("3箇所見つかりました"));
    EXPECT_TRUE(dialog->addButton()->isEnabled());
    dialog->field()->setText(QStringLiteral("田中"));
    EXPECT_EQ(dialog->countLine()->text(), QStringLiteral("本文に見つかりません。読み取った字面と違う可能性があります"));
    // The not-found line is drawn in a warning colour.
    EXPECT_TRUE(test::colourNear(dialog->countLine()->palette().color(QPalette::WindowText).rgba(), 0xFFFEBC2E));
    EXPECT_FALSE(dialog->addButton()->isEnabled());
    // A kind chosen and then "やめる": nothing changes.
    const int place = dialog->kindPicker()->findData(int(EntityKind::place));
    dialog->kindPicker()->setCurrentIndex(place);
    emit dialog->kindPicker()->activated(place);
    // Rejecting the dialog discards the chosen kind, so the model keeps the custom kind.
    dialog->done(0);
    ASSERT_TRUE(waitUntil([&] { return m.pane->typedAdditionDialog() == nullptr; }));
    EXPECT_EQ(m.model.manualKind(), EntityKind::custom);

    dialog = open();
    ASSERT_TRUE(dialog);
    // A reopened dialog starts from the model's kind, not from the last choice in the dialog.
    EXPECT_EQ(dialog->kind(), EntityKind::custom);
    // The surrounding spaces are trimmed, so the group is created as "読めた".
    dialog->field()->setText(QStringLiteral(" 読めた "));
    dialog->kindPicker()->setCurrentIndex(place);
    emit dialog->kindPicker()->activated(place);
    test::clickOn(dialog->addButton());
    ASSERT_TRUE(waitUntil([&] { return m.model.manualKind() == EntityKind::place; }));
    bool added = false;
    for (const EntityGroupPtr& g : m.model.groups()) added = added || (g->display == QStringLiteral("読めた") && g->kind() == EntityKind::place);
    EXPECT_TRUE(added);
    // Confirming the addition also leaves the pending selection empty.
    EXPECT_TRUE(m.model.pendingSelection().isEmpty());
}
