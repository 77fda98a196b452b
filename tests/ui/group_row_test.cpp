/*
 * Tests the review list's group rows at three levels: the text helpers groupRowSubtitle and
 * groupRowDocumentsLine, the row looks ReviewPanel builds from a loaded model, and the pixels and
 * buttons of rows drawn in a live window. Scene builds the window with fake services, and its
 * model drives the panel through load, setDecision, decide and selectGroup. After changing the
 * model, each test runs QCoreApplication::processEvents before it reads rowLook or grabs pixels,
 * so the panel has applied the change. grabRow maps a list item's rectangle into window
 * coordinates, so pixel checks can use offsets relative to the row.
 */
#include "ui/group_row.h"
#include "ui/main_window_fixture.h"
#include "ui/review_panel.h"

#include <QListView>

namespace inkshade {
namespace {

using test::colourNear;
using test::over;
using test::Scene;

// The table pins these rules. A kept row shows the kind and the keep text whatever its selection
// or count, even with 5 occurrences. In these cases the occurrence prefix appears only where the
// count is above one (2, 12, 3), and never on an unselected undecided row. An unselected undecided
// row shows the unreviewed label and the kind instead of the replacement name.
TEST(GroupRow, SubtitleByDecisionSelectionAndOccurrences) {
    struct Case {
        MaskDecision decision;
        bool selected;
        int occurrences;
        const char* expected;
    };
    const Case cases[] = {
        {MaskDecision::keep, false, 1, "人名 ・ このまま残す（マスクしません）"},
        {MaskDecision::keep, true, 5, "人名 ・ このまま残す（マスクしません）"},
        {MaskDecision::mask, false, 1, "マスクする → [人名A]"},
        {MaskDecision::mask, true, 2, "本文の2箇所 ・ マスクする → [人名A]"},
        {MaskDecision::mask, false, 12, "本文の12箇所 ・ マスクする → [人名A]"},
        {MaskDecision::undecided, true, 0, "差し替え名 [人名A]"},
        {MaskDecision::undecided, true, 3, "本文の3箇所 ・ 差し替え名 [人名A]"},
        {MaskDecision::undecided, false, 3, "未確認 ・ 人名"},
    };
    for (const Case& c : cases) {
        // All rows share one EXPECT, so tagging each failure with its expected text shows which
        // row broke.
        SCOPED_TRACE(c.expected);
        // The kind and the replacement name are fixed, so only the decision, the selection and the
        // count vary between rows.
        EXPECT_EQ(groupRowSubtitle(c.decision, c.selected, c.occurrences, EntityKind::person, QStringLiteral("[人名A]")),
                  c.expected);
    }
}

// The rules pinned here: the line is empty with no names or with only one file open. When the
// number of names equals the number of open files, it says "in all N" without listing them.
// Otherwise it gives the count and the names joined by " / ", and duplicate names are kept rather
// than merged.
TEST(GroupRow, DocumentsLine) {
    struct Case {
        QStringList names;
        qsizetype open;
        const char* expected;
    };
    const Case cases[] = {
        {{"a.txt"}, 1, ""},
        {{}, 3, ""},
        {{"a.txt", "b.txt"}, 2, "全2ファイルに登場"},
        {{"a.txt", "c.txt"}, 3, "2ファイルに登場: a.txt / c.txt"},
        {{"a.txt", "a.txt"}, 3, "2ファイルに登場: a.txt / a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(groupRowDocumentsLine(c.names, c.open), c.expected);
    }
}

TEST(GroupRow, RowsReadOccurrencesAndDocumentsFromTheModel) {
    Scene s;
    // 山田太郎 occurs twice in a.txt and once in b.txt (3 occurrences, 2 files), 佐藤花子 occurs in a.txt
    // and c.txt, and 鈴木一郎 occurs once, only in c.txt.
    s.services->names = {QStringLiteral("山田太郎"), QStringLiteral("佐藤花子"), QStringLiteral("鈴木一郎")};
    s.load({s.textFile("a.txt", "山田太郎と山田太郎、佐藤花子"), s.textFile("b.txt", "山田太郎"),
            s.textFile("c.txt", "鈴木一郎、佐藤花子")});
    auto* panel = s.view().findChild<ReviewPanel*>();
    ASSERT_EQ(panel->rowCount(), 3);
    // Masking every group puts each subtitle into its mask form, so the occurrence counts taken
    // from the model show up in the prefix.
    for (const EntityGroupPtr& g : s.model().groups()) s.model().setDecision(g->key(), MaskDecision::mask);
    QCoreApplication::processEvents();
    QHash<QString, GroupRowLook> looks;
    // Looks are keyed by display text, so the checks do not depend on the order of the rows.
    for (int i = 0; i < panel->rowCount(); ++i) looks.insert(panel->rowLook(i).display, panel->rowLook(i));
    EXPECT_EQ(looks["山田太郎"].subtitle, "本文の3箇所 ・ マスクする → ■■■");
    EXPECT_EQ(looks["山田太郎"].documentsLine, "2ファイルに登場: a.txt / b.txt");
    EXPECT_EQ(looks["佐藤花子"].documentsLine, "2ファイルに登場: a.txt / c.txt");
    // A single occurrence in the body gives no count prefix.
    EXPECT_EQ(looks["鈴木一郎"].subtitle, "マスクする → ■■■");
    EXPECT_EQ(looks["鈴木一郎"].documentsLine, "1ファイルに登場: c.txt");

    // With one document open the line is gone even where the group occurs.
    runTask(s.model().closeDocument(s.model().documents()[2]->id));
    // The third document is closed before the second so that index 1 still names b.txt; this
    // leaves only a.txt open.
    runTask(s.model().closeDocument(s.model().documents()[1]->id));
    s.settle();
    // Only at least one row is required, so the check does not depend on how many groups survive
    // the closes.
    ASSERT_GE(panel->rowCount(), 1);
    EXPECT_EQ(panel->rowLook(0).documentsLine, "");
}

// The window's pixels of a list row, and where the row lies in them.
struct RowPixels {
    QImage image;
    QRect rect;
    // x and y are offsets from the row's top-left corner, so at(0, 0) is the row's first pixel
    // within the window image.
    QRgb at(int x, int y) const { return image.pixel(rect.left() + x, rect.top() + y); }
};

// Events are processed first so the list has laid out pending changes. Then the viewport-relative
// visualRect is mapped into s.app's coordinates, to be indexed against the image from s.grab().
RowPixels grabRow(Scene& s, int row) {
    QListView* list = s.view().findChild<ReviewPanel*>()->groupList();
    QCoreApplication::processEvents();
    const QRect r = list->visualRect(list->model()->index(row, 0));
    const QPoint topLeft = list->viewport()->mapTo(s.app.get(), r.topLeft());
    return {s.grab(), QRect(topLeft, r.size())};
}

TEST(GroupRow, StatusMarksAndRowLookInPixels) {
    Scene s;
    // Four groups: row 0 stays undecided, row 1 is masked, row 2 is kept and row 3 is selected.
    s.loadTextWithGroups(4);
    s.decide(1, MaskDecision::mask, 1);
    s.decide(1, MaskDecision::keep, 2);
    s.model().selectGroup(s.model().groups()[3]->key());
    const QRgb bg = palette::background;
    const int markTop = group_row::padTop + 1;  // the mark is centred on the first line (20 high)
    const int markLeft = group_row::padLeft;

    // Undecided: an outline 1.5 wide, empty inside.
    RowPixels undecided = grabRow(s, 0);
    // markTop + 9 sits about halfway down the mark's left edge. The tolerance of 6 allows for
    // anti-aliasing on the stroke, which is 1.5 wide.
    EXPECT_TRUE(colourNear(undecided.at(markLeft, markTop + 9), 0xFF7A7A7A, 6));
    EXPECT_TRUE(colourNear(undecided.at(markLeft + 4, markTop + 4), bg));
    // Column 0 is where a selected row's left bar would be drawn.
    EXPECT_TRUE(colourNear(undecided.at(0, 20), bg)) << "no bar on an unselected row";

    // Masked: filled.
    RowPixels masked = grabRow(s, 1);
    EXPECT_TRUE(colourNear(masked.at(markLeft + 3, markTop + 3), 0xFF5E5E5E));
    // Two points far apart inside the mark both carry the fill colour, which shows it is filled
    // and not just outlined.
    EXPECT_TRUE(colourNear(masked.at(markLeft + 9, markTop + 15), 0xFF5E5E5E));

    // Kept and unselected: an outline 1 wide, the whole row at opacity 0.6.
    RowPixels kept = grabRow(s, 2);
    // The expected colour is the mark grey blended into bg at 0.6, because the whole kept row is
    // drawn faded.
    EXPECT_TRUE(colourNear(kept.at(markLeft, markTop + 9), over(0xFF7A7A7A, 0.6, bg), 6));
    EXPECT_TRUE(colourNear(kept.at(markLeft + 3, markTop + 3), bg));
    // Its display text is struck through in grey across its whole width.
    const QFontMetrics dm(GroupRowFonts::get().display);
    // The baseline lies at padTop + ascent from the row's top, and the strike line sits
    // strikeOutPos above it.
    const int strikeY = group_row::padTop + dm.ascent() - dm.strikeOutPos();
    const int textWidth = dm.horizontalAdvance(s.model().groups()[2]->display);
    int struck = 0;
    for (int x = group_row::textLeft; x < group_row::textLeft + textWidth; ++x) {
        const QRgb c = kept.at(x, strikeY);
        // A column counts as struck when it is close to the faded grey or lighter than it, so
        // anti-aliased glyph edges still pass.
        struck += colourNear(c, over(0xFF7A7A7A, 0.6, bg), 8) || qGray(c) > qGray(over(0xFF7A7A7A, 0.6, bg));
    }
    // More than nine tenths of the columns must be struck. For example, text 100 pixels wide needs
    // at least 91 struck columns, since 100 * 9 / 10 is 90 and the check is strictly greater.
    EXPECT_GT(struck, textWidth * 9 / 10);

    // Selected: the bar along the left edge and the tinted background.
    RowPixels selected = grabRow(s, 3);
    // The selected background is the accent at 0.1 blended over bg.
    const QRgb tint = over(palette::accent, 0.1, bg);
    // Column 1 at mid-height lies inside the accent bar; the next two checks sample opposite
    // interior corners for the tint.
    EXPECT_TRUE(colourNear(selected.at(1, selected.rect.height() / 2), palette::accent));
    EXPECT_TRUE(colourNear(selected.at(selected.rect.width() - 6, selected.rect.height() - 4), tint));
    EXPECT_TRUE(colourNear(selected.at(4, 4), tint));
    s.saveGrab("group_rows");

    // Selecting the kept row brings it back to full opacity.
    s.model().selectGroup(s.model().groups()[2]->key());
    RowPixels keptSelected = grabRow(s, 2);
    const int headerLine = QFontMetrics(GroupRowFonts::get().header).height() + 4;
    const int bigLine = QFontMetrics(GroupRowFonts::get().selectedDisplay).height();
    const int top = group_row::padTop + headerLine + (bigLine - group_row::markSize) / 2;
    // Blending at 1.0 over the tint means the 0.6 fade is gone once the row is selected.
    EXPECT_TRUE(colourNear(keptSelected.at(markLeft, top + 9), over(0xFF7A7A7A, 1.0, tint), 6));
}

TEST(GroupRow, SelectedRowHeaderButtonsAndClicks) {
    Scene s;
    s.loadTextWithGroups(3);
    auto* panel = s.view().findChild<ReviewPanel*>();
    QListView* list = panel->groupList();
    const QString first = s.model().groups()[0]->key();
    const QString second = s.model().groups()[1]->key();
    // Loading selects the first group, so its row is the selected one before any click.
    ASSERT_EQ(s.model().selectedKey(), first);
    GroupRow* row = panel->selectedRow();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->look().selected);
    // Undecided: two buttons.
    EXPECT_TRUE(row->maskButton()->isVisibleTo(row));
    EXPECT_TRUE(row->keepButton()->isVisibleTo(row));
    EXPECT_FALSE(row->undecideButton()->isVisibleTo(row));
    EXPECT_EQ(row->maskButton()->text(), "✓ マスクする");
    EXPECT_EQ(row->maskButton()->kind(), BtnKind::primary);
    EXPECT_EQ(row->keepButton()->kind(), BtnKind::secondary);
    EXPECT_EQ(row->undecideButton()->kind(), BtnKind::ghost);
    EXPECT_EQ(row->maskButton()->size(), 12.5);

    // A click on another row selects it.
    test::clickOn(list->viewport(), list->visualRect(list->model()->index(1, 0)).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(s.model().selectedKey(), second);
    row = panel->selectedRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->look().key, second);

    // The keep button decides the row's group; pressed again it records another step.
    const qsizetype steps = s.model().undoStack().size();
    test::clickOn(row->keepButton());
    QCoreApplication::processEvents();
    EXPECT_EQ(s.model().groups()[1]->decision, MaskDecision::keep);
    EXPECT_EQ(s.model().undoStack().size(), steps + 1);

    // Back on the decided row: three buttons; "未確認に戻す" makes it undecided.
    s.model().selectGroup(second);
    QCoreApplication::processEvents();
    row = panel->selectedRow();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->undecideButton()->isVisibleTo(row));
    EXPECT_EQ(row->undecideButton()->text(), "未確認に戻す");
    // A click on the row outside its buttons keeps the selection on it.
    test::clickOn(row, QPoint(row->width() - 10, 6));
    EXPECT_EQ(s.model().selectedKey(), second);
    EXPECT_EQ(s.model().groups()[1]->decision, MaskDecision::keep);
    test::clickOn(row->undecideButton());
    QCoreApplication::processEvents();
    EXPECT_EQ(s.model().groups()[1]->decision, MaskDecision::undecided);
}

}  // namespace
}  // namespace inkshade
