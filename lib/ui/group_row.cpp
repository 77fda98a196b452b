/*
 * Measures and paints one row of the group list and hosts its decision buttons. GroupRowFacts
 * collects occurrence counts and document names from the model. GroupRowLook turns those facts and
 * the group's state into the texts to show, and the group_row functions measure and paint that
 * look. GroupRow is the widget that keeps one look and three decision buttons placed under the
 * text; its height depends on its width because both the texts and the buttons wrap. The row shows
 * new data only when setLook is called.
 */
#include "ui/group_row.h"

#include "ui/theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace inkshade {

namespace {

constexpr QRgb headerColour = 0xFFC9C9C9;
constexpr QRgb undecidedSubtitle = 0xFFD6D6D6;
constexpr QRgb strikeColour = 0xFF7A7A7A;
constexpr QRgb markOutline = 0xFF7A7A7A;
constexpr QRgb markFill = 0xFF5E5E5E;
constexpr QRgb markTick = 0xFFF4F4F4;
constexpr QRgb markDash = 0xFFB4B4B4;
constexpr int headerGap = 4;
constexpr int lineGap = 2;

int lineHeight(const QFont& font) { return QFontMetrics(font).height(); }

// The selected row uses a larger, heavier display font. Measuring and painting both go through
// this choice, so their line heights agree.
const QFont& displayFont(const GroupRowLook& look) {
    const GroupRowFonts& f = GroupRowFonts::get();
    return look.selected ? f.selectedDisplay : f.display;
}

}  // namespace

// Document names are gathered only when at least two documents are open. groupRowDocumentsLine
// also returns empty below two, so a single-document row has no documents line.
GroupRowFacts GroupRowFacts::of(const AppModel& model, const EntityGroup& group) {
    GroupRowFacts facts;
    facts.occurrences = model.occurrences(group);
    if (model.documents().size() >= 2) facts.documentNames = model.documentNames(group);
    return facts;
}

QString groupRowSubtitle(MaskDecision decision, bool selected, int occurrences, EntityKind kind, const QString& token) {
    // The count prefix appears only for two or more occurrences: 3 gives "本文の3箇所 ・ ", while 0 or 1
    // gives nothing.
    const QString prefix = occurrences < 2 ? QString()
                                           : QStringLiteral("本文の") + QString::number(occurrences) +
                                                 QStringLiteral("箇所 ・ ");
    switch (decision) {
    case MaskDecision::keep: return kindLabel(kind) + QStringLiteral(" ・ このまま残す（マスクしません）");
    case MaskDecision::mask: return prefix + QStringLiteral("マスクする → ") + token;
    case MaskDecision::undecided: break;
    }
    // An undecided group shows the prefix and its token only while selected. Otherwise it shows
    // the unconfirmed label and the kind, with no count.
    if (selected) return prefix + QStringLiteral("差し替え名 ") + token;
    return QStringLiteral("未確認 ・ ") + kindLabel(kind);
}

QString groupRowDocumentsLine(const QStringList& names, qsizetype openDocuments) {
    if (openDocuments < 2 || names.isEmpty()) return {};
    // When every open document contains the group, for example 3 names with 3 open, the line reads
    // "全3ファイルに登場". Otherwise it gives the count followed by the names, as in "2ファイルに登場: a / b".
    if (names.size() == openDocuments) {
        return QStringLiteral("全") + QString::number(names.size()) + QStringLiteral("ファイルに登場");
    }
    return QString::number(names.size()) + QStringLiteral("ファイルに登場: ") + names.join(QStringLiteral(" / "));
}

GroupRowLook GroupRowLook::of(const AppModel& model, const EntityGroup& group, const GroupRowFacts& facts) {
    GroupRowLook look;
    look.key = group.key();
    look.display = group.display;
    look.kind = group.kind();
    look.decision = group.decision;
    // The row is selected only when the model has a selected key and that key equals this group's
    // key.
    look.selected = model.selectedKey() && *model.selectedKey() == group.key();
    look.subtitle = groupRowSubtitle(group.decision, look.selected, facts.occurrences, group.kind(), group.token);
    look.documentsLine = groupRowDocumentsLine(facts.documentNames, model.documents().size());
    return look;
}

const GroupRowFonts& GroupRowFonts::get() {
    // The fonts are built once, on the first call, and shared by every later measuring and
    // painting call.
    static const GroupRowFonts fonts = [] {
        GroupRowFonts f;
        f.header = T::f(11).font;
        f.kindTag = T::f(10.5).font;
        f.display = T::f(13.5, {.weight = QFont::Normal}).font;
        f.selectedDisplay = T::f(15, {.weight = QFont::Medium}).font;
        f.subtitle = T::f(11).font;
        f.documents = T::f(10.5).font;
        f.mark = T::f(11).font;
        return f;
    }();
    return fonts;
}

