// Review: selection, decisions, undo, hand-made additions, counts, highlights and the scheme.

#include "app/app_model.h"

#include "app/fake_services.h"

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

struct Model : ModelHarness {
    Model()
        : ModelHarness({{QStringLiteral("山田太郎"), EntityKind::person},
                        {QStringLiteral("山田"), EntityKind::person},
                        {QStringLiteral("田中花子"), EntityKind::person},
                        {QStringLiteral("鈴木"), EntityKind::person},
                        {QStringLiteral("佐藤"), EntityKind::person}}) {}
    QString selected() const { return model.selectedKey().value_or(QStringLiteral("<none>")); }
    MaskDecision decision(const QString& key) const {
        for (const auto& g : model.groups())
            if (g->key() == key) return g->decision;
        ADD_FAILURE() << "no group " << key.toStdString();
        return MaskDecision::undecided;
    }
};

// Builds the group key for a person name.
QString person(const char* name) { return QStringLiteral("person|") + QString::fromUtf8(name); }

}  // namespace

// moveSelection steps through the visible groups and clamps at the ends. When only undecided
// groups are shown and the selected one is no longer visible, moving down picks the first visible
// group.
TEST(AppModelReview, MovingTheSelection) {
    Model m;
    m.open({{"a.txt", "鈴木、佐藤、田中花子"}});
    const QString suzuki = person("鈴木"), sato = person("佐藤"), tanaka = person("田中花子");
    ASSERT_EQ(m.model.groups().size(), 3);
    m.model.moveSelection(+1);
    EXPECT_EQ(m.selected(), sato);
    m.model.moveSelection(+5);  // clamped to the last
    EXPECT_EQ(m.selected(), tanaka);
    m.model.moveSelection(-1);
    EXPECT_EQ(m.selected(), sato);

    // Only undecided groups shown and the selected one just decided: down selects the first visible.
    m.model.setOnlyUnconfirmed(true);
    m.model.selectGroup(suzuki);
    m.model.setDecision(suzuki, MaskDecision::mask);  // moves on to Sato
    m.model.selectGroup(suzuki);
    m.model.moveSelection(+1);
    EXPECT_EQ(m.selected(), sato);
    EXPECT_EQ(m.model.visibleGroups().size(), 2);
}

// After a decision, the selection moves to the next undecided group below, wraps to the top when
// none is below, and stays put when none is left.
TEST(AppModelReview, DecidingMovesToTheNextUndecidedGroup) {
    Model m;
    m.open({{"a.txt", "鈴木、佐藤、田中花子"}});
    const QString suzuki = person("鈴木"), sato = person("佐藤"), tanaka = person("田中花子");
    m.model.setDecision(sato, MaskDecision::keep);  // the middle: the next below
    EXPECT_EQ(m.selected(), tanaka);
    m.model.setDecision(tanaka, MaskDecision::mask);  // none below: the first from the top
    EXPECT_EQ(m.selected(), suzuki);
    m.model.decideSelected(MaskDecision::mask);  // the last undecided: the selection stays
    EXPECT_EQ(m.selected(), suzuki);
    EXPECT_EQ(m.model.unconfirmedCount(), 0);
    EXPECT_EQ(m.model.confirmedCount(), 3);
    EXPECT_EQ(m.model.maskCount(), 2);
    EXPECT_EQ(m.model.keepCount(), 1);
    // Export becomes possible once every group is decided.
    EXPECT_TRUE(m.model.canExport());
}

// Each decision is one undo step, even one that repeats the current value. maskAll makes one step
// covering all undecided groups, or none when there are none, and undoing it selects the last
// group it restored.
TEST(AppModelReview, UndoStepsOfSingleDecisionsAndOfMaskAll) {
    Model m;
    m.open({{"a.txt", "鈴木、佐藤、田中花子"}});
    const QString suzuki = person("鈴木"), sato = person("佐藤"), tanaka = person("田中花子");
    m.model.setDecision(suzuki, MaskDecision::mask);
    m.model.setDecision(suzuki, MaskDecision::mask);
    EXPECT_EQ(m.model.undoStack().size(), 2);
    m.model.undoLastDecision();
    EXPECT_EQ(m.decision(suzuki), MaskDecision::mask);
    m.model.undoLastDecision();
    EXPECT_EQ(m.decision(suzuki), MaskDecision::undecided);
    // Undoing back to undecided removes the key from the decisions map instead of storing
    // undecided.
    EXPECT_FALSE(m.model.decisions().contains(suzuki));

    m.model.maskAll();
    EXPECT_EQ(m.model.undoStack().size(), 1);
    EXPECT_EQ(m.model.maskCount(), 3);
    m.model.maskAll();  // nothing undecided: no step
    EXPECT_EQ(m.model.undoStack().size(), 1);
    m.model.undoLastDecision();
    EXPECT_EQ(m.model.unconfirmedCount(), 3);
    EXPECT_EQ(m.selected(), tanaka);  // the last group the step restored
    EXPECT_TRUE(m.model.decisions().isEmpty());
    m.model.undoLastDecision();  // empty history: nothing
    EXPECT_EQ(m.model.unconfirmedCount(), 3);
    (void)sato;
}

