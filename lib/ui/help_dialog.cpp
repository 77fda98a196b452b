/*
 * Builds the help sheet from fixed texts and shows it. The constructor stacks a title, a
 * fixed-width content column inside a scroll area that asks for the column's full height, and a
 * close button. The column's pieces come from the _section, _steps, _note, _keys and _limits
 * helpers, which read the static text tables below. Limit texts carry "**" markers:
 * splitBoldMarkup cuts them into alternating plain and bold runs, and _rich turns those into
 * escaped rich text. showHelpDialog opens the sheet, awaits its end and then schedules its
 * deletion.
 */
#include "ui/help_dialog.h"

#include "ui/dialog_outcome.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>


namespace inkshade {

QList<MarkupPiece> splitBoldMarkup(const QString& text) {
    QList<MarkupPiece> pieces;
    // Splitting at every marker and keeping empty parts means odd indices are always the insides
    // of marker pairs. "a**b**c" gives "a", bold "b", "c"; "**x**y" gives "", bold "x", "y"; an
    // empty text gives one empty plain piece.
    const QStringList parts = text.split(QStringLiteral("**"), Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) pieces.append({parts[i], i % 2 == 1});
    return pieces;
}

namespace {

// The pixel width the content column is fixed to, and the width the scroll area measures its
// content at.
constexpr int contentWidth = 520;

QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    style.applyTo(label);
    label->setWordWrap(true);
    // Plain text, so a fixed text is never read as markup; _rich switches its own label to rich
    // text after escaping.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A scroll area that asks for the whole height of its content, so the dialog is as tall as its
// content until the window is too low; then the area scrolls.
class FitScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const QWidget* w = widget();
        if (!w) return QScrollArea::sizeHint();
        // The vertical bar's width is added so that the bar, when shown, does not cover the
        // fixed-width column.
        const int width = contentWidth + verticalScrollBar()->sizeHint().width();
        // With height-for-width, the wrapped labels are measured at the column's real width;
        // otherwise the widget's own hint is used.
        const int height = w->hasHeightForWidth() ? w->heightForWidth(contentWidth) : w->sizeHint().height();
        return {width, height};
    }
    // A zero minimum height lets the layout squeeze the area below its content's height, which is
    // when it starts to scroll.
    QSize minimumSizeHint() const override { return {sizeHint().width(), 0}; }
};

// The amber box that lists the limits.
class WarningBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintWarningBox(p, rect());
    }
};

// A key's name in a small framed box.
class KeyCap : public QLabel {
public:
    explicit KeyCap(const QString& key) : QLabel(key) {
        T::f(11, {.alpha = 0.9}).applyTo(this);
        setAlignment(Qt::AlignCenter);
        setFixedWidth(54);
        setContentsMargins(0, 2, 0, 2);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(T::divider(), 1));
        // The half-pixel inset puts the 1-pixel pen on whole pixels, so the frame stays sharp and
        // inside the rect.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        // The frame's painter is ended before the label paints its text over the frame, because
        // the base paint opens its own painter on the same widget.
        p.end();
        QLabel::paintEvent(event);
    }
};

// Lines of a lead (a number, a key cap) and a text beside it (size 12.5 at 0.85), 5 apart.
QWidget* lineList(const QList<std::pair<QWidget*, QString>>& lines, int gap) {
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const auto& [lead, text] : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(lead);
        row->addSpacing(gap);
        // Stretch 1 gives the text all the width left after the lead and the gap, so the text
        // wraps there.
        row->addWidget(styledLabel(text, T::f(12.5, {.alpha = 0.85})), 1);
        rows->addLayout(row);
        // This spacing follows every row, the last one included.
        rows->addSpacing(5);
    }
    return box;
}

const QStringList& stepTexts() {
    static const QStringList texts = {
        QStringLiteral("ファイルを開く（ドラッグ&ドロップ・⌘O）"),
        QStringLiteral("見つかった候補を1件ずつ「マスクする／このまま残す」で決める"),
        QStringLiteral("全部決めると書き出せるようになる"),
    };
    return texts;
}

const QList<std::pair<QString, QString>>& keyLines() {
    static const QList<std::pair<QString, QString>> lines = {
        {QStringLiteral("↑ ↓"), QStringLiteral("候補を選ぶ")},
        {QStringLiteral("J"), QStringLiteral("マスクする（次の未確認へ進む）")},
        {QStringLiteral("K"), QStringLiteral("このまま残す（次の未確認へ進む）")},
        {QStringLiteral("⌘Z"), QStringLiteral("直前の判断を取り消す")},
        {QStringLiteral("⌘O"), QStringLiteral("ファイルを開く")},
    };
    return lines;
}

const QStringList& limitTexts() {
    static const QStringList texts = {
        QStringLiteral("**一次防御であり、完全な匿名化ではありません。**マスクしても、残った情報の組み合わせから個人が特定される（再識別）ことがあります。公開する文書には、この結果をそのまま使わないでください"),
        QStringLiteral("**自動検出は候補を出すところまでです。**文脈によっては伏せるべきものを拾えません。書き出す前に必ず目視で確認してください"),
        QStringLiteral("**手書きは読み取れません。**押印・署名・記入欄は対象外です（該当するページがあれば画面に警告が出ます）"),
        QStringLiteral("**スキャンした文書や貼り込まれた画像は自動で読み取ります。**読み取れなかった文字はマスクの対象になりません。読み取りを使ったページは画面に表示されるので、そのページはとくに念入りにご確認ください"),
        QStringLiteral("**元のファイルは変更しません。**マスクした結果は別のファイルとして書き出されます"),
    };
    return texts;
}

}  // namespace

