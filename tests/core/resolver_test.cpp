/*
 * Checks EntityResolver's static helpers: coreName strips a legal form from an organization name,
 * groupKey builds a "kind|normalized surface" key, and proposeGroups gathers detections into
 * groups by that key. Detections come from det, so each span starts at the given offset and runs
 * the UTF-16 length of its surface. The grouping tests feed offsets from several documents as one
 * list, and expect group order to follow the lowest start offset among each group's members.
 */
#include "core/resolver.h"

#include <gtest/gtest.h>

#include <vector>

using namespace inkshade;

namespace {

// Lets the Japanese test data stay in u"" literals.
QString s(const char16_t* text) { return QString::fromUtf16(text); }

// The span length is text.size() in UTF-16 units, so 𠮷 counts as two; confidence 0.9 and the ner
// source are fixed, and kind defaults to person.
DetectedEntity det(const char16_t* surface, std::int64_t start, EntityKind kind = EntityKind::person) {
    const QString text = s(surface);
    return DetectedEntity(text, Span{start, start + text.size()}, kind, 0.9, DetectorSource::ner);
}

}  // namespace

// The rows show that only one leading form is removed, that a trailing (株) stays, that an empty
// core is allowed, and that half-width kana comes back as full-width.
TEST(EntityResolver, CoreNameRemovesOneLegalForm) {
    const std::vector<std::pair<const char16_t*, const char16_t*>> rows{
        {u"株式会社山田", u"山田"},
        {u"山田株式会社", u"山田"},
        {u"（株）山田", u"山田"},
        {u"(株)山田", u"山田"},
        {u"㈱山田", u"山田"},
        {u"㈲山田", u"山田"},
        {u"山田(株)", u"山田(株)"},
        {u"株式会社有限会社山田", u"有限会社山田"},
        {u"株式会社 山田", u"山田"},
        {u"山田 株式会社", u"山田"},
        {u"\u3000株式会社\u3000山田\u3000", u"山田"},
        {u"株式会社", u""},
        {u"会社", u"会"},
        {u"社", u"社"},
        {u"医療法人社団山田会", u"山田会"},
        {u"医療法人山田会", u"山田会"},
        {u"ＮＰＯ法人ひまわり", u"ひまわり"},
        {u"特定非営利活動法人ひまわり", u"ひまわり"},
        {u"山田商事社", u"山田商事"},
        // One prefix; then the first suffix shorter than what remains (a whole-text suffix is
        // passed over, and 社 is removed where something remains).
        {u"株式会社合同会社", u"合同会"},
        {u"有限会社株式会社", u"株式会"},
        {u"山田合同会社", u"山田"},
        {u"ｱｲｳ株式会社", u"アイウ"},
    };
    // The failure message names the input surface, since several rows share the same expected
    // core.
    for (const auto& [surface, core] : rows) {
        EXPECT_EQ(EntityResolver::coreName(s(surface)), s(core)) << qPrintable(s(surface));
    }
}

// Besides trimming, the key turns an inner U+3000 into a plain space and full-width Latin into
// ASCII, and organization keys use the core name, so （株）ｶﾞｽ keys as ガス.
TEST(EntityResolver, GroupKeyNormalizesTheTrimmedSurface) {
    EXPECT_EQ(EntityResolver::groupKey(EntityKind::person, s(u" 山田\u3000太郎\n")), s(u"person|山田 太郎"));
    EXPECT_EQ(EntityResolver::groupKey(EntityKind::email, s(u"ＡＢＣ＠ｅｘ．ｊｐ")), s(u"email|ABC@ex.jp"));
    EXPECT_EQ(EntityResolver::groupKey(EntityKind::organization, s(u"（株）ｶﾞｽ")), s(u"organization|ガス"));
    EXPECT_EQ(EntityResolver::groupKey(EntityKind::postalCode, s(u"〒１００－０００１")), s(u"postalCode|〒100-0001"));
    EXPECT_EQ(EntityResolver::groupKey(EntityKind::custom, s(u"")), s(u"custom|"));
}

// The blank " " and "" detections form no group: ten detections give four groups, none keyed
// "person|". 山田太郎 as an organization stays apart from the person of the same name because kind is
// part of the key.
TEST(EntityResolver, GroupsByKindAndKeyAcrossDocuments) {
    // Two documents one after the other, offsets of each counted from 0.
    const QList<DetectedEntity> detections{
        det(u"鈴木", 0),
        det(u"山田\u3000太郎", 10),
        det(u"株式会社山田", 20, EntityKind::organization),
        det(u" ", 1),
        det(u"", 2),
        // second document
        det(u"山田 太郎", 3),
        det(u"(株)山田", 4, EntityKind::organization),
        det(u"山田株式会社", 30, EntityKind::organization),
        det(u"山田太郎", 40, EntityKind::organization),
        det(u"山田\u3000太郎", 50),
    };
    // Groups are shared pointers, hence the -> access below.
    const auto groups = EntityResolver::proposeGroups(detections);
    ASSERT_EQ(groups.size(), 4);
    // Ordered by first position: 鈴木 at 0, the person at 3, the company at 4, the organization at 40.
    EXPECT_EQ(groups[0]->key(), s(u"person|鈴木"));
    EXPECT_EQ(groups[1]->key(), s(u"person|山田 太郎"));
    // Each distinct trimmed surface is listed once, by first position; the repeat at 50 adds
    // nothing.
    EXPECT_EQ(groups[1]->surfaces.items(), (QStringList{s(u"山田 太郎"), s(u"山田\u3000太郎")}));
    EXPECT_EQ(groups[1]->display, s(u"山田 太郎"));  // first met; the other is as long
    EXPECT_EQ(groups[2]->key(), s(u"organization|山田"));
    EXPECT_EQ(groups[2]->kind(), EntityKind::organization);
    EXPECT_EQ(groups[2]->surfaces.items(), (QStringList{s(u"(株)山田"), s(u"株式会社山田"), s(u"山田株式会社")}));
    // Both 株式会社山田 and 山田株式会社 are six units against five for (株)山田; the one met first, at 20, wins
    // the tie.
    EXPECT_EQ(groups[2]->display, s(u"株式会社山田"));
    EXPECT_EQ(groups[3]->key(), s(u"organization|山田太郎"));
    // A proposed group carries no token yet and has no masking decision.
    for (const auto& g : groups) {
        EXPECT_TRUE(g->token.isEmpty());
        EXPECT_EQ(g->decision, MaskDecision::undecided);
    }
    EXPECT_EQ(detections.size(), 10);
}

TEST(EntityResolver, SurfacesAreTrimmedAndDisplayCountsCodePoints) {
    const QList<DetectedEntity> detections{
        det(u"\u3000吉田\u3000", 0),
        det(u"𠮷田", 5, EntityKind::place),
        det(u"吉田", 6),
        det(u"𠮷田 ", 7, EntityKind::place),
        det(u"𠮷 田", 8, EntityKind::place),
    };
    // Leading and trailing U+3000 and a trailing space are trimmed away, so 吉田 and 𠮷田 each
    // collapse to one surface; the inner space of 𠮷 田 is kept and makes a third group.
    const auto groups = EntityResolver::proposeGroups(detections);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0]->surfaces.items(), QStringList{s(u"吉田")});
    EXPECT_EQ(groups[1]->key(), s(u"place|𠮷田"));
    EXPECT_EQ(groups[1]->surfaces.items(), QStringList{s(u"𠮷田")});
    // 𠮷 田 has three code points against two.
    EXPECT_EQ(groups[2]->display, s(u"𠮷 田"));
}
