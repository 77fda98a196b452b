/*
 * Checks the review panel of the main window against the model it shows. Panel finds the
 * ReviewPanel child named "reviewPanel" in the scene's view and reads its labels, buttons, warning
 * slots and rows by object name. Each test prepares the model through Scene (loading text with
 * groups, deciding groups, switching the filter), then builds Panel and calls settle so the
 * widgets catch up before the checks. Table-driven tests give each case a fresh Scene under
 * SCOPED_TRACE. The static helpers pageList and warningTexts are checked directly against the
 * texts the widgets show.
 */
#include "support/coro.h"
#include "ui/main_window_fixture.h"
#include "ui/review_panel.h"

#include <QListView>
#include <QScrollBar>

namespace inkshade {
namespace {

using test::Scene;

// Looks up the panel once and reads its widgets by object name, so each test states only names and
// expected values.
struct Panel {
    // EXPECT_NE records a missing panel as a failure but lets the test go on.
    explicit Panel(Scene& s) : scene(s), panel(s.view().findChild<ReviewPanel*>(QStringLiteral("reviewPanel"))) {
        EXPECT_NE(panel, nullptr);
    }
    template <typename W = QWidget>
    W* child(const char* name) const {
        return panel->findChild<W*>(QString::fromLatin1(name));
    }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }
    // Visibility relative to the panel, so a child counts as shown when it and its ancestors up to
    // the panel are not hidden.
    bool shown(const char* name) const { return child(name)->isVisibleTo(panel); }
    Btn* button(const char* name) const { return child<Btn>(name); }
    // Warnings live in the fixed slots warning1 to warning6; only visible slots are collected, in
    // slot order, so the list compares directly with the expected texts.
    QStringList warnings() const {
        QStringList texts;
        for (int i = 1; i <= 6; ++i) {
            auto* w = panel->findChild<QLabel*>(QStringLiteral("warning%1").arg(i));
            if (w->isVisibleTo(panel)) texts << w->text();
        }
        return texts;
    }
    QStringList rowDisplays() const {
        QStringList out;
        for (int i = 0; i < panel->rowCount(); ++i) out << panel->rowLook(i).display;
        return out;
    }
    // Two passes, so that work posted while the first pass is handled also runs before the widgets
    // are read.
    void settle() const {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    Scene& scene;
    ReviewPanel* panel;
};

// counters says whether the remaining count, progress row and review buttons are visible; their
// texts are compared only then.
TEST(ReviewPanel, HeaderCountersProgressFilterAndEmptyState) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        bool counters;
        const char* remaining;
        const char* progress;
        qreal fraction;
        const char* filter;
        bool maskAllEnabled;
        int rows;
        bool emptyState;
    };
    const Case cases[] = {
        {"no document", [](Scene&) {}, false, "", "", 0, "", false, 0, true},
        {"nothing found", [](Scene& s) { s.loadTextWithGroups(0); }, false, "", "", 0, "", false, 0, true},
        {"three undecided", [](Scene& s) { s.loadTextWithGroups(3); }, true, "残り3件", "0 / 3", 0,
         "未確認だけ表示（3）", true, 3, false},
        {"one masked, one kept of four",
         [](Scene& s) {
             // Four groups: one masked and one kept on a different group, as the expected 2 / 4
             // and the fraction 0.5 show.
             s.loadTextWithGroups(4);
             s.decide(1, MaskDecision::mask);
             s.decide(1, MaskDecision::keep, 1);
         },
         true, "残り2件", "2 / 4", 0.5, "未確認だけ表示（2）", true, 4, false},
        {"filter on, two of four undecided",
         [](Scene& s) {
             s.loadTextWithGroups(4);
             s.decide(2, MaskDecision::mask);
             // Changing the filter through the model needs notify before the panel redraws; the
             // rows drop to the two undecided groups.
             s.model().setOnlyUnconfirmed(true);
             s.model().notify();
         },
         true, "残り2件", "2 / 4", 0.5, "すべて表示", true, 2, false},
        {"everything decided, filter on",
         [](Scene& s) {
             // All three decided with the filter on: no row remains, yet the empty state stays
             // hidden because groups exist, and mask-all is disabled with nothing left to decide.
             s.loadTextWithGroups(3);
             s.decide(3, MaskDecision::keep);
             s.model().setOnlyUnconfirmed(true);
             s.model().notify();
         },
         true, "残り0件", "3 / 3", 1, "すべて表示", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.setUp(s);
        Panel p(s);
        p.settle();
        EXPECT_EQ(p.text("reviewTitle"), "自動で見つかった箇所");
        EXPECT_EQ(p.shown("remainingCount"), c.counters);
        EXPECT_EQ(p.shown("progressRow"), c.counters);
        EXPECT_EQ(p.shown("reviewButtons"), c.counters);
        if (c.counters) {
            EXPECT_EQ(p.text("remainingCount"), c.remaining);
            EXPECT_EQ(p.text("progressText"), c.progress);
            EXPECT_EQ(p.button("filterButton")->text(), c.filter);
            EXPECT_EQ(p.button("maskAllButton")->isEnabled(), c.maskAllEnabled);
            EXPECT_EQ(p.button("maskAllButton")->kind(), BtnKind::secondary);
            EXPECT_EQ(p.button("filterButton")->kind(), BtnKind::secondary);
        }
        // The group list and the empty state are checked as exact opposites.
        EXPECT_EQ(p.panel->rowCount(), c.rows);
        EXPECT_EQ(p.shown("emptyState"), c.emptyState);
        EXPECT_EQ(p.shown("groupList"), !c.emptyState);
    }
}

// A scene with nothing loaded: the empty state's texts, no warnings, and a closed drawer counting
// 0.
TEST(ReviewPanel, EmptyStateShowsTheLeadAndTheFourSteps) {
    Scene s;
    Panel p(s);
    EXPECT_EQ(p.text("emptyLead"), "ファイルを読み込むと、ここにマスクの候補が並びます。");
    EXPECT_EQ(p.text("emptyStep3"), "キーボードだけでも決められます（↑↓ で選ぶ・J マスク・K 残す・⌘Z 取り消し）");
    EXPECT_TRUE(p.warnings().isEmpty());
    EXPECT_EQ(p.text("drawerTitle"), "差し替え名の一覧（0件）");
    EXPECT_EQ(p.text("drawerToggle"), "開く ⌃");
    EXPECT_FALSE(p.shown("drawerBox"));
}

TEST(ReviewPanel, FilterButtonTogglesTheUndecidedOnlyList) {
    Scene s;
    s.loadTextWithGroups(4);
    // One of four groups decided, so the filtered list should hold three rows.
    s.decide(1, MaskDecision::mask, 1);
    Panel p(s);
    // The click goes through the model: its onlyUnconfirmed flag flips, and the button text
    // follows it.
    test::clickOn(p.button("filterButton"));
    p.settle();
    EXPECT_TRUE(s.model().onlyUnconfirmed());
    EXPECT_EQ(p.rowDisplays(), QStringList({"山田太郎", "鈴木一郎", "高橋次郎"}));
    EXPECT_EQ(p.button("filterButton")->text(), "すべて表示");
    test::clickOn(p.button("filterButton"));
    p.settle();
    EXPECT_FALSE(s.model().onlyUnconfirmed());
    EXPECT_EQ(p.panel->rowCount(), 4);
}

// The fake dialog answers the final check from checkAnswers, queued before the click; each round
// checks both answers.
TEST(ReviewPanel, MaskAllAsksTheFinalCheckAndDecidesInOneUndoStep) {
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "back");
        Scene s;
        s.loadTextWithGroups(4);
        s.decide(1, MaskDecision::keep);
        // Undo depth before the click, to show that mask-all adds exactly one step.
        const qsizetype steps = s.model().undoStack().size();
        Panel p(s);
        s.dialogs->checkAnswers.push_back(confirm);
        test::clickOn(p.button("maskAllButton"));
        // The dialog is awaited instead of read at once, as it may only be asked after the event
        // loop runs.
        ASSERT_SOON(!s.dialogs->asked.isEmpty());
        p.settle();
        const auto& asked = s.dialogs->asked.last();
        EXPECT_EQ(asked.kind, "check");
        EXPECT_EQ(asked.first, "すべてマスクする");
        // Three of the four groups are still undecided after one was kept, and the message names
        // that count.
        EXPECT_EQ(asked.second, "未確認の3件をまとめて「マスクする」にします。");
        EXPECT_EQ(s.model().unconfirmedCount(), confirm ? 0 : 3);
        // The group already kept stays kept, since mask-all touches only undecided groups.
        EXPECT_EQ(s.model().groups()[0]->decision, MaskDecision::keep);
        EXPECT_EQ(s.model().undoStack().size(), steps + (confirm ? 1 : 0));
        if (confirm) {
            EXPECT_FALSE(p.button("maskAllButton")->isEnabled());
            // One undo brings all three back to undecided, showing that the step covered them all.
            s.model().undoLastDecision();
            EXPECT_EQ(s.model().unconfirmedCount(), 3);
        }
    }
}

