/*
 * Shows a text with coloured highlights in a read-only plain-text view and formats it lazily.
 * configure stores the configuration. It recomputes the highlighted runs and bumps version_ only
 * when the text, ranges or colours differ, and it replaces the document only when the text
 * differs. On each paint the view calls applyVisibleFormats, which gives each visible paragraph
 * whose user state is not the current version the formats of the runs it overlaps. Selection,
 * copying and the menu map document positions straight back to config_.text. reveal animates the
 * scroll bar after a zero-time timer.
 */
#include "ui/highlight_text.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace inkshade {

namespace {

constexpr int kPageInset = 22;
constexpr int kTextInset = 28;
constexpr int kRevealMs = 200;

// The text as the document holds it, with every offset where it is in `text`: the document turns
// "\r\n" into one paragraph break, so the "\r" of such a pair is held as an invisible character.
QString documentText(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i + 1 < out.size(); ++i) {
        // The "\r" is replaced by a zero-width space rather than removed, which keeps the length.
        // Each offset in config_.text is then the same position in the document, and highlights,
        // selection and copying rely on that. For example, "a\r\nb" stays four characters long,
        // with "b" still at 3.
        if (out[i] == u'\r' && out[i + 1] == u'\n') out[i] = QChar(0x200B);
    }
    return out;
}

}  // namespace

// The plain-text view: formats the paragraphs it is about to draw, and puts the add entry first in
// its context menu.
class HighlightText::View : public QPlainTextEdit {
public:
    explicit View(HighlightText* owner) : QPlainTextEdit(owner), owner_(owner) {}

    using QPlainTextEdit::firstVisibleBlock;
    using QPlainTextEdit::contentOffset;
    using QPlainTextEdit::blockBoundingRect;

protected:
    void paintEvent(QPaintEvent* event) override {
        // Formats are set before the base class paints, so the paragraphs about to be drawn
        // already carry the current highlights.
        owner_->applyVisibleFormats();
        QPlainTextEdit::paintEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = owner_->buildContextMenu(event->pos());
        // popup does not block; the menu frees itself once it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    // Copies the selected part of the text as given, whatever the document made of its breaks.
    QMimeData* createMimeDataFromSelection() const override {
        auto* data = new QMimeData;
        const QTextCursor cursor = textCursor();
        const qsizetype start = cursor.selectionStart();
        const qsizetype end = cursor.selectionEnd();
        // Positions index config_.text directly because documentText keeps every offset. The
        // copied text therefore holds the original "\r\n" pairs, not the zero-width spaces the
        // document holds.
        data->setText(owner_->config_.text.mid(start, end - start));
        return data;
    }

private:
    HighlightText* owner_;
};

HighlightText::HighlightText(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPageInset, kPageInset, kPageInset, kPageInset);
    view_ = new View(this);
    layout->addWidget(view_);
    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view_->document()->setDocumentMargin(kTextInset);
    view_->document()->setUndoRedoEnabled(false);
    QFont font = view_->font();
    font.setPixelSize(13);
    view_->setFont(font);
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, QColor::fromRgba(kPage));
    palette.setColor(QPalette::Text, QColor::fromRgba(kInk));
    view_->setPalette(palette);
    // The animation drives the scroll bar's value property; reveal sets its start and end values.
    scroll_ = new QPropertyAnimation(view_->verticalScrollBar(), "value", this);
    scroll_->setDuration(kRevealMs);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    connect(view_, &QPlainTextEdit::selectionChanged, this, &HighlightText::reportSelection);
    // Each scroll repaints the viewport, so paintEvent formats the paragraphs that come into view.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { view_->viewport()->update(); });
}

HighlightText::~HighlightText() = default;

QPlainTextEdit* HighlightText::textView() const { return view_; }

QList<HighlightRun> HighlightText::runs(qsizetype length, const QList<TextHighlight>& highlights) {
    QList<HighlightRun> out;
    // c is the end of the text covered so far. For example, length 10 with highlights [2,5),
    // [4,8), [6,12) gives plain 0–2, highlight 2–5, plain 5–6 and highlight 6–10; [4,8) is skipped
    // and [6,12) is cut at 10.
    qsizetype c = 0;
    for (const TextHighlight& h : highlights) {
        const qsizetype s = qsizetype(h.range.start);
        const qsizetype e = std::min(length, qsizetype(h.range.end));
        // A highlight is skipped when it starts before the end of the previous one, or when it is
        // empty after being clamped to the length.
        if (s < c || s >= e) continue;
        if (s > c) out.append(HighlightRun{c, s, std::nullopt, std::nullopt});
        std::optional<QColor> ink;
        // Text under an opaque colour with no red is drawn in that same colour, so it does not
        // show against its background.
        if (h.color.alphaF() == 1.0 && h.color.red() == 0) ink = h.color;
        out.append(HighlightRun{s, e, h.color, ink});
        c = e;
    }
    if (c < length) out.append(HighlightRun{c, length, std::nullopt, std::nullopt});
    return out;
}