// Undo steps outlive closing all documents. A step whose key has no group is removed without
// effect, so the next undo reaches the step beneath it, which restores keep, the value before the
// mask.
TEST(AppModelReview, UndoAcrossClosingAll) {
    Model m;
    m.open({{"a.txt", "鈴木と佐藤"}});
    const QString suzuki = person("鈴木");
    m.model.setDecision(suzuki, MaskDecision::keep);
    m.model.setDecision(suzuki, MaskDecision::mask);
    m.model.setDecision(suzuki, MaskDecision::keep);
    runTask(m.model.closeAll());
    EXPECT_EQ(m.model.undoStack().size(), 3);
    m.model.undoLastDecision();  // no group of that key: the step goes, nothing changes
    EXPECT_TRUE(m.model.decisions().isEmpty());
    EXPECT_EQ(m.model.undoStack().size(), 2);
    m.open({{"a.txt", "鈴木と佐藤"}});
    EXPECT_EQ(m.decision(suzuki), MaskDecision::undecided);
    m.model.undoLastDecision();  // restores the decision before the second change
    EXPECT_EQ(m.decision(suzuki), MaskDecision::keep);
    EXPECT_EQ(m.model.decisions().value(suzuki), MaskDecision::keep);
    EXPECT_EQ(m.selected(), suzuki);
}

// Closing a.txt drops what only it held: Suzuki's decision, remembered token and group, and the
// manual group found only there. Sato's decision survives because b.txt still contains that name.
TEST(AppModelReview, ClosingOneDocumentKeepsWhatStillExists) {
    Model m;
    m.open({{"a.txt", "鈴木と佐藤"}, {"b.txt", "田中花子と佐藤"}});
    const QString suzuki = person("鈴木"), sato = person("佐藤"), tanaka = person("田中花子");
    m.model.setDecision(suzuki, MaskDecision::mask);
    m.model.setDecision(sato, MaskDecision::keep);
    m.model.setPendingSelection(QStringLiteral("と"));
    m.model.addManualSelection();  // occurs in both
    m.model.setPendingSelection(QStringLiteral("鈴"));
    m.model.addManualSelection();  // occurs only in a.txt
    runTask(m.model.closeDocument(m.model.documents().first()->id));
    EXPECT_EQ(m.model.manualGroups().size(), 1);
    EXPECT_EQ(m.decision(sato), MaskDecision::keep);
    EXPECT_FALSE(m.model.decisions().contains(suzuki));
    EXPECT_FALSE(m.model.rememberedTokens().contains(suzuki));
    EXPECT_TRUE(m.group(tanaka));
    EXPECT_FALSE(m.group(suzuki));
}

