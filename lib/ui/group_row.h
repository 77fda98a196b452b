#pragma once
// One row of the review list: the status mark, the group's display text, the subtitle, the
// documents line and, on the selected row, the header line and the decision buttons.
//
// Unselected rows are painted by the list's delegate from a `GroupRowLook`; the selected row is a
// `GroupRow` widget that paints the same way and holds the real buttons.

#include "app/app_model.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace inkshade {

class Btn;

// What the row reads of the model for its group that costs a search of the documents' texts.
struct GroupRowFacts {
    int occurrences = 0;
    // Asked only with two or more open documents.
    QStringList documentNames;

    static GroupRowFacts of(const AppModel& model, const EntityGroup& group);
};

// The subtitle for a decision, whether the row is selected and how often the group occurs.
QString groupRowSubtitle(MaskDecision decision, bool selected, int occurrences, EntityKind kind,
                         const QString& token);
// The documents line, or "" when there is none.
QString groupRowDocumentsLine(const QStringList& names, qsizetype openDocuments);

// Everything one row shows.
struct GroupRowLook {
    QString key;
    QString display;
    EntityKind kind = EntityKind::custom;
    MaskDecision decision = MaskDecision::undecided;
    bool selected = false;
    QString subtitle;
    QString documentsLine;

    static GroupRowLook of(const AppModel& model, const EntityGroup& group, const GroupRowFacts& facts);
};

// The fonts of a row, made once (the theme turns sizes into fonts).
struct GroupRowFonts {
    QFont header;
    QFont kindTag;
    QFont display;
    QFont selectedDisplay;
    QFont subtitle;
    QFont documents;
    QFont mark;

    static const GroupRowFonts& get();
};

namespace group_row {

inline constexpr int markSize = 18;
inline constexpr int markGap = 10;
inline constexpr int barWidth = 3;
inline constexpr int padLeft = 14;
inline constexpr int padRight = 14;
inline constexpr int padTop = 10;
inline constexpr int padBottom = 10;
inline constexpr int buttonGap = 6;
inline constexpr int buttonsTop = 8;
inline constexpr qreal buttonSize = 12.5;

// The left edge of the text column.
inline constexpr int textLeft = padLeft + markSize + markGap;
int textWidth(int rowWidth);

// The lines `text` takes at `width`, at most `maxLines`, the last cut with an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines);

// The height of the texts and of the whole row (without the buttons' height, which is added).
int textsHeight(const GroupRowLook& look, int rowWidth);
int height(const GroupRowLook& look, int rowWidth, int buttonsHeight);

// Paints the whole row but its buttons into `rect`.
void paint(QPainter& painter, const QRect& rect, const GroupRowLook& look);
// The status mark with its top left corner at `at`.
void paintStatusMark(QPainter& painter, QPointF at, MaskDecision decision);

}  // namespace group_row

// The selected row: painted like every row, with the buttons under its texts. A click outside the
// buttons selects the group; the buttons decide it.
class GroupRow : public QWidget {
    Q_OBJECT
public:
    GroupRow(AppModel& model, QWidget* parent = nullptr);

    void setLook(const GroupRowLook& look);
    const GroupRowLook& look() const { return look_; }

    Btn* maskButton() const { return mask_; }
    Btn* keepButton() const { return keep_; }
    Btn* undecideButton() const { return undecide_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Places the buttons at `width` (when `apply`) and returns the height they take.
    int arrangeButtons(int width, bool apply) const;
    void decide(MaskDecision decision);

    QPointer<AppModel> model_;
    GroupRowLook look_;
    Btn* mask_;
    Btn* keep_;
    Btn* undecide_;
};

}  // namespace inkshade
