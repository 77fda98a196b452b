/*
 * Checks two pieces. TokenAssigner gives each entity group a replacement token under one of four
 * schemes. Masker rewrites a text by replacing the surfaces of masked groups, while the surfaces
 * of the other groups protect their occurrences. The helpers build groups directly, with the key
 * formed from the kind's value name, a bar and the first surface, so two person() groups share a
 * key. TokenAssigner::assign returns new group objects, leaves its input untouched, and avoids any
 * token already present in the text passed to it. replaceAll takes the protected surfaces and the
 * surface-to-replacement pairs directly.
 */
#include "core/masking.h"

#include <gtest/gtest.h>

#include <vector>

using namespace inkshade;

namespace {

QString s(const char16_t* text) { return QString::fromUtf16(text); }

// Display is the first surface, or empty for an empty list; the decision defaults to undecided,
// which the Masker rows show still protects.
EntityGroupPtr group(EntityKind kind, QStringList surfaces, MaskDecision decision = MaskDecision::undecided,
                     QString token = {}) {
    SurfaceSet set;
    for (const auto& x : surfaces) set.add(x);
    const QString display = surfaces.isEmpty() ? QString() : surfaces.first();
    return std::make_shared<EntityGroup>(valueName(kind) + QLatin1Char('|') + display, kind, display, set,
                                         std::move(token), decision);
}

EntityGroupPtr person(QString token = {}) { return group(EntityKind::person, {QStringLiteral("p")}, MaskDecision::undecided, std::move(token)); }
EntityGroupPtr org(QString token = {}) { return group(EntityKind::organization, {QStringLiteral("o")}, MaskDecision::undecided, std::move(token)); }
EntityGroupPtr of(EntityKind kind, QString token = {}) { return group(kind, {QStringLiteral("k")}, MaskDecision::undecided, std::move(token)); }

QStringList tokens(const QList<EntityGroupPtr>& groups) {
    QStringList out;
    for (const auto& g : groups) out << g->token;
    return out;
}

}  // namespace

