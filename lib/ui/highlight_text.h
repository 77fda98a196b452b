#pragma once

// The text of a text document on a light page, with the located surfaces of undecided and masked
// groups marked by a background colour. Built to stay fast on large texts: the text sits in a
// plain-text view that lays out only the paragraphs it shows, and the highlights are turned into
// character formats only for those paragraphs, when they are drawn.

#include "app/app_model.h"

#include <QColor>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QPropertyAnimation;

namespace inkshade {

// The configuration the document pane makes at every model change.
struct HighlightTextConfig {
    QString text;
    // Ordered by start, not overlapping (a highlight that starts inside the one before is skipped).
    QList<TextHighlight> highlights;
    std::function<void(const QString&)> onSelectionChanged;
    QString menuLabel;
    std::function<void()> onAdd;
    std::optional<qsizetype> revealOffset;
};

// One run of the text: a plain run has no background; a highlighted run has its highlight's colour
// as background and, for an opaque colour without red (black), that colour as text colour too.
struct HighlightRun {
    qsizetype start = 0;
    qsizetype end = 0;
    std::optional<QColor> background;
    std::optional<QColor> foreground;
};

class HighlightText : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kPage = 0xFFF4F4F4;
    static constexpr QRgb kInk = 0xFF232323;

    explicit HighlightText(QWidget* parent = nullptr);
    ~HighlightText() override;

    // A new configuration: new text and highlights are shown at once; a reveal offset that is set
    // and differs from the previous configuration's scrolls after the next layout (not the first
    // configuration's).
    void configure(HighlightTextConfig config);
    const HighlightTextConfig& config() const { return config_; }

    // The runs that cover a text of `length` units once, in order.
    static QList<HighlightRun> runs(qsizetype length, const QList<TextHighlight>& highlights);

    QPlainTextEdit* textView() const;
    // The text's context menu at a viewport point: the add entry, then the standard entries.
    QMenu* buildContextMenu(QPoint viewportPoint);
    // Whether a scroll to the reveal offset is waiting for the next layout or running.
    bool revealPending() const { return revealScheduled_; }

private:
    class View;
    friend class View;

    void reportSelection();
    void reveal();
    // Gives the paragraphs on screen the formats of the current highlights.
    void applyVisibleFormats();

    View* view_ = nullptr;
    HighlightTextConfig config_;
    bool configured_ = false;
    // The highlights that apply, in order, overlaps dropped; counted as a version per change.
    QList<HighlightRun> highlighted_;
    int version_ = 0;
    bool revealScheduled_ = false;
    QPropertyAnimation* scroll_ = nullptr;
};

}  // namespace inkshade
