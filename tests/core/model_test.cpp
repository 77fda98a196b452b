/*
 * Pins down the plain value types of the model. It covers the order, names and labels of the
 * enumerations, Span equality and hashing, and the text forms used in messages. It also covers
 * copying of groups and SurfaceSet, and how Progress maps fractions through nested slices while
 * sharing one cancel test.
 */
#include "core/model.h"
#include "core/progress.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using namespace inkshade;

TEST(Model, KindsHaveIndexNameAndLabelInOrder) {
    struct Row { EntityKind kind; int index; const char* name; const char* label; };
    const std::vector<Row> rows{
        {EntityKind::person, 0, "person", "人名"},
        {EntityKind::organization, 1, "organization", "組織名"},
        {EntityKind::place, 2, "place", "地名"},
        {EntityKind::email, 3, "email", "メール"},
        {EntityKind::phone, 4, "phone", "電話番号"},
        {EntityKind::postalCode, 5, "postalCode", "郵便番号"},
        {EntityKind::url, 6, "url", "URL"},
        {EntityKind::corporateNumber, 7, "corporateNumber", "法人番号"},
        {EntityKind::bankAccount, 8, "bankAccount", "口座情報"},
        {EntityKind::custom, 9, "custom", "自分で選んだ範囲"},
    };
    for (const auto& r : rows) {
        // indexOf follows the order the table lists, from 0 to 9.
        EXPECT_EQ(indexOf(r.kind), r.index);
        EXPECT_EQ(valueName(r.kind), QString::fromUtf8(r.name));
        EXPECT_EQ(toString(r.kind), QStringLiteral("EntityKind.") + QString::fromUtf8(r.name));
        EXPECT_EQ(kindLabel(r.kind), QString::fromUtf8(r.label));
    }
    EXPECT_EQ(toString(DetectorSource::manual), "DetectorSource.manual");
    // Rule detections index before named-entity ones; only the order is fixed here, not the
    // values.
    EXPECT_LT(indexOf(DetectorSource::rule), indexOf(DetectorSource::ner));
    EXPECT_EQ(toString(MaskDecision::keep), "MaskDecision.keep");
    EXPECT_EQ(toString(TokenScheme::generic), "TokenScheme.generic");
    EXPECT_EQ(indexOf(TokenScheme::legal), 2);
}

TEST(Model, SpansAreValuesAndHashAlike) {
    const Span a{3, 7}, b{3, 7}, c{3, 8};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(qHash(a), qHash(b));
    std::unordered_set<Span> set{a, b, c};
    // The two equal spans collapse into one entry, so hashing and equality agree.
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(toString(Span{12, 345}), "12..345");
}

TEST(Model, TextForms) {
    DetectedEntity e(QStringLiteral("山田"), Span{0, 2}, EntityKind::person, 0.5, DetectorSource::ner);
    EXPECT_EQ(toString(e), "DetectedEntity(person, 0..2, ner, conf=0.50)");
    DetectedEntity r(QStringLiteral("x"), Span{1, 2}, EntityKind::email, 0.999, DetectorSource::rule);
    // Confidence is printed with two decimals, so 0.999 rounds to 1.00.
    EXPECT_EQ(toString(r), "DetectedEntity(email, 1..2, rule, conf=1.00)");
    EntityGroup g(QStringLiteral("person|山田"), EntityKind::person, QStringLiteral("山田"),
                  {QStringLiteral("山田"), QStringLiteral("山 田")});
    // The count is of surfaces, two here, and a decision left unset reads as undecided.
    EXPECT_EQ(toString(g), QStringLiteral("EntityGroup(person, 2表記, undecided)"));
}

TEST(Model, GroupCopyOwnsItsSurfaces) {
    auto g = std::make_shared<EntityGroup>(QStringLiteral("place|東京"), EntityKind::place,
                                           QStringLiteral("東京"), SurfaceSet{QStringLiteral("東京")},
                                           QStringLiteral("[地名1]"), MaskDecision::mask);
    // The copy gets its own SurfaceSet, so adding to either side after copying leaves the other as
    // it was.
    auto c = g->copy();
    EXPECT_NE(c.get(), g.get());
    EXPECT_EQ(c->key(), g->key());
    EXPECT_EQ(c->display, g->display);
    EXPECT_EQ(c->token, g->token);
    EXPECT_EQ(c->decision, MaskDecision::mask);
    EXPECT_EQ(c->surfaces.items(), g->surfaces.items());

    c->surfaces.add(QStringLiteral("東京都"));
    g->surfaces.add(QStringLiteral("とうきょう"));
    EXPECT_EQ(g->surfaces.items(), (QStringList{QStringLiteral("東京"), QStringLiteral("とうきょう")}));
    EXPECT_EQ(c->surfaces.items(), (QStringList{QStringLiteral("東京"), QStringLiteral("東京都")}));
}

TEST(Model, SurfaceSetKeepsInsertionOrderWithoutDuplicates) {
    SurfaceSet s;
    EXPECT_TRUE(s.add("b"));
    EXPECT_TRUE(s.add("a"));
    // A repeated add returns false and does not move the item, so the order stays b, a.
    EXPECT_FALSE(s.add("b"));
    EXPECT_EQ(s.items(), (QStringList{"b", "a"}));
    EXPECT_TRUE(s.contains("a"));
}

TEST(Progress, WithoutCallbacksDoesNothing) {
    Progress p;
    // With no callbacks, reports and cancel checks do nothing, and so does a slice made from such
    // a Progress.
    p.report(0.5);
    EXPECT_NO_THROW(p.throwIfCancelled());
    Progress child = p.slice(0.2, 0.4);
    child.report(1.0);
    EXPECT_NO_THROW(child.throwIfCancelled());
}

TEST(Progress, SliceMapsFractionsAndSharesCancelTest) {
    std::vector<double> seen;
    bool cancelled = false;
    Progress parent([&](double f) { seen.push_back(f); }, [&] { return cancelled; });
    // The slice maps a child fraction f to 0.25 + f × 0.25, so 0 becomes 0.25, 0.5 becomes 0.375
    // and 1 becomes 0.5.
    Progress child = parent.slice(0.25, 0.5);
    child.report(0);
    child.report(0.5);
    child.report(1);
    parent.report(1.5);  // passed on unchanged, no clamping
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.375, 0.5, 1.5}));

    Progress grandchild = child.slice(0.0, 0.5);
    // Slices compose: the grandchild's 1 is the child's 0.5, which is the parent's 0.375.
    grandchild.report(1);
    EXPECT_DOUBLE_EQ(seen.back(), 0.375);

    EXPECT_NO_THROW(grandchild.throwIfCancelled());
    cancelled = true;
    // Every slice asks the same cancel test, so setting the parent's flag stops the grandchild
    // too.
    EXPECT_THROW(grandchild.throwIfCancelled(), Cancelled);
    try {
        parent.throwIfCancelled();
        FAIL();
    } catch (const Exception& e) {
        // Cancelled is caught here as an Exception, and its message is the word Cancelled.
        EXPECT_STREQ(e.what(), "Cancelled");
    }
}