HelpDialog::HelpDialog(QWidget* over) : ModalSheet(over) {
    setObjectName(QStringLiteral("helpDialog"));
    QVBoxLayout* layout = cardLayout();

    QLabel* title = styledLabel(QStringLiteral("Inkshade の使い方"), T::f(16));
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    layout->addSpacing(16);

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("helpContent"));
    // A fixed width keeps wrapping independent of the sheet's width; FitScrollArea measures at the
    // same width.
    content_->setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_section(QStringLiteral("基本の流れ")));
    column->addWidget(_steps());
    column->addWidget(_note());
    column->addWidget(_section(QStringLiteral("キーボードだけで決める")));
    column->addWidget(_keys());
    column->addSpacing(22);
    column->addWidget(_limits());
    // When the area is taller than the column, the stretch keeps the sections at the top.
    column->addStretch(1);

    auto* scroll = new FitScrollArea;
    scroll->setObjectName(QStringLiteral("helpScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizable, so the content follows the viewport's height; its width stays fixed.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content_);
    // Drawn on the card: neither the area nor its content fills a background of its own.
    scroll->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    // Stretch 1 gives the scroll area all the height the card has to spare between the title and
    // the button row.
    layout->addWidget(scroll, 1);

    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new SheetButton(QStringLiteral("閉じる"), QColor::fromRgba(palette::accent), 13);
    close->setObjectName(QStringLiteral("close"));
    // done(0) closes the sheet; showHelpDialog does not read the result.
    connect(close, &QAbstractButton::clicked, this, [this] { done(0); });
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

QWidget* HelpDialog::_section(const QString& heading) {
    QLabel* label = styledLabel(heading, T::f(13, {.weight = QFont::Bold}));
    label->setContentsMargins(0, 6, 0, 8);
    return label;
}

QWidget* HelpDialog::_steps() {
    QList<std::pair<QWidget*, QString>> lines;
    for (qsizetype i = 0; i < stepTexts().size(); ++i) {
        QLabel* number = styledLabel(QString::number(i + 1) + QStringLiteral("."), T::f(12.5, {.alpha = 0.5}));
        // A fixed width for the numbers lines all step texts up at one left edge.
        number->setFixedWidth(20);
        number->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lines.append({number, stepTexts()[i]});
    }
    return lineList(lines, 0);
}

QWidget* HelpDialog::_note() {
    QLabel* label = styledLabel(
        QStringLiteral("全部まとめて処理する機能は置いていません。何を伏せるべきかは文書の渡し先で変わるためです。"),
        T::f(11.5, {.alpha = 0.55}));
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

QWidget* HelpDialog::_keys() {
    QList<std::pair<QWidget*, QString>> lines;
    for (const auto& [key, meaning] : keyLines()) lines.append({new KeyCap(key), meaning});
    return lineList(lines, 12);
}

QWidget* HelpDialog::_limits() {
    auto* box = new WarningBox;
    box->setObjectName(QStringLiteral("limits"));
    auto* column = new QVBoxLayout(box);
    // The bottom margin is 6 because each item is followed by 8 of spacing, so the last item ends
    // 14 above the box's edge, as on the other sides.
    column->setContentsMargins(14, 14, 14, 6);
    column->setSpacing(0);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new IconView(Icon::warning, 17, QColor::fromRgba(palette::warning)));
    heading->addWidget(styledLabel(QStringLiteral("このソフトでできないこと"),
                                   T::f(12.5, {.weight = QFont::Bold})), 1);
    column->addLayout(heading);
    column->addSpacing(10);
    for (const QString& item : limitTexts()) {
        column->addWidget(_rich(item, 12, 0.9));
        column->addSpacing(8);
    }
    return box;
}

QWidget* HelpDialog::_rich(const QString& text, qreal size, qreal alpha) {
    QString html;
    for (const MarkupPiece& piece : splitBoldMarkup(text)) {
        // Each piece is escaped before it is wrapped, so only the added span tags act as markup.
        const QString escaped = piece.text.toHtmlEscaped();
        html += piece.bold ? QStringLiteral("<span style=\"font-weight:700\">") + escaped + QStringLiteral("</span>")
                           : escaped;
    }
    QLabel* label = styledLabel(html, T::f(size, {.alpha = alpha}));
    label->setTextFormat(Qt::RichText);
    // The unconverted text, markers included, is kept on the label as a dynamic property.
    label->setProperty("markup", text);
    return label;
}

QCoro::Task<void> showHelpDialog(QWidget* over) {
    // A QPointer, because the sheet can be destroyed while the coroutine waits; it then reads as
    // null and deleteLater is skipped.
    QPointer<HelpDialog> dialog = new HelpDialog(over);
    dialog->open();
    QCoro::Task<int> closing = finishedOrGone<ModalSheet>(dialog.data());
    co_await std::move(closing);
    // deleteLater defers the deletion to the event loop, so it happens after the sheet's closing
    // has been handled.
    if (dialog) dialog->deleteLater();
}

}  // namespace inkshade