namespace group_row {

// The width is clamped to at least 1, so a very narrow row never passes zero or a negative width
// to text layout.
int textWidth(int rowWidth) { return std::max(1, rowWidth - textLeft - padRight); }

QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    const QFontMetrics fm(font);
    // Empty text still yields one empty line, so its line height is still counted and painted.
    if (text.isEmpty()) return {QString()};
    // Text that fits on one line skips QTextLayout entirely.
    if (fm.horizontalAdvance(text) <= width) return {text};
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // With maxLines 2, the loop emits the first natural line, and the next line takes the whole
    // remainder elided. The result is at most two lines, and the second ends in an ellipsis when
    // the text is cut.
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest of the text, cut with an ellipsis.
            lines << fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// This must follow paint's vertical steps exactly: the header and its gap when selected, the
// display lines, a gap and the subtitle lines, then a gap and one documents line. Both use
// wrappedLines with the same fonts, width and limit of 2, so the line counts match.
int textsHeight(const GroupRowLook& look, int rowWidth) {
    const GroupRowFonts& f = GroupRowFonts::get();
    const int w = textWidth(rowWidth);
    int h = 0;
    if (look.selected) h += lineHeight(f.header) + headerGap;
    h += int(wrappedLines(look.display, displayFont(look), w, 2).size()) * lineHeight(displayFont(look));
    h += lineGap + int(wrappedLines(look.subtitle, f.subtitle, w, 2).size()) * lineHeight(f.subtitle);
    if (!look.documentsLine.isEmpty()) h += lineGap + lineHeight(f.documents);
    return h;
}

int height(const GroupRowLook& look, int rowWidth, int buttonsHeight) {
    int h = padTop + textsHeight(look, rowWidth) + padBottom;
    // The button area and its top gap are added only when there are buttons to place.
    if (buttonsHeight > 0) h += buttonsTop + buttonsHeight;
    return h;
}

void paintStatusMark(QPainter& p, QPointF at, MaskDecision decision) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(at, QSizeF(markSize, markSize));
    const GroupRowFonts& f = GroupRowFonts::get();
    switch (decision) {
    case MaskDecision::undecided:
        p.setPen(QPen(QColor::fromRgba(markOutline), 1.5));
        p.setBrush(Qt::NoBrush);
        // Insetting by half the 1.5 pen width keeps the whole stroke inside the box instead of
        // losing its outer half.
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
        break;
    case MaskDecision::mask:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(markFill));
        p.drawRoundedRect(box, 5, 5);
        p.setPen(QColor::fromRgba(markTick));
        p.setFont(f.mark);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("✓"));
        break;
    case MaskDecision::keep:
        p.setPen(QPen(QColor::fromRgba(markOutline), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.setPen(QColor::fromRgba(markDash));
        p.setFont(f.mark);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("—"));
        break;
    }
    p.restore();
}

