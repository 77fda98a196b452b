/*
 * Builds the pane that shows the open document: a drop zone while nothing is loaded, otherwise a
 * toolbar with a two-way preview switch and a busy row, a preview area and a legend bar. Two chips
 * float over the preview to add a selection or typed text to the masks. The model's changed signal
 * drives refresh, which toggles zone and content, syncs the switch and busy row, and swaps the
 * preview child for the current mode and document kind. dropPreviewsBut deletes every preview
 * except the one kept, then the chips are re-placed. A sheet dialog counts the occurrences of
 * typed text as it changes.
 */
#include "ui/document_pane.h"

#include "core/surface_matcher.h"
#include "ui/highlight_text.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/window_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace inkshade {

namespace {

// Gap in pixels between each floating chip and the left and bottom edges of the preview.
constexpr int kChipInset = 16;
// Colour of the legend's undecided swatch, drawn at 45% alpha; the next two are the ink and page
// colours of the plain masked-text preview.
constexpr QRgb kUndecided = 0xFF7A7A7A;
constexpr QRgb kFinishedInk = 0xFF232323;
constexpr QRgb kFinishedPage = 0xFFF4F4F4;

// Plain-text format keeps document text and selections from being read as rich text; the optional
// name becomes the object name.
QLabel* label(const QString& text, const TextStyle& style, const char* name = nullptr) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    style.applyTo(l);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}

ElidedLabel* elided(const QString& text, const TextStyle& style) {
    auto* l = new ElidedLabel;
    l->setText(text);
    style.applyTo(l);
    return l;
}

// Each entry stores its kind as an int in the item data, which is what showKind looks up with
// findData.
void fillKinds(QComboBox* box) {
    for (EntityKind kind : manualKinds()) box->addItem(manualKindEntry(kind), int(kind));
}

// A kind absent from the list leaves the current entry unchanged.
void showKind(QComboBox* box, EntityKind kind) {
    const int index = box->findData(int(kind));
    if (index >= 0) box->setCurrentIndex(index);
}

