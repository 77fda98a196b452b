/*
 * Checks the final check dialog, both opened through QtDialogs::finalCheck as an awaitable task
 * and built directly. Only the confirming button resolves the task to true; Escape, "戻る", a click
 * outside the card and a destroyed parent window all give false. It also checks the button order
 * and colours, the card's drawn colour, and that Tab stays inside the dialog until it closes and
 * returns the focus.
 */
#include "ui/final_check_dialog.h"
#include "ui/qt_dialogs.h"
#include "ui/theme.h"

#include "support/coro.h"
#include "ui/widget_test_support.h"

#include <QApplication>
#include <QLineEdit>

#include <QLabel>

namespace inkshade {
namespace {

TEST(FinalCheck, AnswersTrueOnlyForTheConfirmingButton) {
    struct Case {
        const char* how;
        std::function<void(FinalCheckDialog*)> answer;
        bool expected;
    };
    const Case cases[] = {
        {"confirm", [](FinalCheckDialog* d) { test::clickOn(test::buttonWithText(d, "コピーする")); }, true},
        {"戻る", [](FinalCheckDialog* d) { test::clickOn(test::buttonWithText(d, "戻る")); }, false},
        {"Escape", [](FinalCheckDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"click outside", [](FinalCheckDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(10, 850)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto window = test::shownWindow();
        QtDialogs dialogs;
        QCoro::Task<bool> answer = dialogs.finalCheck(window.get(), QStringLiteral("コピーする"),
                                                       QStringLiteral("マスク済みテキストをクリップボードにコピーします。"));
        // The dialog is found as a child of the window while the task is still pending.
        auto* dialog = window->findChild<FinalCheckDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(test::labelsWithText(dialog, "仕上げの確認をお願いします").size(), 1);
        // The message given to finalCheck is followed by a blank line and a fixed reminder to
        // check by eye.
        EXPECT_EQ(test::labelsWithText(dialog,
                                       "マスク済みテキストをクリップボードにコピーします。\n\n"
                                       "自動検出は候補を提示するところまでです。最後に目視でご確認ください。")
                      .size(),
                  1);
        // A click on the card between its texts answers nothing.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().topLeft() + QPoint(12, 12));
        QCoreApplication::processEvents();
        EXPECT_FALSE(answer.isReady());

        c.answer(dialog);
        // The task has to resolve first and the dialog has to leave the window afterwards.
        ASSERT_SOON(answer.isReady());
        EXPECT_EQ(runTask(std::move(answer)), c.expected);
        ASSERT_SOON(window->findChild<FinalCheckDialog*>() == nullptr);
    }
}

TEST(FinalCheck, AWindowClosedUnderItAnswersFalse) {
    auto window = test::shownWindow();
    QtDialogs dialogs;
    QCoro::Task<bool> answer = dialogs.finalCheck(window.get(), QStringLiteral("書き出す"), QStringLiteral("x"));
    // Destroying the parent while the dialog is open resolves the pending task to false.
    window.reset();
    ASSERT_SOON(answer.isReady());
    EXPECT_FALSE(runTask(std::move(answer)));
}

TEST(FinalCheck, ButtonsInOrderAndTheirColours) {
    auto window = test::shownWindow();
    FinalCheckDialog dialog(window.get(), QStringLiteral("書き出す"), QStringLiteral("黒塗りPDFを保存します。"));
    dialog.open();
    auto buttons = dialog.findChildren<SheetButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("戻る"));
    // "戻る" is drawn in the text colour at 70%, and the confirming button in the accent colour to
    // its right.
    EXPECT_EQ(buttons[0]->color().rgba(), T::text(0.7).rgba());
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("書き出す"));
    EXPECT_EQ(buttons[1]->color().rgba(), palette::accent);
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
    // The card is drawn in the raised colour over the dimmed window.
    const QImage image = test::grabImage(window.get());
    const QRect card = dialog.card()->geometry();
    EXPECT_TRUE(test::colourNear(image.pixel(card.left() + 4, card.center().y()), palette::raised));
    test::saveGrab(window.get(), "final check");
}

TEST(FinalCheck, TabStaysInsideTheDialog) {
    auto window = test::shownWindow();
    auto* outside = new QLineEdit(window.get());
    outside->show();
    outside->setFocus();
    FinalCheckDialog dialog(window.get(), QStringLiteral("書き出す"), QStringLiteral("x"));
    dialog.open();
    // Five Tabs, more than the dialog's two buttons, to show that the focus wraps within the
    // dialog.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(dialog.isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &dialog);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Closing gives the focus back to where it was.
    EXPECT_EQ(QApplication::focusWidget(), outside);
}

}  // namespace
}  // namespace inkshade
