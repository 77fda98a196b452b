/*
 * Tests RuleDetector and its rule tables: fourteen strict rules, each with a kind, a confidence
 * and sometimes a validator, plus one lenient URL rule. ruleHits follows the path a single rule
 * takes: normalize the text, match on the normalized form, drop hits the validator rejects, then
 * map both ends back to the loaded text. Later tests run the whole detector through detect and
 * detectNow. They check overlap resolution, source offsets, the lenient rule's limits to OCR text
 * and ranges, and the twelve-digit check. They also check that match limits hold on a megabyte of
 * hostile input and that the anchored search agrees with a plain findAll.
 */
#include "core/rule_detector.h"
#include "core/text_normalizer.h"

#include "support/coro.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace inkshade;

namespace {

// Lets the Japanese test data stay in u"" literals.
QString s(const char16_t* text) { return QString::fromUtf16(text); }

// The surfaces (as loaded) of one rule's hits in `text`, numbered from 1 as in the table.
QStringList ruleHits(int number, const QString& text) {
    // Rule numbers are 1-based, as in the table comments, and turn into a vector index here.
    const auto& rule = detail::rules()[size_t(number - 1)];
    // Patterns are written for the normalized form, so full-width digits or half-width kana in the
    // input still match.
    const NormalizedText normalized = TextNormalizer::normalize(text);
    QStringList out;
    for (const Span& m : detail::ruleMatches(rule, normalized.text)) {
        // Only rule 13 has a validator; it sees the normalized slice, given as start and length.
        if (rule.validator && !rule.validator(QStringView(normalized.text).sliced(m.start, m.end - m.start))) continue;
        // Each end is mapped on its own because one normalized unit can stand for several source
        // units, as with a half-width kana and its merged sound mark.
        const auto start = normalized.sourceOffset(m.start), end = normalized.sourceOffset(m.end);
        // Expected hits are therefore written as loaded, for example （株）ｻﾝﾌﾟﾙ電機 rather than its
        // normalized form.
        out << text.mid(start, end - start);
    }
    return out;
}

// "kind:surface@start" of every detection, one a line.
std::string describe(const QList<DetectedEntity>& hits) {
    // The start is the source offset, so the expected strings below count units of the loaded
    // text.
    QStringList out;
    for (const auto& d : hits) {
        out << valueName(d.kind()) + QLatin1Char(':') + d.surface() + QLatin1Char('@') + QString::number(d.span().start);
    }
    return out.join(QLatin1Char('\n')).toStdString();
}

// Comparing one joined string makes a failing check print both whole lists.
std::string lines(const QStringList& list) { return list.join(QLatin1Char('\n')).toStdString(); }

// rule is the 1-based table number; an empty hits list means the text must give no hit for that
// rule.
struct RuleCase {
    int rule;
    const char16_t* text;
    std::vector<const char16_t*> hits;
};

}  // namespace