// One segment of the preview switch: filled and at full strength when it is the current mode.
class Segment : public QAbstractButton {
public:
    // Checkable so it can show the current mode; a click also toggles the check, but refresh
    // resets both segments from the model afterwards.
    Segment(const QString& text, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(T::f(12).font);
    }
    // Text width plus 24 px of horizontal padding and font height plus 10, e.g. 100 px of text
    // gives a hint of 124 px wide.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return QSize(m.horizontalAdvance(text()) + 24, m.height() + 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (isChecked()) p.fillRect(rect(), QColor::fromRgba(palette::raised).lighter(140));
        p.setPen(T::text(isChecked() ? 1.0 : 0.55));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A turning arc, for work that reports no fraction.
class Spinner : public QWidget {
public:
    // Advances 8 degrees every 16 ms, a full turn in 45 ticks, about 720 ms.
    explicit Spinner(QWidget* parent = nullptr) : QWidget(parent), timer_(new QTimer(this)) {
        setFixedSize(22, 22);
        timer_->setInterval(16);
        connect(timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 8) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is shown, so a hidden spinner costs no repaints.
    void showEvent(QShowEvent*) override { timer_->start(); }
    void hideEvent(QHideEvent*) override { timer_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(T::text(0.7), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree; the growing negative start turns the arc
        // clockwise, and the 270-degree span leaves a 90-degree gap.
        p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -angle_ * 16, 270 * 16);
    }

private:
    QTimer* timer_;
    int angle_ = 0;
};

// The centred text of the finished view while it has no document to show.
QWidget* message(const QString& title, const QString& detail, bool spinning) {
    // Equal stretches above and below centre the column vertically; an empty title or detail adds
    // no label.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("finishedMessage"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    if (spinning) column->addWidget(new Spinner, 0, Qt::AlignHCenter);
    if (!title.isEmpty()) {
        QLabel* t = label(title, T::f(14, {.alpha = 0.85}), "title");
        t->setAlignment(Qt::AlignHCenter);
        t->setWordWrap(true);
        column->addWidget(t);
    }
    if (!detail.isEmpty()) {
        QLabel* d = label(detail, T::f(12, {.alpha = 0.55}), "detail");
        d->setAlignment(Qt::AlignHCenter);
        d->setWordWrap(true);
        column->addWidget(d);
    }
    column->addStretch(1);
    return box;
}

// A chip that floats over the preview: a rounded box on the raised colour.
class Chip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel inset keeps the antialiased 1 px outline inside the widget rather than
    // clipped at its edge.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(T::divider());
        p.setBrush(QColor::fromRgba(palette::raised));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// Opens the redacted bytes in their viewer; bytes that do not open leave it empty (the model
// verified them when it made them, so this does not happen in practice).
QCoro::Task<void> showRedacted(QPointer<PdfView> viewer, QByteArray bytes) {
    // A viewer gone before the task runs ends it at once. Only PdfEngineException is swallowed,
    // leaving the viewer blank; any other exception propagates.
    if (!viewer) co_return;
    try {
        QCoro::Task<void> opening = viewer->openBytes(std::move(bytes));
        co_await std::move(opening);
    } catch (const PdfEngineException&) {
    }
}

}  // namespace

// Built once on first call; this order is the order of entries in both kind boxes.
const QList<EntityKind>& manualKinds() {
    static const QList<EntityKind> kinds = {EntityKind::custom, EntityKind::person, EntityKind::organization, EntityKind::place,
                                            EntityKind::phone,  EntityKind::email,  EntityKind::bankAccount};
    return kinds;
}

QString manualKindEntry(EntityKind kind) { return QStringLiteral("種別：") + kindLabel(kind); }

// Without a fraction it shows the label or a default text. With one it appends the rounded
// percentage, e.g. 0.426 with label "L" gives "L 43%", and with no label " 43%".
QString busyText(std::optional<double> fraction, const std::optional<QString>& label) {
    if (!fraction) return label.value_or(QStringLiteral("処理しています…"));
    return label.value_or(QString()) + QLatin1Char(' ') + QString::number(std::lround(*fraction * 100)) + QLatin1Char('%');
}

// Empty text gives the single space the count label starts with; otherwise a count line, or a
// warning when nothing was found.
QString typedCountLine(const QString& t, int n) {
    if (t.isEmpty()) return QStringLiteral(" ");
    if (n > 0) return QString::number(n) + QStringLiteral("箇所見つかりました");
    return QStringLiteral("本文に見つかりません。読み取った字面と違う可能性があります");
}

// --- legend swatch -----------------------------------------------------------------------------

LegendSwatch::LegendSwatch(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(12, 12); }

// Fills with the swatch colour, then draws a faint outline so a transparent or dark swatch is
// still visible.
void LegendSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), colour_);
    p.setPen(T::text(0.35));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- typed addition dialog ---------------------------------------------------------------------

TypedAdditionDialog::TypedAdditionDialog(QWidget* over, AppModel& model, EntityKind kind)
    : ModalSheet(over), model_(&model), kind_(kind) {
    // kind_ starts from the caller's current manual kind and changes only when the person picks
    // another entry.
    setObjectName(QStringLiteral("typedAddition"));
    QVBoxLayout* layout = cardLayout();
    layout->addWidget(label(QStringLiteral("文字を入力してマスクに追加"), T::f(15), "title"));
    layout->addSpacing(12);
    auto* column = new QWidget;
    column->setFixedWidth(380);
    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(10);
    QLabel* explanation = label(QStringLiteral("読み取りが拾えなかった氏名・社名などを入力してください。同じ表記が出てくる箇所すべてが対象になります。"),
                                T::f(12.5, {.alpha = 0.8}), "explanation");
    explanation->setWordWrap(true);
    inner->addWidget(explanation);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("field"));
    field_->setFont(T::f(14).font);
    inner->addWidget(field_);
    count_ = label(QStringLiteral(" "), T::f(12, {.alpha = 0.55}), "count");
    inner->addWidget(count_);
    kinds_ = new QComboBox;
    kinds_->setObjectName(QStringLiteral("kind"));
    fillKinds(kinds_);
    showKind(kinds_, kind_);
    inner->addWidget(kinds_);
    layout->addWidget(column);
    layout->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new SheetButton(QStringLiteral("やめる"), T::text(0.7), 13);
    cancel->setObjectName(QStringLiteral("cancel"));
    add_ = new SheetButton(QStringLiteral("追加する"), QColor::fromRgba(palette::accent), 13);
    add_->setObjectName(QStringLiteral("add"));
    // Results 0 and 1 are what _addByTyping reads; only 1 adds the text.
    connect(cancel, &QAbstractButton::clicked, this, [this] { done(0); });
    connect(add_, &QAbstractButton::clicked, this, [this] { done(1); });
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    connect(field_, &QLineEdit::textChanged, this, &TypedAdditionDialog::rebuild);
    // `activated` is a choice; closing the list without one changes nothing.
    connect(kinds_, &QComboBox::activated, this, [this](int index) {
        kind_ = EntityKind(kinds_->itemData(index).toInt());
        rebuild();
    });
    // The first rebuild runs with an empty field, so the count line is blank and the add button
    // starts disabled.
    rebuild();
    field_->setFocus();
}