void paint(QPainter& p, const QRect& rect, const GroupRowLook& look) {
    const GroupRowFonts& f = GroupRowFonts::get();
    p.save();
    p.setClipRect(rect);
    // A kept group is dimmed unless it is selected. The opacity applies to everything painted
    // after it, including the mark and the texts.
    if (look.decision == MaskDecision::keep && !look.selected) p.setOpacity(0.6);
    if (look.selected) {
        p.fillRect(rect, withAlpha(palette::accent, 0.1));
        p.fillRect(QRect(rect.left(), rect.top(), barWidth, rect.height()), QColor::fromRgba(palette::accent));
    }
    // QRect::bottom() is the last pixel row inside the rect, so this separator sits on the row's
    // own bottom edge.
    p.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), T::text(0.08));

    const int w = textWidth(rect.width());
    const int x = rect.left() + textLeft;
    int y = rect.top() + padTop;

    if (look.selected) {
        const QFontMetrics hm(f.header);
        p.setFont(f.header);
        p.setPen(QColor::fromRgba(headerColour));
        p.drawText(QRect(x, y, w, hm.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("本文で表示中"));
        const QFontMetrics km(f.kindTag);
        const QString kind = kindLabel(look.kind);
        const int tagW = km.horizontalAdvance(kind) + 12;
        // The kind tag is capped at the header line's height and right-aligned at the end of the
        // text column, level with the header text.
        const int tagH = std::min(hm.height(), km.height() + 2);
        const QRectF tag(x + w - tagW, y + (hm.height() - tagH) / 2.0, tagW, tagH);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(T::text(0.16), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(tag.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setFont(f.kindTag);
        p.setPen(T::text(0.6));
        p.drawText(tag, Qt::AlignCenter, kind);
        y += hm.height() + headerGap;
    }

    const QFont& df = displayFont(look);
    const QFontMetrics dm(df);
    // The mark is centred vertically on the first display line, whatever the number of lines.
    paintStatusMark(p, QPointF(rect.left() + padLeft, y + (dm.height() - markSize) / 2.0), look.decision);
    p.setFont(df);
    for (const QString& line : wrappedLines(look.display, df, w, 2)) {
        p.setPen(T::text(1.0));
        p.drawText(QRect(x, y, w, dm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        if (look.decision == MaskDecision::keep) {
            const int baseline = y + dm.ascent();
            // strikeOutPos is measured upward from the baseline, so the strike line is drawn
            // across each line's own advance width for kept groups.
            const qreal strikeY = baseline - dm.strikeOutPos() + 0.5;
            p.setPen(QPen(QColor::fromRgba(strikeColour), std::max(1, dm.lineWidth())));
            p.drawLine(QPointF(x, strikeY), QPointF(x + dm.horizontalAdvance(line), strikeY));
        }
        y += dm.height();
    }

    y += lineGap;
    const QFontMetrics sm(f.subtitle);
    p.setFont(f.subtitle);
    // Only an undecided, unselected row gets the separate subtitle colour; every other row uses
    // the muted text colour.
    p.setPen(look.decision == MaskDecision::undecided && !look.selected ? QColor::fromRgba(undecidedSubtitle)
                                                                        : T::text(0.5));
    for (const QString& line : wrappedLines(look.subtitle, f.subtitle, w, 2)) {
        p.drawText(QRect(x, y, w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += sm.height();
    }

    if (!look.documentsLine.isEmpty()) {
        y += lineGap;
        const QFontMetrics om(f.documents);
        p.setFont(f.documents);
        p.setPen(T::text(0.4));
        p.drawText(QRect(x, y, w, om.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   om.elidedText(look.documentsLine, Qt::ElideRight, w));
    }
    p.restore();
}

}  // namespace group_row

GroupRow::GroupRow(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(&model),
      mask_(new Btn(QStringLiteral("✓ マスクする"), [this] { decide(MaskDecision::mask); }, BtnKind::primary,
                    group_row::buttonSize, this)),
      keep_(new Btn(QStringLiteral("このまま残す"), [this] { decide(MaskDecision::keep); }, BtnKind::secondary,
                    group_row::buttonSize, this)),
      undecide_(new Btn(QStringLiteral("未確認に戻す"), [this] { decide(MaskDecision::undecided); }, BtnKind::ghost,
                        group_row::buttonSize, this)) {
    setObjectName(QStringLiteral("selectedGroupRow"));
    mask_->setObjectName(QStringLiteral("maskButton"));
    keep_->setObjectName(QStringLiteral("keepButton"));
    undecide_->setObjectName(QStringLiteral("undecideButton"));
    setCursor(Qt::PointingHandCursor);
    // Height-for-width in the size policy makes parent layouts ask heightForWidth, because the
    // height grows as the width shrinks.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void GroupRow::setLook(const GroupRowLook& look) {
    look_ = look;
    // "未確認に戻す" is hidden when the group is already undecided, and arrangeButtons skips it in the
    // same case, so no space is kept for it.
    undecide_->setVisible(look.decision != MaskDecision::undecided);
    arrangeButtons(width(), true);
    update();
}

void GroupRow::decide(MaskDecision decision) {
    // The model's notification may replace this row: take the key first.
    const QString key = look_.key;
    if (model_) model_->setDecision(key, decision);
}

// Flows the buttons from textLeft and starts a new line when the next one would pass the right
// edge. For example, with 180 pixels between left and right, buttons 100 wide and a gap of 8, the
// second would end at 108+100=208 > 180, so it wraps. With apply false it only measures.
int GroupRow::arrangeButtons(int width, bool apply) const {
    const int left = group_row::textLeft;
    const int right = std::max(left + 1, width - group_row::padRight);
    int x = left;
    int y = 0;
    int lineHeight = 0;
    // The buttons start below the texts as measured at this same width, so they move down when the
    // text wraps onto more lines.
    const int top = group_row::padTop + group_row::textsHeight(look_, width) + group_row::buttonsTop;
    for (Btn* b : {mask_, keep_, undecide_}) {
        if (b == undecide_ && look_.decision == MaskDecision::undecided) continue;
        const QSize s = b->sizeHint();
        if (x > left && x + s.width() > right) {
            x = left;
            y += lineHeight + group_row::buttonGap;
            lineHeight = 0;
        }
        if (apply) b->setGeometry(QRect(QPoint(x, top + y), s));
        x += s.width() + group_row::buttonGap;
        lineHeight = std::max(lineHeight, s.height());
    }
    // Only the button block's height is returned; group_row::height adds the paddings and the top
    // gap.
    return y + lineHeight;
}

int GroupRow::heightForWidth(int width) const { return group_row::height(look_, width, arrangeButtons(width, false)); }

// The preferred size uses a width of 396 and the height that width needs.
QSize GroupRow::sizeHint() const { return {396, heightForWidth(396)}; }

void GroupRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    group_row::paint(p, rect(), look_);
}

void GroupRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width changes the text wrapping and the button lines, so the buttons are placed again.
    arrangeButtons(width(), true);
}

void GroupRow::mouseReleaseEvent(QMouseEvent* event) {
    // Selection happens on a left-button release inside the row, so releasing after dragging
    // outside selects nothing, and nothing happens once the model is gone.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && model_) {
        model_->selectGroup(look_.key);
    }
}

}  // namespace inkshade