// Document names appear only when more than one document is open, even if only one of them has
// pages in the list.
TEST(ReviewPanel, PageListsNameDocumentsOnlyWhenSeveralAreOpen) {
    struct Case {
        const char* name;
        DocumentPages pages;
        qsizetype open;
        const char* expected;
    };
    const Case cases[] = {
        {"one document", {{"a.pdf", {1, 3}}}, 1, "1・3ページ目"},
        {"two open, one with pages", {{"b.pdf", {2}}}, 2, "b.pdf の2ページ目"},
        {"two with pages", {{"a.pdf", {2}}, {"b.pdf", {1, 4}}}, 2, "a.pdf の2ページ目、b.pdf の1・4ページ目"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReviewPanel::pageList(c.pages, c.open), c.expected);
    }
}

// Each case compares the visible warning slots and ReviewPanel::warningTexts with the same list.
TEST(ReviewPanel, WarningsFollowTheModel) {
    const QString ocrText = QStringLiteral(
        "は画像から文字を読み取っています（OCR）。読み違えた箇所は候補に出ません。目視で確認してください。");
    const QString zero = QStringLiteral("検出0件でした。「機密情報がない」ことの保証ではありません。全文を目視で確認してください。");
    const QString myNumber = QStringLiteral(
        "12桁の連続数字があります。マイナンバーの可能性があるため自動検出は行いません。目視で確認してください。");
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        QStringList expected;
    };
    const Case cases[] = {
        {"one picture", [](Scene& s) { s.load({s.pictureFile("scan.png")}); },
         {QStringLiteral("1ページ目") + ocrText}},
        {"a picture and a text",
         [](Scene& s) { s.load({s.pictureFile("scan.png"), s.textFile("memo.txt", "山田太郎")}); },
         {QStringLiteral("scan.png の1ページ目") + ocrText}},
        {"two pictures of the same name",
         [](Scene& s) {
             // Two files of the same base name in different folders, so the model holds two
             // documents.
             QDir(s.dir.path()).mkdir("other");
             s.load({s.pictureFile("scan.png"), s.tiffFile("other/scan.png")});
             EXPECT_EQ(s.model().documents().size(), 2);
         },
         // One item under the name, where the first stands, with the pages of the later one (its two
         // pages large enough to be kept).
         {QStringLiteral("scan.png の1・2ページ目") + ocrText}},
        {"nothing found, idle", [](Scene& s) { s.loadTextWithGroups(0); }, {zero}},
        {"nothing found yet, analysis pending",
         [](Scene& s) {
             // No names are found, and the load runs only through the model's task; no warning is
             // expected in this state.
             s.services->names = {};
             runTask(s.model().load({s.textFile("memo.txt", "何もない")}));
         },
         {}},
        {"twelve digits",
         [](Scene& s) {
             // A name is found, so the zero-found warning is absent and only the twelve-digit
             // warning remains.
             s.services->names = {QStringLiteral("山田太郎")};
             s.load({s.textFile("memo.txt", "山田太郎 123456789012")});
         },
         {myNumber}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.setUp(s);
        Panel p(s);
        p.settle();
        EXPECT_EQ(p.warnings(), c.expected);
        // Writes the panel's image only when the grab folder is set.
        s.saveGrab(QStringLiteral("warnings ") + c.name);
        EXPECT_EQ(ReviewPanel::warningTexts(s.model()), c.expected);
    }
}