void TypedAdditionDialog::rebuild() {
    // Counting uses the trimmed text, e.g. "  Acme " is counted as "Acme". Counting is skipped
    // when the text is empty or the model is gone.
    const QString t = trimWhitespace(field_->text()).toString();
    const int n = model_ && !t.isEmpty() ? model_->countOccurrences(t) : 0;
    count_->setText(typedCountLine(t, n));
    const bool warn = !t.isEmpty() && n == 0;
    (warn ? T::f(12, {.color = QColor::fromRgba(palette::warning)}) : T::f(12, {.alpha = 0.55})).applyTo(count_);
    // Adding is allowed only when the text occurs at least once; a warning colour marks non-empty
    // text with no match.
    add_->setEnabled(n > 0);
    showKind(kinds_, kind_);
}

// --- the pane ----------------------------------------------------------------------------------

DocumentPane::DocumentPane(AppModel& model, Hooks hooks, QWidget* parent) : QWidget(parent), model_(&model), hooks_(std::move(hooks)) {
    // The drop zone and content both sit in the layout, and refresh shows exactly one of them.
    setObjectName(QStringLiteral("documentPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    dropZone_ = _emptyState();
    layout->addWidget(dropZone_);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = _previewToolbar();
    column->addWidget(toolbar_);
    column->addWidget(new Divider(Qt::Horizontal));
    preview_ = new QWidget;
    preview_->setObjectName(QStringLiteral("preview"));
    auto* previewLayout = new QVBoxLayout(preview_);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(preview_, 1);
    column->addWidget(new Divider(Qt::Horizontal));
    legendBar_ = _legendBar();
    column->addWidget(legendBar_);
    layout->addWidget(content_);
    // The chips are created after preview_ because they are its children and float over its
    // contents.
    selectionChip_ = _selectionChip();
    typedChip_ = _typeToAddChip();
    connect(model_, &AppModel::changed, this, &DocumentPane::refresh);
    refresh();
}

DocumentPane::~DocumentPane() = default;

QWidget* DocumentPane::_previewToolbar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("previewToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    row->addWidget(label(QStringLiteral("表示"), T::f(12, {.alpha = 0.6})));
    row->addWidget(_segmented());
    row->addWidget(elided(QStringLiteral("※ 表示の切り替えだけで、内容は変わりません"), T::f(11, {.alpha = 0.45})), 1);
    row->addWidget(_progressBar());
    return bar;
}

QWidget* DocumentPane::_segmented() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("segments"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setStyleSheet(QStringLiteral("#segments { border: 1px solid rgba(233,233,233,41); border-radius: 6px; }"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    // The row order must match the PreviewMode values, since refresh checks segment i when
    // int(mode) equals i.
    const std::pair<PreviewMode, QString> table[] = {{PreviewMode::original, QStringLiteral("原文＋マスク予定")},
                                                     {PreviewMode::masked, QStringLiteral("マスク後の仕上がり")}};
    for (int i = 0; i < 2; ++i) {
        auto* s = new Segment(table[i].second);
        const PreviewMode mode = table[i].first;
        connect(s, &QAbstractButton::clicked, this, [this, mode] { choose(mode); });
        segments_[i] = s;
        row->addWidget(s);
    }
    return frame;
}

// Switching to the masked view starts producing the redacted output without awaiting it; notify
// then redraws the pane with a waiting message.
void DocumentPane::choose(PreviewMode mode) {
    if (!model_) return;
    model_->setPreviewMode(mode);
    if (mode == PreviewMode::masked) {
        QCoro::Task<void> started = model_->ensureRedacted();
        (void)started;
    }
    model_->notify();
}

QList<QAbstractButton*> DocumentPane::segments() const { return {segments_[0], segments_[1]}; }

// Hidden until refreshBusy sees the model busy.
QWidget* DocumentPane::_progressBar() {
    busy_ = new QWidget;
    busy_->setObjectName(QStringLiteral("busyIndicator"));
    auto* row = new QHBoxLayout(busy_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    busyBar_ = new QProgressBar;
    busyBar_->setFixedWidth(120);
    busyBar_->setFixedHeight(6);
    busyBar_->setTextVisible(false);
    row->addWidget(busyBar_);
    busyLabel_ = label(QString(), T::f(12, {.alpha = 0.75}), "busyLabel");
    row->addWidget(busyLabel_);
    cancel_ = new Btn(QStringLiteral("中断"), {}, BtnKind::secondary, 12);
    cancel_->setObjectName(QStringLiteral("cancel"));
    row->addWidget(cancel_);
    busy_->hide();
    return busy_;
}

QWidget* DocumentPane::_emptyState() {
    auto* zone = new QWidget;
    zone->setObjectName(QStringLiteral("dropZone"));
    auto* outer = new QVBoxLayout(zone);
    outer->addStretch(1);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("dropBox"));
    box->setStyleSheet(QStringLiteral("#dropBox { border: 1px dashed rgba(233,233,233,41); border-radius: 12px; }"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(48, 36, 48, 36);
    column->setSpacing(10);
    column->addWidget(new IconView(Icon::document, 36, T::text(0.6)), 0, Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("PDF・画像・テキストファイルをここにドラッグ"), T::f(15)), 0, Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("複数まとめて読み込めます"), T::f(12, {.alpha = 0.6})), 0, Qt::AlignHCenter);
    // The button does nothing when no openFiles hook was given.
    open_ = new Btn(QStringLiteral("ファイルを選ぶ…"), [this] {
        if (hooks_.openFiles) hooks_.openFiles();
    }, BtnKind::primary, 13);
    open_->setObjectName(QStringLiteral("chooseFiles"));
    column->addWidget(open_, 0, Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("処理はこのMacの中だけで行われ、外部には送信されません"), T::f(11, {.alpha = 0.45})), 0,
                      Qt::AlignHCenter);
    outer->addWidget(box, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return zone;
}

QWidget* DocumentPane::_legend(const QString& text, const QColor& colour) {
    auto* entry = new QWidget;
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new LegendSwatch(colour));
    row->addWidget(label(text, T::f(11.5, {.alpha = 0.75})));
    return entry;
}

QWidget* DocumentPane::_legendBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("legendBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(14);
    row->addWidget(_legend(QStringLiteral("マスクする"), QColor::fromRgba(0xFF000000)));
    QColor undecided = QColor::fromRgba(kUndecided);
    undecided.setAlphaF(0.45f);
    row->addWidget(_legend(QStringLiteral("未確認"), undecided));
    row->addWidget(elided(QStringLiteral("「このまま残す」に決めた箇所は色が付きません"), T::f(11, {.alpha = 0.45})), 1);
    row->addWidget(label(QStringLiteral("本文をドラッグで選ぶと、その場で追加できます"), T::f(11, {.alpha = 0.45})));
    return bar;
}

QWidget* DocumentPane::_selectionChip() {
    // Hidden until refreshChips finds a pending selection. Choosing a kind stores it in the model
    // at once, and adding clears the PDF's own selection through the hook.
    auto* chip = new Chip(preview_);
    chip->setObjectName(QStringLiteral("selectionChip"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(8);
    selectionText_ = elided(QString(), T::f(12.5));
    selectionText_->setMaximumWidth(220);
    row->addWidget(selectionText_);
    chipKinds_ = new QComboBox;
    chipKinds_->setObjectName(QStringLiteral("kind"));
    fillKinds(chipKinds_);
    connect(chipKinds_, &QComboBox::activated, this, [this](int index) {
        if (!model_) return;
        model_->setManualKind(EntityKind(chipKinds_->itemData(index).toInt()));
        model_->notify();
    });
    row->addWidget(chipKinds_);
    addSelection_ = new Btn(QStringLiteral("マスクに追加"), [this] {
        if (!model_) return;
        model_->addManualSelection();
        if (hooks_.clearPdfSelection) hooks_.clearPdfSelection();
    }, BtnKind::primary, 12.5);
    addSelection_->setObjectName(QStringLiteral("addSelection"));
    row->addWidget(addSelection_);
    chip->hide();
    return chip;
}

QWidget* DocumentPane::_typeToAddChip() {
    // Shown for PDFs with read pages, where text cannot be selected; the button starts the typing
    // dialog without awaiting it.
    auto* chip = new Chip(preview_);
    chip->setObjectName(QStringLiteral("typedChip"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(8);
    row->addWidget(label(QStringLiteral("読み取ったページの文字は選べません"), T::f(12, {.alpha = 0.7})));
    typeToAdd_ = new Btn(QStringLiteral("文字を入力して追加"), [this] {
        QCoro::Task<void> running = _addByTyping();
        (void)running;
    }, BtnKind::secondary, 12.5);
    typeToAdd_->setObjectName(QStringLiteral("typeToAdd"));
    row->addWidget(typeToAdd_);
    chip->hide();
    return chip;
}

// Opens the sheet and waits for finished. Text and kind are read before the dialog is deleted, and
// nothing is added unless the add button closed it with non-empty text. The typed text goes
// through the same path as a selection: set pending, then add.
QCoro::Task<void> DocumentPane::_addByTyping() {
    QPointer<DocumentPane> self(this);
    if (!model_) co_return;
    QPointer<TypedAdditionDialog> dialog = new TypedAdditionDialog(this, *model_, model_->manualKind());
    typedDialog_ = dialog;
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &ModalSheet::finished);
    if (!dialog) co_return;
    const QString t = trimWhitespace(dialog->field()->text()).toString();
    const EntityKind kind = dialog->kind();
    dialog->deleteLater();
    if (!self || !model_ || result != 1 || t.isEmpty()) co_return;
    model_->setManualKind(kind);
    model_->setPendingSelection(t);
    model_->addManualSelection();
}

// --- refreshing ---------------------------------------------------------------------------------

void DocumentPane::refresh() {
    // With no document every preview is deleted and both chips hidden. Otherwise chips come last,
    // since placing them uses the preview's current height.
    if (!model_) return;
    const bool any = model_->hasDocument();
    dropZone_->setVisible(!any);
    content_->setVisible(any);
    if (!any) {
        dropPreviewsBut(nullptr);
        selectionChip_->hide();
        typedChip_->hide();
        return;
    }
    const PreviewMode mode = model_->previewMode();
    for (int i = 0; i < 2; ++i) {
        segments_[i]->setChecked(int(mode) == i);
        segments_[i]->update();
    }
    refreshBusy();
    const LoadedDocumentPtr document = model_->currentDocument();
    if (mode == PreviewMode::masked) {
        _maskedPreview(document.get());
    } else {
        _originalPreview(document.get());
    }
    refreshChips(document.get());
}

// A known fraction maps onto 0–1000, e.g. 0.4375 gives 438. Range 0–0 makes QProgressBar show its
// busy animation instead.
void DocumentPane::refreshBusy() {
    busy_->setVisible(model_->isBusy());
    if (!model_->isBusy()) return;
    const std::optional<double> fraction = model_->progressFraction();
    if (fraction) {
        busyBar_->setRange(0, 1000);
        busyBar_->setValue(int(std::lround(*fraction * 1000)));
    } else {
        busyBar_->setRange(0, 0);
    }
    busyLabel_->setText(busyText(fraction, model_->progressLabel()));
    QPointer<AppModel> model = model_;
    // The cancel button gets an action only while the model allows cancelling; the QPointer keeps
    // a late click from reaching a destroyed model.
    cancel_->setOnTap(model_->canCancel() ? Btn::Action([model] {
        if (model) model->requestCancel();
    })
                                          : Btn::Action());
}

// At most one preview child stays alive: every other kind is deleted. The identity is cleared once
// the redacted viewer is gone, so a later buffer is not taken for the old one.
void DocumentPane::dropPreviewsBut(QWidget* keep) {
    const QList<QWidget*> shown = {highlight_, pdfPreview_, redactedViewer_, maskedText_, message_};
    for (QWidget* w : shown) {
        if (w && w != keep) delete w;
    }
    if (!redactedViewer_) redactedIdentity_ = nullptr;
}

// Documents without a PDF show the highlighted text widget, kept across refreshes and reconfigured
// each time with the model's current text and highlights.
void DocumentPane::_originalPreview(const LoadedDocument* document) {
    auto* layout = static_cast<QVBoxLayout*>(preview_->layout());
    if (!document || !document->hasPdf()) {
        if (!highlight_) {
            dropPreviewsBut(nullptr);
            highlight_ = new HighlightText;
            layout->addWidget(highlight_);
        } else {
            dropPreviewsBut(highlight_);
        }
        QPointer<AppModel> model = model_;
        HighlightTextConfig config;
        config.text = model_->inputText();
        config.highlights = model_->textHighlights();
        config.onSelectionChanged = [model](const QString& selected) {
            // A reported selection equal to the pending one is ignored, so reconfiguring does not
            // trigger another notify and refresh.
            if (!model || selected == model->pendingSelection()) return;
            model->setPendingSelection(selected);
            model->notify();
        };
        config.menuLabel = QStringLiteral("マスクに追加（") + kindLabel(model_->manualKind()) + QStringLiteral("）");
        config.onAdd = [model] {
            if (model) model->addManualSelection();
        };
        config.revealOffset = model_->revealOffset();
        highlight_->configure(std::move(config));
        return;
    }
    // A PDF: one preview per shown document, made anew when another document is shown.
    if (pdfPreview_ && pdfPreviewId_ == document->id) {
        dropPreviewsBut(pdfPreview_);
        pdfPreview_->configure(&document->pdf);
        return;
    }
    dropPreviewsBut(nullptr);
    // Keeps the preview's clear-selection action here and also forwards it to the window through
    // the hook.
    auto registerClear = [this](PdfPreview::Action clear) {
        clearPdfSelection_ = clear;
        if (hooks_.registerClearPdfSelection) hooks_.registerClearPdfSelection(std::move(clear));
    };
    pdfPreview_ = new PdfPreview(*model_, &document->pdf, registerClear, hooks_.locate);
    pdfPreviewId_ = document->id;
    layout->addWidget(pdfPreview_);
}

void DocumentPane::_maskedPreview(const LoadedDocument* document) {
    auto* layout = static_cast<QVBoxLayout*>(preview_->layout());
    if (!document || !document->hasPdf()) {
        if (!maskedText_) {
            dropPreviewsBut(nullptr);
            maskedText_ = new QPlainTextEdit;
            maskedText_->setObjectName(QStringLiteral("maskedText"));
            maskedText_->setReadOnly(true);
            maskedText_->setFrameShape(QFrame::NoFrame);
            maskedText_->document()->setDocumentMargin(28);
            QFont font = maskedText_->font();
            font.setPixelSize(13);
            maskedText_->setFont(font);
            QPalette palette = maskedText_->palette();
            palette.setColor(QPalette::Base, QColor::fromRgba(kFinishedPage));
            palette.setColor(QPalette::Text, QColor::fromRgba(kFinishedInk));
            maskedText_->setPalette(palette);
            layout->addWidget(maskedText_);
        } else {
            dropPreviewsBut(maskedText_);
        }
        const QString masked = model_->maskedText();
        // Replacing the text only when it differs avoids resetting the cursor and scroll position
        // on every refresh.
        if (maskedText_->toPlainText() != masked) maskedText_->setPlainText(masked);
        return;
    }
    if (document->redactedPdf) {
        // One viewer per cached buffer: a new output is a new buffer and replaces the viewer.
        const char* identity = document->redactedPdf->constData();
        if (redactedViewer_ && identity == redactedIdentity_) {
            dropPreviewsBut(redactedViewer_);
            return;
        }
        dropPreviewsBut(nullptr);
        redactedViewer_ = new PdfView;
        redactedViewer_->setObjectName(QStringLiteral("redacted-%1-%2").arg(document->id).arg(quintptr(identity)));
        redactedViewer_->setProperty("bytes", *document->redactedPdf);  // keeps the buffer, and so its identity, alive
        redactedIdentity_ = identity;
        layout->addWidget(redactedViewer_);
        // Opening runs on without being awaited; a failed open leaves the viewer empty.
        showRedacted(redactedViewer_, *document->redactedPdf);
        return;
    }
    QString title;
    QString detail;
    bool spinning = false;
    // A failed redaction wins over everything else; with masks decided but no output yet, a
    // spinner waits; with none, the pane asks for decisions.
    if (document->redactFailed) {
        title = QStringLiteral("黒塗りを生成できませんでした");
        detail = QStringLiteral("判断を変えると自動で再試行します。原因は下部の通知を確認してください");
    } else if (model_->maskCount() > 0) {
        spinning = true;
        detail = QStringLiteral("黒塗りを生成しています…");
    } else {
        title = QStringLiteral("「マスクする」に決めた箇所がまだありません");
        detail = QStringLiteral("右の一覧で1件ずつ決めると、ここに黒塗り後の仕上がりが出ます");
    }
    // The message widget is reused only when both title and detail equal those stored in its
    // "text" property.
    if (message_ && message_->property("text").toStringList() == QStringList{title, detail}) {
        dropPreviewsBut(message_);
        return;
    }
    dropPreviewsBut(nullptr);
    message_ = message(title, detail, spinning);
    message_->setProperty("text", QStringList{title, detail});
    layout->addWidget(message_);
}

// Empty lines are dropped, so the spinner case gives only its detail line.
QStringList DocumentPane::finishedMessage() const {
    if (!message_) return {};
    QStringList lines = message_->property("text").toStringList();
    lines.removeAll(QString());
    return lines;
}

void DocumentPane::refreshChips(const LoadedDocument* document) {
    const QString& pending = model_->pendingSelection();
    const bool selection = !pending.isEmpty();
    // A pending selection takes the single chip place; the typing chip shows only for a PDF with
    // read pages and no selection.
    const bool typed = !selection && document && document->hasPdf() && !document->ocrPages.isEmpty();
    if (selection) {
        selectionText_->setText(QStringLiteral("選択中：「") + pending + QStringLiteral("」"));
        showKind(chipKinds_, model_->manualKind());
    }
    selectionChip_->setVisible(selection);
    typedChip_->setVisible(typed);
    placeChip();
}

void DocumentPane::placeChip() {
    // isVisibleTo skips chips explicitly hidden, even while the pane itself is not yet shown.
    // Example: a 600 px preview and a 36 px chip put the chip at (16, 548).
    for (QWidget* chip : {selectionChip_, typedChip_}) {
        if (!chip->isVisibleTo(this)) continue;
        chip->adjustSize();
        const QSize size = chip->sizeHint();
        chip->setGeometry(kChipInset, preview_->height() - kChipInset - size.height(), size.width(), size.height());
        chip->raise();
    }
}

void DocumentPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Deferred to the event loop so the preview has its new height from the layout before the
    // chips are placed.
    QTimer::singleShot(0, this, &DocumentPane::placeChip);
}

}  // namespace inkshade