TEST(TokenAssigner, LettersAreBijectiveBase26) {
    const std::vector<std::pair<qint64, const char*>> rows{
        {0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"},
        {18277, "ZZZ"}, {18278, "AAAA"}};
    // There is no zero digit: after Z (25) comes AA (26), and after ZZ (701) comes AAA (702).
    for (const auto& [n, text] : rows) EXPECT_EQ(TokenAssigner::letters(n), QLatin1String(text)) << n;
}

TEST(TokenAssigner, SchemesDrawTheirOwnTokens) {
    const QList<EntityGroupPtr> groups{org(), person(), org(), person(), of(EntityKind::place), of(EntityKind::email),
                                       of(EntityKind::phone), of(EntityKind::postalCode), of(EntityKind::url),
                                       of(EntityKind::corporateNumber), of(EntityKind::bankAccount), of(EntityKind::custom)};
    // Organizations count in letters and persons in numbers, each kind keeping its own counter in
    // input order.
    EXPECT_EQ(tokens(TokenAssigner::assign(groups, QString(), TokenScheme::bracketed)),
              (QStringList{s(u"[会社A]"), s(u"[人物1]"), s(u"[会社B]"), s(u"[人物2]"), s(u"[地名1]"), s(u"[メール1]"),
                           s(u"[電話1]"), s(u"[郵便番号1]"), s(u"[URL1]"), s(u"[法人番号1]"), s(u"[口座1]"), s(u"[機密1]")}));
    EXPECT_EQ(tokens(TokenAssigner::assign(groups, QString(), TokenScheme::generic)),
              (QStringList{"COMPANY_A", "PERSON_1", "COMPANY_B", "PERSON_2", "PLACE_1", "EMAIL_1", "PHONE_1",
                           "POSTAL_1", "URL_1", "CORPNUM_1", "ACCOUNT_1", "CUSTOM_1"}));
    // Under legal, organizations and persons draw from one shared sequence 甲, 乙, 丙, 丁 in input
    // order, while the other kinds fall back to the bracketed form.
    EXPECT_EQ(tokens(TokenAssigner::assign(groups, QString(), TokenScheme::legal)),
              (QStringList{s(u"甲"), s(u"乙"), s(u"丙"), s(u"丁"), s(u"[地名1]"), s(u"[メール1]"), s(u"[電話1]"),
                           s(u"[郵便番号1]"), s(u"[URL1]"), s(u"[法人番号1]"), s(u"[口座1]"), s(u"[機密1]")}));
}

TEST(TokenAssigner, BlackoutReplacesEveryTokenAndLeavesTheInputAlone) {
    const QList<EntityGroupPtr> groups{person(QStringLiteral("[人物1]")), org()};
    const auto out = TokenAssigner::assign(groups, QString(), TokenScheme::blackout);
    EXPECT_EQ(tokens(out), (QStringList{s(u"■■■"), s(u"■■■")}));
    EXPECT_EQ(groups[0]->token, s(u"[人物1]"));
    // The output holds new objects, so the caller's groups keep their tokens; the key survives
    // into the copy.
    EXPECT_NE(out[0].get(), groups[0].get());
    EXPECT_EQ(out[0]->key(), groups[0]->key());
}

TEST(TokenAssigner, CandidatesFoundInTheTextAreSkippedAndCounted) {
    // 甲 and 乙 stand in the documents: they are skipped and count among the ten party names.
    QList<EntityGroupPtr> parties;
    for (int i = 0; i < 14; ++i) parties.append(i % 2 ? person() : org());
    // There are ten party names; 甲 and 乙 are skipped because they occur in the text, so the
    // remaining eight go to groups 0..7. Groups 8..13 switch to the bracketed form, with the
    // organization at 8 getting [会社A] and the person at 9 getting [人物1].
    EXPECT_EQ(tokens(TokenAssigner::assign(parties, s(u"甲と乙の契約"), TokenScheme::legal)),
              (QStringList{s(u"丙"), s(u"丁"), s(u"戊"), s(u"己"), s(u"庚"), s(u"辛"), s(u"壬"), s(u"癸"),
                           // the party names are spent: persons count from 1, organizations from A
                           s(u"[会社A]"), s(u"[人物1]"), s(u"[会社B]"), s(u"[人物2]"), s(u"[会社C]"), s(u"[人物3]")}));
    EXPECT_EQ(tokens(TokenAssigner::assign({person(), person()}, s(u"前回の[人物1]参照"), TokenScheme::bracketed)),
              (QStringList{s(u"[人物2]"), s(u"[人物3]")}));
    // Both COMPANY_A and COMPANY_B occur in the text, so the first free letter is C.
    EXPECT_EQ(tokens(TokenAssigner::assign({org()}, s(u"COMPANY_A COMPANY_B"), TokenScheme::generic)),
              QStringList{"COMPANY_C"});
    // Contained means a plain substring: PERSON_1 stands inside PERSON_12, [人物1] does not stand
    // inside [人物12].
    EXPECT_EQ(tokens(TokenAssigner::assign({person()}, s(u"xPERSON_12"), TokenScheme::generic)), QStringList{"PERSON_2"});
    EXPECT_EQ(tokens(TokenAssigner::assign({person()}, s(u"[人物12]"), TokenScheme::bracketed)), QStringList{s(u"[人物1]")});
    // Far more tokens in the text than groups of the kind.
    QString many;
    // Each line holds one person token and one organization token: persons 1..300 and organization
    // letters for 0..299.
    for (int i = 1; i <= 300; ++i) many += QStringLiteral("[人物%1] [会社%2]\n").arg(i).arg(TokenAssigner::letters(i - 1));
    // The first free organization token is letters(300) = KO, since 300 = 11·26 + 14 gives K for
    // 11 − 1 and O for 14. Persons resume at 301 and 302 in input order.
    EXPECT_EQ(tokens(TokenAssigner::assign({person(), org(), person()}, many, TokenScheme::bracketed)),
              (QStringList{s(u"[人物301]"), s(u"[会社KO]"), s(u"[人物302]")}));
}

TEST(TokenAssigner, CarriedTokensAreKeptWhereTheyStillFit) {
    // Kept; a duplicate keeps nothing; one found in the text is replaced; a new token never
    // repeats any carried token, even one no group keeps.
    const QList<EntityGroupPtr> groups{
        person(s(u"[人物2]")),
        person(s(u"[人物2]")),
        person(s(u"[人物1]")),
        person(),
    };
    const auto out = TokenAssigner::assign(groups, s(u"本文に[人物1]とある"), TokenScheme::bracketed);
    // The first group keeps [人物2], and the second's duplicate is dropped. The third's [人物1] occurs
    // in the text, so three new tokens are needed; 1 and 2 are taken, which gives 3, 4 and 5.
    EXPECT_EQ(tokens(out), (QStringList{s(u"[人物2]"), s(u"[人物3]"), s(u"[人物4]"), s(u"[人物5]")}));
    for (qsizetype i = 0; i < groups.size(); ++i) EXPECT_NE(out[i].get(), groups[i].get());
    EXPECT_EQ(groups[1]->token, s(u"[人物2]"));
    // A kept token need not follow the scheme's form.
    EXPECT_EQ(tokens(TokenAssigner::assign({person(QStringLiteral("X")), person()}, QString(), TokenScheme::legal)),
              (QStringList{"X", s(u"甲")}));
}

TEST(TokenAssigner, CountersRunOnWithoutLimit) {
    QList<EntityGroupPtr> groups;
    for (int i = 0; i < 30; ++i) groups.append(org());
    for (int i = 0; i < 12; ++i) groups.append(of(EntityKind::phone));
    const auto out = TokenAssigner::assign(groups, QString(), TokenScheme::bracketed);
    // Index 25 is the 26th organization, Z, and the counter goes on into two letters; the twelve
    // phones count separately from 1 at indices 30..41.
    EXPECT_EQ(out[25]->token, s(u"[会社Z]"));
    EXPECT_EQ(out[26]->token, s(u"[会社AA]"));
    EXPECT_EQ(out[29]->token, s(u"[会社AD]"));
    EXPECT_EQ(out[41]->token, s(u"[電話12]"));
}

TEST(Masker, MaskReplacesMaskedSurfacesAndLetsOthersProtect) {
    using D = MaskDecision;
    using K = EntityKind;
    struct Row {
        const char* what;
        const char16_t* text;
        QList<EntityGroupPtr> groups;
        const char16_t* masked;
    };
    // Each row holds a label, the input text, the groups, and the expected masked text.
    const std::vector<Row> rows{
        {"nothing decided mask", u"山田と鈴木", {group(K::person, {s(u"山田")}, D::keep, s(u"[人物1]")),
                                                  group(K::person, {s(u"鈴木")}, D::undecided, s(u"[人物2]"))},
         u"山田と鈴木"},
        {"every surface of the group, whitespace inside a match goes with it", u"山田\n太郎と山田太郎、タロウ",
         {group(K::person, {s(u"山田 太郎"), s(u"タロウ")}, D::mask, s(u"[人物1]"))},
         u"[人物1]と[人物1]、[人物1]"},
        {"a longer protected occurrence wins", u"山田商事の山田",
         {group(K::person, {s(u"山田")}, D::mask, s(u"[人物1]")),
          group(K::organization, {s(u"山田商事")}, D::undecided, s(u"[会社A]"))},
         u"山田商事の[人物1]"},
        {"a longer masked occurrence is replaced whole", u"山田商事の山田",
         {group(K::organization, {s(u"山田商事")}, D::mask, s(u"[会社A]")),
          group(K::person, {s(u"山田")}, D::undecided, s(u"[人物1]"))},
         u"[会社A]の山田"},
        {"same surface masked and protected: masked wins", u"東京と東京",
         {group(K::place, {s(u"東京")}, D::keep, s(u"[地名1]")),
          group(K::organization, {s(u"東京")}, D::mask, s(u"[会社A]"))},
         u"[会社A]と[会社A]"},
        {"same surface in two masked groups: the smaller token", u"東京",
         {group(K::place, {s(u"東京")}, D::mask, s(u"[地名1]")),
          group(K::organization, {s(u"東京")}, D::mask, s(u"[会社A]"))},
         u"[会社A]"},
        {"one surface never overlaps itself", u"aaa", {group(K::custom, {s(u"aa")}, D::mask, s(u"X"))}, u"Xa"},
        {"a dropped protection protects nothing", u"ABCDE",
         {group(K::custom, {s(u"ABCD")}, D::mask, s(u"1")), group(K::custom, {s(u"DE")}, D::keep),
          group(K::custom, {s(u"E")}, D::mask, s(u"2"))},
         u"12"},
        {"an empty token removes the occurrence", u"a山田b", {group(K::person, {s(u"山田")}, D::mask)}, u"ab"},
        {"blank and empty surfaces do nothing", u"a b",
         {group(K::custom, {s(u""), s(u" "), s(u"\n")}, D::mask, s(u"X")), group(K::custom, {s(u" ")}, D::keep)},
         u"a b"},
        {"metacharacters are literal", u"(株)と株と[人物1]と\\",
         {group(K::organization, {s(u"(株)")}, D::mask, s(u"[会社A]")),
          group(K::custom, {s(u"[人物1]"), s(u"\\")}, D::mask, s(u"■"))},
         u"[会社A]と株と■と■"},
        {"a replacement text is never searched again", u"AB",
         {group(K::custom, {s(u"A")}, D::mask, s(u"B")), group(K::custom, {s(u"B")}, D::mask, s(u"C"))}, u"BC"},
    };
    // Only mask groups replace text; keep and undecided groups just protect their occurrences. A
    // protection that loses to an overlapping longer masked occurrence drops out, so in the ABCDE
    // row the DE protection no longer shields E.
    for (const auto& r : rows) EXPECT_EQ(Masker::mask(s(r.text), r.groups), s(r.masked)) << r.what;
}

// Occurrences are ranked so that the longer one wins and, at equal length, the earlier one. At the
// same range a masked one beats a protected one, and between two masked ones the smaller
// replacement text wins. A loser that overlaps a winner is dropped.
TEST(Masker, ReplaceAllRanksEveryOccurrenceOnce) {
    // Same range, both masked: the smaller replacement text; a protection at the same range loses.
    EXPECT_EQ(Masker::replaceAll(s(u"xyz"), {s(u"y")}, {{s(u"y"), s(u"2")}, {s(u"y"), s(u"1")}}), s(u"x1z"));
    // Equal length, overlapping: the earlier one.
    EXPECT_EQ(Masker::replaceAll(s(u"abc"), {s(u"ab")}, {{s(u"bc"), s(u"X")}}), s(u"abc"));
    // Here the masked ab starts first, so it beats the protected bc and only c is left.
    EXPECT_EQ(Masker::replaceAll(s(u"abc"), {s(u"bc")}, {{s(u"ab"), s(u"X")}}), s(u"Xc"));
    // Adjacent occurrences are both taken.
    EXPECT_EQ(Masker::replaceAll(s(u"abab"), {}, {{s(u"ab"), s(u"<>")}}), s(u"<><>"));
    // An empty text has no occurrences to rank, so it comes back empty.
    EXPECT_EQ(Masker::replaceAll(QString(), {s(u"a")}, {{s(u"a"), s(u"b")}}), QString());
}

TEST(Masker, LoneSurrogatesAndLargeTextsAreHandled) {
    // An unpaired high surrogate, which cannot stand alone in a UTF-16 literal.
    const QString high(QChar(0xD800));
    const QString text = s(u"a") + high + s(u"b𠮷c");
    // The lone surrogate is matched as a single unit, and 𠮷, two UTF-16 units, is replaced whole
    // as one occurrence.
    EXPECT_EQ(Masker::replaceAll(text, {}, {{high, s(u"?")}, {s(u"𠮷"), s(u"!")}}), s(u"a?b!c"));

    // 10 MB of text with a few thousand occurrences.
    QString big;
    // Reserving ahead keeps the appends from reallocating as the text grows to about five million
    // UTF-16 units, about ten megabytes.
    big.reserve(5'100'000);
    while (big.size() < 5'000'000) big += s(u"株式会社山田の山田　太郎は東京都に住む。連絡先は０３－１２３４－５６７８。\n");
    const QList<EntityGroupPtr> groups{group(EntityKind::person, {s(u"山田 太郎")}, MaskDecision::mask, s(u"[人物1]")),
                                       group(EntityKind::organization, {s(u"株式会社山田")}, MaskDecision::keep),
                                       group(EntityKind::place, {s(u"東京都")}, MaskDecision::mask, s(u"[地名1]"))};
    const QString masked = Masker::mask(big, groups);
    // The space in the person surface also matches the full-width space between 山田 and 太郎, so no
    // 太郎 survives.
    EXPECT_FALSE(masked.contains(s(u"太郎")));
    EXPECT_FALSE(masked.contains(s(u"東京都")));
    // A keep group is never replaced, so every 株式会社山田 survives unchanged.
    EXPECT_EQ(masked.count(s(u"株式会社山田")), big.count(s(u"株式会社山田")));
    // One [人物1] for each 太郎 shows each occurrence was replaced exactly once.
    EXPECT_EQ(masked.count(s(u"[人物1]")), big.count(s(u"太郎")));
}