// Hand-made additions trim the selection and refuse blank text or text found in no document.
// Otherwise they join the existing group of the same kind and key or append a new one. An accepted
// addition is masked at once and makes no undo step.
TEST(AppModelReview, HandMadeAdditions) {
    const struct {
        const char* what;
        QString selection;
        EntityKind kind;
        std::optional<QString> toast;
        QString key;            // the key selected afterwards, "" for a refusal
        int groups;             // groups afterwards (two detected before)
    } rows[] = {
        {"trimmed", "  田中 様 ", EntityKind::custom, "マスク対象に追加しました（全ファイルに適用）", "custom|田中 様", 3},
        {"empty", " \u3000", EntityKind::custom, "本文で文字を選択してから押してください", "", 2},
        {"not in any text", "高橋", EntityKind::custom,
         "選択した文字列は本文テキストとして取り出せないため、マスク対象にできません（選択範囲を変えて試してください）", "", 2},
        {"merges with the detected group of its key", "鈴木", EntityKind::person,
         "マスク対象に追加しました（全ファイルに適用）", "person|鈴木", 2},
        {"under another kind a group of its own", "鈴木", EntityKind::custom,
         "マスク対象に追加しました（全ファイルに適用）", "custom|鈴木", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Model m;
        // The text has a full-width space inside the name, yet the trimmed selection with an
        // ordinary space is accepted, so matching lets the whitespace differ.
        m.open({{"a.txt", "鈴木と佐藤。田中　様より"}});
        ASSERT_EQ(m.model.groups().size(), 2);
        m.model.setManualKind(row.kind);
        m.model.setPendingSelection(row.selection);
        m.model.addManualSelection();
        EXPECT_EQ(m.model.toast(), row.toast);
        EXPECT_EQ(m.model.groups().size(), row.groups);
        if (row.key.isEmpty()) {
            EXPECT_EQ(m.model.pendingSelection(), row.selection);  // a refusal keeps it
            continue;
        }
        EXPECT_TRUE(m.model.pendingSelection().isEmpty());
        EXPECT_EQ(m.selected(), row.key);
        EXPECT_EQ(m.decision(row.key), MaskDecision::mask);
        EXPECT_TRUE(m.model.undoStack().isEmpty());
        if (row.groups == 3) {
            EXPECT_EQ(m.model.groups().last()->key(), row.key);  // appended after the detected ones
        }
    }
}

// Occurrence counting lets whitespace stand inside a name, so the spaced form in a.txt counts: 2
// there plus 1 in b.txt. The search text is trimmed, whitespace alone counts nothing, and only
// files with a match are named, in the order they were opened.
TEST(AppModelReview, CountsAndDocumentNames) {
    Model m;
    m.open({{"a.txt", "鈴木、鈴 木、佐藤"}, {"b.txt", "鈴木"}, {"c.txt", "なし"}});
    const EntityGroupPtr suzuki = m.group(person("鈴木"));
    ASSERT_TRUE(suzuki);
    EXPECT_EQ(m.model.occurrences(*suzuki), 3);  // whitespace may stand between characters
    EXPECT_EQ(m.model.countOccurrences(QStringLiteral(" 鈴木 ")), 3);
    EXPECT_EQ(m.model.countOccurrences(QStringLiteral("  ")), 0);
    EXPECT_EQ(m.model.documentNames(*suzuki), (QStringList{"a.txt", "b.txt"}));
}

// A masked range is solid black and an undecided one translucent grey. After the long name is
// kept, the short name inside it loses its highlight there, leaving only the separate occurrence
// at 5..7.
TEST(AppModelReview, Highlights) {
    Model m;
    m.open({{"a.txt", "山田太郎と山田"}});
    ASSERT_EQ(m.model.groups().size(), 2);
    m.model.setDecision(person("山田太郎"), MaskDecision::mask);
    m.model.selectGroup(person("山田太郎"));
    QList<TextHighlight> h = m.model.textHighlights();
    ASSERT_EQ(h.size(), 2);
    EXPECT_EQ(h[0].range, (Span{0, 4}));
    EXPECT_EQ(h[0].color, QColor(0, 0, 0));
    EXPECT_EQ(h[1].range, (Span{5, 7}));
    EXPECT_EQ(h[1].color.rgb(), QColor(0x7A, 0x7A, 0x7A).rgb());
    EXPECT_NEAR(h[1].color.alphaF(), 0.45, 0.01);

    // The selected undecided group is darker; a kept surface shields what lies inside it.
    m.model.setDecision(person("山田太郎"), MaskDecision::keep);
    m.model.selectGroup(person("山田"));
    h = m.model.textHighlights();
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(h[0].range, (Span{5, 7}));
    EXPECT_NEAR(h[0].color.alphaF(), 0.85, 0.01);
}

// Selecting a group found only in another document switches to that document and reveals the first
// match. In b.txt the name follows two characters and a newline, so its offset is 3.
TEST(AppModelReview, SelectingAGroupOfAnotherDocumentMakesItCurrent) {
    Model m;
    m.open({{"a.txt", "鈴木です"}, {"b.txt", "改行\n佐藤です"}});
    m.model.selectGroup(person("佐藤"));
    EXPECT_EQ(m.model.currentDocument()->name, "b.txt");
    EXPECT_EQ(m.model.revealOffset(), std::optional<qsizetype>(3));
    m.model.selectGroup(person("鈴木"));
    EXPECT_EQ(m.model.currentDocument()->name, "a.txt");
    EXPECT_EQ(m.model.revealOffset(), std::optional<qsizetype>(0));
}

// With nothing open, setScheme only stores the scheme. With groups present, it assigns every token
// again and updates the remembered tokens; blackout gives the fixed token shown.
TEST(AppModelReview, ChangingTheSchemeAssignsEveryTokenAnew) {
    Model m;
    m.model.setScheme(TokenScheme::legal);  // nothing open: only stored
    EXPECT_EQ(m.model.scheme(), TokenScheme::legal);
    m.open({{"a.txt", "鈴木と佐藤"}});
    const QString before = m.group(person("鈴木"))->token;
    m.model.setScheme(TokenScheme::bracketed);
    const QString after = m.group(person("鈴木"))->token;
    EXPECT_NE(before, after);
    EXPECT_EQ(m.model.rememberedTokens().value(person("鈴木")), after);
    m.model.setScheme(TokenScheme::blackout);
    EXPECT_EQ(m.group(person("鈴木"))->token, "■■■");
}
