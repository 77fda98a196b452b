/*
 * Tests the help dialog: the splitBoldMarkup helper, the fixed labels the dialog shows and their
 * order, each way of closing it, and its layout on low and tall windows. OpenHelp shows a test
 * window, opens the dialog over it, and keeps the QCoro task that showHelpDialog returns. A test
 * treats the dialog as closed once that task is ready and no HelpDialog child remains in the
 * window.
 */
#include "ui/help_dialog.h"

#include "ui/widget_test_support.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace inkshade {
namespace {

// Each "**" switches between plain and bold, starting plain. A leading marker therefore gives an
// empty plain first piece, an unmatched marker makes the rest bold, "****" gives three empty
// pieces, and a null string gives one empty plain piece.
TEST(BoldMarkup, SplitsAtEveryMarkerAndBoldsTheOddPieces) {
    struct Case {
        QString text;
        QList<MarkupPiece> pieces;
    };
    const Case cases[] = {
        {QStringLiteral("**太字。**説明"), {{"", false}, {"太字。", true}, {"説明", false}}},
        {QStringLiteral("前**後ろ全部"), {{"前", false}, {"後ろ全部", true}}},
        {QStringLiteral("印なし"), {{"印なし", false}}},
        {QStringLiteral("a**b**c**d"), {{"a", false}, {"b", true}, {"c", false}, {"d", true}}},
        {QStringLiteral("****"), {{"", false}, {"", true}, {"", false}}},
        {QString(), {{"", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(splitBoldMarkup(c.text), c.pieces);
    }
}

// Members are initialised in declaration order, so the window exists before showHelpDialog
// receives it. The dialog is then found among that window's children.
struct OpenHelp {
    std::unique_ptr<QWidget> window;
    QCoro::Task<void> task;
    HelpDialog* dialog;

    explicit OpenHelp(QSize size = {1280, 860})
        : window(test::shownWindow(size)), task(showHelpDialog(window.get())) {
        dialog = window->findChild<HelpDialog*>();
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
    }
};

TEST(HelpDialog, ShowsItsFixedTextsInOrder) {
    OpenHelp help;
    QStringList texts;
    for (QLabel* label : help.dialog->findChildren<QLabel*>()) {
        // A label holding bold markup keeps its source text in a "markup" property. Reading that
        // property when it is set compares the text with its "**" markers instead of the converted
        // rich text.
        const QVariant markup = label->property("markup");
        texts << (markup.isValid() ? markup.toString() : label->text());
    }
    const QStringList expected = {
        "Inkshade の使い方",
        "基本の流れ",
        "1.", "ファイルを開く（ドラッグ&ドロップ・⌘O）",
        "2.", "見つかった候補を1件ずつ「マスクする／このまま残す」で決める",
        "3.", "全部決めると書き出せるようになる",
        "全部まとめて処理する機能は置いていません。何を伏せるべきかは文書の渡し先で変わるためです。",
        "キーボードだけで決める",
        "↑ ↓", "候補を選ぶ",
        "J", "マスクする（次の未確認へ進む）",
        "K", "このまま残す（次の未確認へ進む）",
        "⌘Z", "直前の判断を取り消す",
        "⌘O", "ファイルを開く",
        "このソフトでできないこと",
        "**一次防御であり、完全な匿名化ではありません。**マスクしても、残った情報の組み合わせから個人が特定される（再識別）ことがあります。公開する文書には、この結果をそのまま使わないでください",
        "**自動検出は候補を出すところまでです。**文脈によっては伏せるべきものを拾えません。書き出す前に必ず目視で確認してください",
        "**手書きは読み取れません。**押印・署名・記入欄は対象外です（該当するページがあれば画面に警告が出ます）",
        "**スキャンした文書や貼り込まれた画像は自動で読み取ります。**読み取れなかった文字はマスクの対象になりません。読み取りを使ったページは画面に表示されるので、そのページはとくに念入りにご確認ください",
        "**元のファイルは変更しません。**マスクした結果は別のファイルとして書き出されます",
    };
    // The whole list must match, so any added, missing or reordered label fails this check.
    EXPECT_EQ(texts, expected);
    ASSERT_NE(test::buttonWithText(help.dialog, "閉じる"), nullptr);
    EXPECT_EQ(help.dialog->content()->width(), 520);

    // The first limit is drawn with its sentence bold and the explanation plain, without markers.
    const QList<QLabel*> labels = help.dialog->findChildren<QLabel*>();
    // In child order, the first label carrying a markup property is the first limit.
    const auto rich = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->property("markup").isValid(); });
    ASSERT_NE(rich, labels.end());
    // The label's displayed text is the converted form: the first bold piece is wrapped in a
    // weight-700 span and the markers are gone.
    EXPECT_TRUE((*rich)->text().startsWith(
        "<span style=\"font-weight:700\">一次防御であり、完全な匿名化ではありません。</span>マスクしても"));
}

TEST(HelpDialog, EveryWayOfClosingCompletesIt) {
    struct Case {
        const char* how;
        std::function<void(HelpDialog*)> close;
    };
    const Case cases[] = {
        {"閉じる", [](HelpDialog* d) { test::clickOn(test::buttonWithText(d, "閉じる")); }},
        {"Escape", [](HelpDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"click outside", [](HelpDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A fresh dialog for each case, so one close path cannot affect the next.
        OpenHelp help;
        // A click on the card itself keeps the dialog open.
        QTest::mouseClick(help.dialog, Qt::LeftButton, {}, help.dialog->card()->geometry().topLeft() + QPoint(30, 8));
        EXPECT_FALSE(help.task.isReady());
        c.close(help.dialog);
        // Closing may finish on a later event pass, so the test waits for readiness instead of
        // checking it immediately.
        ASSERT_SOON(help.task.isReady());
        ASSERT_SOON(help.window->findChild<HelpDialog*>() == nullptr);
    }
}

TEST(HelpDialog, AWindowClosedUnderItStillCompletesIt) {
    OpenHelp help;
    // Destroying the host window while the dialog is open must still finish the task, so an
    // awaiting caller is not left hanging.
    help.window.reset();
    ASSERT_SOON(help.task.isReady());
}

TEST(HelpDialog, ContentScrollsOnALowWindowWhileTitleAndCloseStayInView) {
    // At 420 high, the card has to fit between 0 and 420 by giving its content a scroll range.
    OpenHelp help({1080, 420});
    const QRect card = help.dialog->card()->geometry();
    EXPECT_GE(card.top(), 0);
    EXPECT_LE(card.bottom(), 420);
    auto* scroll = help.dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    QAbstractButton* close = test::buttonWithText(help.dialog, "閉じる");
    const QRect closeRect(close->mapTo(help.window.get(), QPoint()), close->size());
    // The close button's rectangle, mapped into window coordinates, must lie wholly inside the
    // window.
    EXPECT_TRUE(help.window->rect().contains(closeRect));
    const QLabel* title = test::labelsWithText(help.dialog, "Inkshade の使い方").value(0);
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->mapTo(help.window.get(), QPoint()).y(), 0);

    // On a tall window nothing scrolls.
    OpenHelp tall({1280, 1400});
    // At 1400 high, a maximum of 0 means the scroll area has no range to scroll.
    EXPECT_EQ(tall.dialog->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace inkshade