void HighlightText::configure(HighlightTextConfig config) {
    const bool first = !configured_;
    const std::optional<qsizetype> previousReveal = config_.revealOffset;
    const bool textChanged = first || config.text != config_.text;
    // Highlights are compared only by range and colour; a change of callbacks, label or reveal
    // offset alone keeps the version and the formats.
    bool highlightsChanged = first || textChanged || config.highlights.size() != config_.highlights.size();
    if (!highlightsChanged) {
        for (qsizetype i = 0; i < config.highlights.size(); ++i) {
            const TextHighlight& a = config.highlights[i];
            const TextHighlight& b = config_.highlights[i];
            if (a.range != b.range || a.color != b.color) {
                highlightsChanged = true;
                break;
            }
        }
    }
    config_ = std::move(config);
    configured_ = true;
    if (highlightsChanged) {
        // Only highlighted runs are kept, since plain runs need no format. They stay ordered and
        // non-overlapping, which the search in applyVisibleFormats needs.
        highlighted_.clear();
        for (HighlightRun& run : runs(config_.text.size(), config_.highlights)) {
            if (run.background) highlighted_.append(std::move(run));
        }
        // A new version makes every paragraph stale, so each one is reformatted when it is next
        // drawn.
        ++version_;
    }
    if (textChanged) {
        // Another document in the same view keeps the scroll position.
        const int keep = view_->verticalScrollBar()->value();
        // The view's signals are blocked while the text is replaced, so the selection change this
        // causes does not reach onSelectionChanged.
        const QSignalBlocker quiet(view_);
        view_->setPlainText(documentText(config_.text));
        view_->verticalScrollBar()->setValue(keep);
    }
    if (highlightsChanged) view_->viewport()->update();
    // The reveal waits for a zero-time timer so that the new text is laid out first.
    // revealScheduled_ folds several configurations in one pass into a single scroll, which reads
    // the latest offset when it runs.
    if (!first && config_.revealOffset && config_.revealOffset != previousReveal && !revealScheduled_) {
        revealScheduled_ = true;
        QTimer::singleShot(0, this, &HighlightText::reveal);
    }
}

void HighlightText::applyVisibleFormats() {
    QTextBlock block = view_->firstVisibleBlock();
    double y = view_->contentOffset().y();
    const double bottom = view_->viewport()->height();
    while (block.isValid() && y <= bottom) {
        // The user state holds the version a paragraph was formatted at; any other value means its
        // formats are stale.
        if (block.userState() != version_) {
            const qsizetype start = block.position();
            const qsizetype end = start + block.length();
            QList<QTextLayout::FormatRange> formats;
            // Because runs are ordered and do not overlap, their ends rise too, so the first run
            // ending after the paragraph's start is the first that can touch it. For example, with
            // runs 2–5 and 6–10 and a paragraph starting at 5, the search starts at 6–10.
            auto it = std::upper_bound(highlighted_.cbegin(), highlighted_.cend(), start,
                                       [](qsizetype v, const HighlightRun& r) { return v < r.end; });
            for (; it != highlighted_.cend() && it->start < end; ++it) {
                QTextCharFormat format;
                format.setBackground(*it->background);
                if (it->foreground) format.setForeground(*it->foreground);
                // A run crossing a paragraph boundary is cut at it, and its offsets are made
                // relative to the paragraph's start.
                const qsizetype s = std::max(it->start, start);
                const qsizetype e = std::min(it->end, end);
                formats.append(QTextLayout::FormatRange{int(s - start), int(e - s), format});
            }
            block.layout()->setFormats(formats);
            block.setUserState(version_);
            // Marks the paragraph for relayout so the new formats are drawn.
            view_->document()->markContentsDirty(block.position(), block.length());
        }
        // The loop stops once the next paragraph would start below the viewport.
        y += view_->blockBoundingRect(block).height();
        block = block.next();
    }
}

void HighlightText::reportSelection() {
    const QTextCursor cursor = view_->textCursor();
    const qsizetype start = cursor.selectionStart();
    const qsizetype end = cursor.selectionEnd();
    // No selection, or an empty one, reports an empty string.
    const QString selected = start >= 0 && end > start ? config_.text.mid(start, end - start) : QString();
    if (config_.onSelectionChanged) config_.onSelectionChanged(selected);
}

QMenu* HighlightText::buildContextMenu(QPoint viewportPoint) {
    QMenu* menu = view_->createStandardContextMenu(viewportPoint);
    auto* add = new QAction(config_.menuLabel, menu);
    connect(add, &QAction::triggered, this, [this] {
        if (config_.onAdd) config_.onAdd();
    });
    const QList<QAction*> standard = menu->actions();
    // value(0) is null for an empty menu, and inserting before null appends; the separator is
    // added only when there are standard entries to separate.
    menu->insertAction(standard.value(0), add);
    if (!standard.isEmpty()) menu->insertSeparator(standard.value(0));
    return menu;
}

void HighlightText::reveal() {
    revealScheduled_ = false;
    const std::optional<qsizetype> offset = config_.revealOffset;
    // There is nothing to do without an offset, or while the view is hidden or has no height,
    // since no line could be placed.
    if (!offset || !isVisible() || view_->viewport()->height() <= 0) return;
    QTextDocument* document = view_->document();
    // The offset is clamped to the last valid document position, characterCount() - 1.
    const int position = int(std::clamp<qsizetype>(*offset, 0, document->characterCount() - 1));
    const QTextBlock block = document->findBlock(position);
    if (!block.isValid()) return;
    // Lay the paragraph out to find the line of the offset.
    view_->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const int lineNumber = block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0);
    const double lineHeight = std::max(1.0, line.isValid() ? line.height() : double(view_->fontMetrics().height()));
    // The view scrolls by lines: the offset's line goes a third of the way down.
    const int third = int(view_->viewport()->height() / 3.0 / lineHeight);
    QScrollBar* bar = view_->verticalScrollBar();
    const int target = std::clamp(lineNumber - third, 0, bar->maximum());
    // Stopping first lets a new reveal start from wherever a running one has got to.
    scroll_->stop();
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    scroll_->start();
}

}  // namespace inkshade