// Five groups; groups 1 to masked are masked and group 0 never is, so the tokens follow group
// order.
TEST(ReviewPanel, DrawerListsTheMaskedTokensInGroupOrder) {
    struct Case {
        const char* name;
        TokenScheme scheme;
        bool open;
        int masked;
        const char* title;
        const char* toggle;
        QStringList tokens;
    };
    const Case cases[] = {
        {"closed", TokenScheme::blackout, false, 2, "差し替え名の一覧（2件）", "開く ⌃", {}},
        {"open, nothing masked", TokenScheme::blackout, true, 0, "差し替え名の一覧（0件）", "閉じる ⌄", {}},
        {"open, blackout", TokenScheme::blackout, true, 2, "差し替え名の一覧（2件）", "閉じる ⌄", {"■■■", "■■■"}},
        {"open, bracketed", TokenScheme::bracketed, true, 3, "差し替え名の一覧（3件）", "閉じる ⌄",
         {"[人名A]", "[人名B]", "[人名C]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.loadTextWithGroups(5);
        s.model().setScheme(c.scheme);
        // Masked in reverse order: the drawer keeps the order of the groups.
        for (int i = c.masked; i >= 1; --i) s.model().setDecision(s.model().groups()[i]->key(), MaskDecision::mask);
        Panel p(s);
        // Opening goes through the drawer header, and the model's mappingOpen must follow.
        if (c.open) test::clickOn(p.child("drawerHeader"));
        p.settle();
        EXPECT_EQ(s.model().mappingOpen(), c.open);
        EXPECT_EQ(p.text("drawerTitle"), c.title);
        EXPECT_EQ(p.text("drawerNote"), "社内控え");
        EXPECT_EQ(p.text("drawerToggle"), c.toggle);
        EXPECT_EQ(p.shown("drawerBox"), c.open);
        // A closed drawer's contents are not inspected.
        if (!c.open) continue;
        EXPECT_EQ(p.shown("drawerEmpty"), c.masked == 0);
        if (c.masked == 0) {
            EXPECT_EQ(p.text("drawerEmpty"), "「マスクする」に決めた箇所がまだありません");
        }
        QStringList tokens;
        for (int i = 0; i < p.panel->tokenList()->model()->rowCount(); ++i) {
            tokens << p.panel->tokenList()->model()->index(i, 0).data().toString();
        }
        // Bracketed tokens are assigned by the model, so they are read from the groups; blackout
        // tokens all look the same and are compared literally.
        if (c.scheme == TokenScheme::bracketed) {
            QStringList expected;
            for (int i = 1; i <= c.masked; ++i) expected << s.model().groups()[i]->token;
            EXPECT_EQ(tokens, expected);
        } else {
            EXPECT_EQ(tokens, c.tokens);
        }
        // The open drawer stays within 220 pixels in height.
        EXPECT_LE(p.child("drawerBox")->height(), 220);
    }
}

TEST(ReviewPanel, RowsFollowTheirGroupsByKeyAndKeepTheScrollPosition) {
    Scene s;
    s.services->names = Scene::someNames();
    // All sample names in one text make enough rows for the list to scroll.
    s.load({s.textFile("memo.txt", Scene::someNames().join("、"))});
    Panel p(s);
    QListView* list = p.panel->groupList();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    const int scroll = list->verticalScrollBar()->value();
    // Guards that the list really scrolls; otherwise a kept position would prove nothing.
    ASSERT_GT(scroll, 0);
    // A decision on a row far below: the rows stay, the scroll stays.
    s.model().setDecision(s.model().groups()[11]->key(), MaskDecision::keep);
    p.settle();
    EXPECT_EQ(list->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(p.panel->rowLook(11).decision, MaskDecision::keep);
    // Selecting the last row brings it into view.
    s.model().selectGroup(s.model().groups()[11]->key());
    p.settle();
    ASSERT_NE(p.panel->selectedRow(), nullptr);
    EXPECT_EQ(p.panel->selectedRow()->look().key, s.model().groups()[11]->key());
    // The row's rectangle must lie wholly inside the viewport; on failure its top and the viewport
    // height are printed.
    const QRect shown = list->visualRect(list->model()->index(11, 0));
    EXPECT_TRUE(list->viewport()->rect().contains(shown)) << shown.y() << " " << list->viewport()->height();
}

}  // namespace
}  // namespace inkshade