// Test numbers depend on this order, and the validator check pins rule 13 as the only validated
// rule.
TEST(RuleDetector, TablesHoldTheRulesInOrder) {
    const auto& rules = detail::rules();
    // Any added or removed rule shifts every number used in the cases below.
    ASSERT_EQ(rules.size(), 14u);
    const std::vector<std::pair<EntityKind, double>> expected{
        {EntityKind::organization, 0.95}, {EntityKind::organization, 0.95}, {EntityKind::organization, 0.95},
        {EntityKind::email, 0.95},        {EntityKind::url, 0.9},           {EntityKind::url, 0.9},
        {EntityKind::phone, 0.9},         {EntityKind::phone, 0.9},         {EntityKind::phone, 0.4},
        {EntityKind::postalCode, 0.9},    {EntityKind::postalCode, 0.9},    {EntityKind::place, 0.9},
        {EntityKind::corporateNumber, 1.0}, {EntityKind::bankAccount, 0.7}};
    for (size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i].kind, expected[i].first) << i + 1;
        EXPECT_EQ(rules[i].confidence, expected[i].second) << i + 1;
        EXPECT_EQ(bool(rules[i].validator), i + 1 == 13) << i + 1;
    }
    // Rule 5 stops at whitespace, <, >, either quote or ")", which the link cases exercise.
    EXPECT_EQ(rules[4].pattern.pattern(), QStringLiteral(R"(https?://[^\s<>"')]+)"));
    // The lenient rule is kept apart from the fourteen and is only run for OCR text.
    ASSERT_EQ(detail::lenientRules().size(), 1u);
    EXPECT_EQ(detail::lenientRules()[0].kind, EntityKind::url);
    EXPECT_EQ(detail::lenientRules()[0].confidence, 0.5);
    // Compiled once: the same objects on every call.
    EXPECT_EQ(&detail::rules(), &rules);
    EXPECT_EQ(&detail::twelveDigitRun(), &detail::twelveDigitRun());
}

TEST(RuleDetector, EachRuleFindsWhatItShouldAndNothingElse) {
    // The long katakana case shows the 30-character cap: the hit ends at ホ, the thirtieth kana,
    // and マミムメモ is left out.
    const std::vector<RuleCase> cases{
        // 1: legal form first; no name character before it; an optional space; a name of 1 to 30.
        {1, u"契約者：株式会社山田商事（以下「甲」という。）", {u"株式会社山田商事"}},
        {1, u"発注元は㈱サンプル、納品先は（株）ｻﾝﾌﾟﾙ電機です。", {u"㈱サンプル", u"（株）ｻﾝﾌﾟﾙ電機"}},
        {1, u"一般社団法人 日本データ協会および特定非営利活動法人ヒマワリ会", {u"一般社団法人 日本データ協会", u"特定非営利活動法人ヒマワリ会"}},
        {1, u"医療法人社団健生会と弁護士法人Ａ&Ｂ", {u"医療法人社団健生会", u"弁護士法人Ａ&Ｂ"}},
        {1, u"NPO法人ABC.net-ジャパン", {u"NPO法人ABC.net-ジャパン"}},
        {1, u"株式会社アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモ",
         {u"株式会社アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"}},
        {1, u"ABC株式会社XYZ、子会社株式会社", {}},
        {1, u"これは株式会社です。", {}},
        // 2: a name of 1 to 30 characters, then a company form.
        {2, u"弊社は山田商事株式会社の代理店です。", {u"山田商事株式会社"}},
        {2, u"ABC合同会社とｶﾌﾞｼｷ有限会社", {u"ABC合同会社", u"ｶﾌﾞｼｷ有限会社"}},
        {2, u"株式会社山田商事", {}},
        {2, u"ここは株式会社", {}},
        // 3: a Latin name with an English company form.
        {3, u"取引先：Sample Trading Co., Ltd. 東京支店", {u"Sample Trading Co., Ltd."}},
        {3, u"Acme Corporation and Foo Inc", {u"Acme Corporation", u"Foo Inc"}},
        {3, u"ＡＢＣ　Ｋ．Ｋ．", {u"ＡＢＣ　Ｋ．Ｋ．"}},
        {3, u"xSample Inc. / Incorporated / Ltdx", {}},
        // 4: e-mail addresses.
        {4, u"連絡先：taro.yamada+jp@example.co.jp まで", {u"taro.yamada+jp@example.co.jp"}},
        {4, u"ｔａｒｏ＠ｅｘａｍｐｌｅ．ｃｏｍへ", {u"ｔａｒｏ＠ｅｘａｍｐｌｅ．ｃｏｍ"}},
        {4, u"admin@localhost と a@b.c", {}},
        // 5: http and https links up to whitespace, <, >, quotes or ")".
        {5, u"詳細は https://example.com/a?b=1&c=2 をご覧ください", {u"https://example.com/a?b=1&c=2"}},
        {5, u"(http://example.jp/x) <https://a.b/c> 'http://q.jp/'", {u"http://example.jp/x", u"https://a.b/c", u"http://q.jp/"}},
        {5, u"http://a.jp/\u3000続き http://b.jp/\u00A0次 http://c.jp/\u0085d", {u"http://a.jp/", u"http://b.jp/", u"http://c.jp/\u0085d"}},
        {5, u"ftp://example.com と https:/x", {}},
        // 6: domain names with a listed ending.
        {6, u"弊社サイト www.example.co.jp と example.com、api.example.io", {u"www.example.co.jp", u"example.com", u"api.example.io"}},
        {6, u"user@example.com と .example.jp と example.company と -a.jp", {}},
        // 7: three hyphenated groups beginning with 0.
        {7, u"電話：03-1234-5678（代表）", {u"03-1234-5678"}},
        {7, u"ＴＥＬ：０３－１２３４－５６７８", {u"０３－１２３４－５６７８"}},
        {7, u"03-1234-56789 と 1203-1234-5678 と 03-1234-5678-1", {}},
        // 8: +81.
        {8, u"+81-3-1234-5678 / +81 90 1234 5678 / +819012345678", {u"+81-3-1234-5678", u"+81 90 1234 5678", u"+819012345678"}},
        {8, u"+81-3-1234-56789", {}},
        // 9: 10 or 11 digits beginning with 0.
        {9, u"携帯09012345678、固定0312345678", {u"09012345678", u"0312345678"}},
        {9, u"012345678 と 0123456789012 と 1-0312345678", {}},
        // 10: the postal mark, an optional space, seven digits with or without the hyphen.
        {10, u"〒100-0001 東京都／〒 530-0001／〒1500001", {u"〒100-0001", u"〒 530-0001", u"〒1500001"}},
        {10, u"〒100-00012", {}},
        // 11: three digits, a hyphen, four digits; no mark, digit or hyphen before.
        {11, u"郵便番号 100-0001 です", {u"100-0001"}},
        {11, u"〒100-0001 と 〒 100-0001 と 1000001 と 03-100-0001 と 100-00011", {}},
        // 12: addresses.
        {12, u"住所：東京都千代田区丸の内1丁目1番1号 丸の内ビル", {u"東京都千代田区丸の内1丁目1番1号"}},
        {12, u"大阪府大阪市北区梅田１－２－３", {u"大阪府大阪市北区梅田１－２－３"}},
        {12, u"北海道札幌市中央区北1条西2丁目", {u"北海道札幌市中央区北1条西2丁目"}},
        {12, u"神奈川県横浜市中区本町", {u"神奈川県横浜市中区本町"}},
        {12, u"東京都内と北海道産", {}},
        // 13: thirteen digits with a valid check digit.
        {13, u"法人番号：7000012050002", {u"7000012050002"}},
        {13, u"法人番号 ７０００００００００００００ と 9000000000000", {u"9000000000000"}},
        {13, u"1000000000000 と 17000012050002", {}},
        // 14: bank accounts.
        {14, u"普通預金 1234567 / 当座：7654321 / 普通口座  1111111", {u"普通預金 1234567", u"当座：7654321", u"普通口座  1111111"}},
        {14, u"普通預金 12345678 / 定期 1234567", {}},
    };
    // Each case compares the hits of one rule alone, so overlaps between rules play no part here.
    for (const auto& c : cases) {
        QStringList expected;
        for (const char16_t* h : c.hits) expected << s(h);
        EXPECT_EQ(lines(ruleHits(c.rule, s(c.text))), lines(expected)) << "rule " << c.rule << ": " << qPrintable(s(c.text));
    }
}

// Valid numbers may carry hyphens or a 法人番号 prefix, but full-width digits are refused here because
// this check runs without normalization.
TEST(RuleDetector, CorporateNumberCheckDigit) {
    // Published numbers: the National Tax Agency, Toyota Motor, Sony Group, Nintendo.
    for (const char16_t* valid : {u"7000012050002", u"1180301018771", u"5010401067252", u"1130001011420",
                                  u"9000000000000", u"7-0000-1205-0002", u"法人番号1180301018771"}) {
        // The message names the failing number, since the lists mix bare, hyphenated and prefixed
        // forms.
        EXPECT_TRUE(RuleDetector::isValidCorporateNumber(s(valid))) << qPrintable(s(valid));
    }
    for (const char16_t* invalid : {u"1000000000000", u"0000000000000", u"8000012050002", u"700001205000",
                                    u"70000120500021", u"", u"７０００００１２０５０００２"}) {
        EXPECT_FALSE(RuleDetector::isValidCorporateNumber(s(invalid))) << qPrintable(s(invalid));
    }
    // Sum 9 * 9 = 81 leaves remainder 0: the check digit would have to be 9; 0 is never valid.
    EXPECT_TRUE(RuleDetector::isValidCorporateNumber(s(u"9000000000009")));
    EXPECT_FALSE(RuleDetector::isValidCorporateNumber(s(u"0000000000009")));
}

// A single text with a hit for most rules. The full-width phone comes from rule 7, and the bare
// ten digits come from rule 9.
TEST(RuleDetector, DetectResolvesOverlapsAndReportsTheTextAsLoaded) {
    RuleDetector detector;
    const QString text = s(u"株式会社山田商事　〒１００－０００１ 東京都千代田区丸の内１－１－１\n"
                           u"TEL ０３－１２３４－５６７８ / 0312345678 mail: info@yamada.co.jp\n"
                           u"法人番号 9000000000000、普通預金 1234567");
    // detect returns a task; runTask waits for it, and detectNow is the synchronous form used
    // later.
    const auto hits = runTask(detector.detect(text, false, {}));
    EXPECT_EQ(describe(hits), lines(QStringList{
                                  s(u"organization:株式会社山田商事@0"),
                                  s(u"postalCode:〒１００－０００１@9"),
                                  s(u"place:東京都千代田区丸の内１－１－１@19"),
                                  s(u"phone:０３－１２３４－５６７８@39"),
                                  s(u"phone:0312345678@54"),
                                  s(u"email:info@yamada.co.jp@71"),
                                  s(u"corporateNumber:9000000000000@94"),
                                  s(u"bankAccount:普通預金 1234567@108"),
                              }));
    for (const auto& d : hits) {
        EXPECT_EQ(d.source(), DetectorSource::rule);
        // Spans are in source units: slicing the loaded text gives back the surface exactly,
        // full-width characters included.
        EXPECT_EQ(text.mid(d.span().start, d.span().end - d.span().start), d.surface());
    }
    // The bare ten-digit number carries rule 9's low confidence; the hyphenated one carries rule
    // 7's 0.9.
    EXPECT_EQ(hits[4].confidence(), 0.4);
    EXPECT_EQ(hits[3].confidence(), 0.9);
    EXPECT_TRUE(runTask(detector.detect(QString(), true, {})).isEmpty());
}

TEST(RuleDetector, HalfWidthKanaHitsMapBackThroughMergedSoundMarks) {
    // ｶﾞｲｱｯﾌﾟ is seven source units, since both sound marks are separate; with 株式会社 and a space
    // that puts the phone at 12.
    const QString text = s(u"ｶﾞｲｱｯﾌﾟ株式会社 ０３－１２３４－５６７８");
    const auto hits = RuleDetector().detectNow(text, false, {});
    EXPECT_EQ(describe(hits), lines(QStringList{s(u"organization:ｶﾞｲｱｯﾌﾟ株式会社@0"), s(u"phone:０３－１２３４－５６７８@12")}));
}

// With OCR off, the lenient rule is skipped even when a range covers the text; with OCR on and no
// ranges, it applies to the whole text.
TEST(RuleDetector, LenientRuleRunsOnlyForOcrTextAndInsideOcrRanges) {
    RuleDetector detector;
    // The strict domain rule finds example.co.jp; the lenient rule finds the longer run.
    const QString text = s(u"お問い合わせ：example.co.jp/contact まで");
    const qsizetype at = text.indexOf(u"example");
    // "example.co.jp/contact" is 21 units: 7 + 3 + 3 + 8.
    const qsizetype end = at + 21;
    EXPECT_EQ(describe(detector.detectNow(text, false, {Span{0, text.size()}})),
              lines({s(u"url:example.co.jp@") + QString::number(at)}));
    const auto lenient = detector.detectNow(text, true, {});
    EXPECT_EQ(describe(lenient), lines({s(u"url:example.co.jp/contact@") + QString::number(at)}));
    EXPECT_EQ(lenient[0].confidence(), 0.5);
    // A range that does not touch the hit changes nothing; the hit only has to fit inside one
    // range.
    EXPECT_EQ(describe(detector.detectNow(text, true, {Span{5, 6}, Span{at, end}})), describe(lenient));
    // A lenient hit that reaches one unit beyond its OCR range is dropped.
    EXPECT_EQ(describe(detector.detectNow(text, true, {Span{at, end - 1}})),
              lines({s(u"url:example.co.jp@") + QString::number(at)}));
}

// Normalized digits count, so full-width twelve-digit runs match; thirteen, eleven or hyphenated
// digits do not.
TEST(RuleDetector, TwelveDigitRunMarksAPossibleIndividualNumber) {
    RuleDetector detector;
    EXPECT_TRUE(detector.containsPossibleMyNumber(s(u"個人番号：123456789012")));
    EXPECT_TRUE(detector.containsPossibleMyNumber(s(u"番号１２３４５６７８９０１２です")));
    EXPECT_FALSE(detector.containsPossibleMyNumber(s(u"1234567890123")));
    EXPECT_FALSE(detector.containsPossibleMyNumber(s(u"12345678901")));
    EXPECT_FALSE(detector.containsPossibleMyNumber(s(u"1234-5678-9012")));
    EXPECT_FALSE(detector.containsPossibleMyNumber(QString()));
    // No detection comes of it.
    EXPECT_TRUE(detector.detectNow(s(u"123456789012"), false, {}).isEmpty());
}

// Each piece is long enough to keep some pattern half-matched across tens of thousands of units.
TEST(RuleDetector, AdversarialMegabyteFinishesUnderTheMatchLimits) {
    // Long runs that keep many patterns half-matching: digits, hyphens, kanji, legal forms,
    // prefectures and municipal units, at-signs, dots, URL characters and postal marks. The
    // tables' patterns carry match limits: a runaway search would throw instead of returning.
    const std::vector<QString> pieces{
        QString(60'000, QLatin1Char('0')),
        QStringLiteral("0-").repeated(30'000),
        QStringLiteral("1-2").repeated(20'000),
        QString(60'000, QChar(u'漢')),
        QStringLiteral("株式会社").repeated(15'000),
        QStringLiteral("山田商事株式").repeated(10'000),
        QStringLiteral("東京都市区町村").repeated(8'000),
        QStringLiteral("県1番").repeated(20'000),
        QStringLiteral("a@").repeated(30'000),
        QStringLiteral("a.").repeated(30'000),
        QStringLiteral("a-").repeated(30'000) + QStringLiteral(".co"),
        QString(60'000, QLatin1Char('@')),
        QString(60'000, QLatin1Char('.')),
        QStringLiteral("+81-").repeated(15'000),
        QStringLiteral("〒 ").repeated(30'000),
        QStringLiteral("普通預金").repeated(15'000),
        QStringLiteral("Abc Co").repeated(10'000),
        QStringLiteral("https://").repeated(8'000),
        QString(60'000, QChar(u'１')),
    };
    QString text;
    for (const auto& p : pieces) text += p;
    // The pieces add up to at least a million units; the assert keeps the test honest if a piece
    // is shortened.
    ASSERT_GE(text.size(), 1'000'000);
    RuleDetector detector;
    QList<DetectedEntity> hits;
    ASSERT_NO_THROW(hits = detector.detectNow(text, true, {}));
    // Overlap resolution must leave the hits sorted and disjoint even on this input.
    for (qsizetype i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i - 1].span().end, hits[i].span().start);
    ASSERT_NO_THROW(detector.containsPossibleMyNumber(text));
}

TEST(RuleDetector, SearchNearAnchorsFindsWhatAPlainSearchFinds) {
    // Random text made of the pieces the anchored patterns look for; every rule's matches must
    // equal those of a search from every position.
    const std::vector<QString> pieces{
        s(u"株式会社"), s(u"有限会社"), s(u"会社"), s(u"社"), s(u"法人"), s(u"医療法人"), s(u"特定非営利活動法人"),
        s(u"(株)"), s(u"(有"), s(u"㈱"), s(u"山田"), s(u"ア"), s(u"A"), s(u"&"), s(u" "), s(u"の"), s(u"東京都"),
        s(u"北海道"), s(u"京都府"), s(u"県"), s(u"神奈川"), s(u"市"), s(u"区"), s(u"町"), s(u"1"), s(u"-"),
        s(u"丁目"), s(u"番"), s(u"号"), s(u"。"), s(u"\n")};
    // A fixed seed and a linear congruential step make each round's text the same on every run, so
    // a failing round can be reproduced.
    std::uint32_t state = 99;
    const auto next = [&](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        // The shift drops the low bits, which repeat with short periods in a power-of-two
        // congruential generator.
        return (state >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        QString text;
        // count ranges from 0 to 119, so the empty text is tried too.
        const int count = int(next(120));
        for (int i = 0; i < count; ++i) text += pieces[next(std::uint32_t(pieces.size()))];
        for (const auto& rule : detail::rules()) {
            // ruleMatches may search only near the anchors each pattern needs; findAll from the
            // start is the reference it must equal.
            ASSERT_EQ(detail::ruleMatches(rule, text), rule.pattern.findAll(text))
                << "round " << round << " pattern " << qPrintable(rule.pattern.pattern().left(30));
        }
    }
}
