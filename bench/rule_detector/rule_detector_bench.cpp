// Throughput of RuleDetector::detect (normalizing, the fourteen rules, mapping back, overlap
// resolution) over 1 MB and 10 MB (UTF-8) of generated Japanese business text. Writes the
// normalized texts and the fourteen patterns so that the peer (peer.js) runs the same patterns
// with node's V8 over the same text, and the number of raw matches of every pattern, so that
// run.sh can check both engines agree.
//
// Also times 1 MB of adversarial text (long runs of digits, hyphens, kanji, legal forms, @, dots)
// with the lenient OCR rule on, to show that no pattern backtracks out of bounds.
//
// Usage: bench_rule_detector <work dir>
// Prints: "<MB/s at 1 MB> <MB/s at 10 MB> <raw matches at 1 MB> <raw matches at 10 MB>
//          <adversarial MB/s> <size of the 10 MB text / size of the 1 MB text>".
#include "support/bench_support.h"
#include "core/rule_detector.h"
#include "core/text_normalizer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace inkshade;

namespace {

using inkshade::bench::Rng;
using inkshade::bench::writeFile;

QString q(const char16_t* s) { return QString::fromUtf16(s); }

QString fullWidth(const QString& ascii) {
    QString out;
    for (QChar c : ascii) out += (c.unicode() >= 0x21 && c.unicode() <= 0x7E) ? QChar(c.unicode() + 0xFEE0) : c;
    return out;
}

QString digits(Rng& rng, int n) {
    QString out;
    for (int i = 0; i < n; ++i) out += QChar(u'0' + rng.below(10));
    return out;
}

// Letters, memos and contracts: prose with names, companies, addresses, numbers and links.
QString businessText(Rng& rng, qsizetype utf8Bytes) {
    const std::vector<QString> prose{
        q(u"いつもお世話になっております。"), q(u"下記のとおりご連絡申し上げます。\n"),
        q(u"本契約は、締結日より一年間有効とする。"), q(u"支払期日は翌月末日とし、振込手数料は甲の負担とする。"),
        q(u"ご不明な点がございましたら、担当までお問い合わせください。\n"), q(u"以上、よろしくお願いいたします。\n"),
        q(u"第三条（秘密保持）乙は、本業務に関して知り得た情報を第三者に開示してはならない。\n"),
        q(u"会議は令和六年五月十日午後二時から本社第一会議室にて開催します。"), q(u"請求金額：金１２０，０００円（税込）\n"),
        q(u"見積書番号 Q-2024-0415 をご参照ください。"), q(u"納品物の検収は受領後十営業日以内に行う。")};
    const std::vector<QString> company{q(u"株式会社山田商事"), q(u"東邦物産株式会社"), q(u"（株）サンプル電機"),
                                       q(u"一般社団法人日本データ協会"), q(u"Sample Trading Co., Ltd."),
                                       q(u"ｶﾌﾞｼｷｶﾞｲｼｬﾐﾗｲ"), q(u"合同会社ネクスト")};
    const std::vector<QString> place{q(u"東京都千代田区丸の内1丁目1番1号"), q(u"大阪府大阪市北区梅田１－２－３"),
                                     q(u"神奈川県横浜市中区本町3-4-5"), q(u"北海道札幌市中央区北1条西2丁目")};
    QString text;
    qsizetype bytes = 0;
    while (bytes < utf8Bytes) {
        QString piece = rng.pick(prose);
        switch (rng.below(12)) {
        case 0: piece += q(u"担当：") + rng.pick(company) + q(u" 営業部 山田太郎\n"); break;
        case 1: piece += q(u"メール：user") + digits(rng, 3) + q(u"@example.co.jp\n"); break;
        case 2: piece += q(u"詳細は https://www.example.com/info/") + digits(rng, 4) + q(u" をご覧ください。\n"); break;
        case 3: piece += q(u"電話：0") + digits(rng, 1) + q(u"-") + digits(rng, 4) + q(u"-") + digits(rng, 4) + q(u"\n"); break;
        case 4: piece += q(u"TEL ") + fullWidth(QStringLiteral("090-") + digits(rng, 4) + QStringLiteral("-") + digits(rng, 4)); break;
        case 5: piece += q(u"〒") + digits(rng, 3) + q(u"-") + digits(rng, 4) + q(u" ") + rng.pick(place) + q(u"\n"); break;
        case 6: piece += q(u"法人番号 ") + (rng.below(2) ? q(u"7000012050002") : digits(rng, 13)) + q(u"。"); break;
        case 7: piece += q(u"振込先：みずほ銀行 本店 普通預金 ") + digits(rng, 7) + q(u"\n"); break;
        case 8: piece += q(u"参考：www.sample") + digits(rng, 2) + q(u".jp／お知らせ"); break;
        case 9: piece += rng.pick(company) + q(u"（以下「乙」という。）"); break;
        default: break;
        }
        bytes += piece.toUtf8().size();
        text += piece;
    }
    return text;
}

// Runs that keep many patterns half-matching.
QString adversarialText() {
    const std::vector<QString> pieces{
        QString(60'000, QLatin1Char('0')),         QStringLiteral("0-").repeated(30'000),
        QStringLiteral("1-2").repeated(20'000),     QString(60'000, QChar(u'漢')),
        QStringLiteral("株式会社").repeated(15'000), QStringLiteral("山田商事株式").repeated(10'000),
        q(u"東京都市区町村").repeated(8'000),         q(u"県1番").repeated(20'000),
        QStringLiteral("a@").repeated(30'000),      QStringLiteral("a.").repeated(30'000),
        QStringLiteral("a-").repeated(30'000) + QStringLiteral(".co"),
        QString(60'000, QLatin1Char('@')),         QString(60'000, QLatin1Char('.')),
        QStringLiteral("+81-").repeated(15'000),    q(u"〒 ").repeated(30'000),
        q(u"普通預金").repeated(15'000),             QStringLiteral("Abc Co").repeated(10'000),
        QStringLiteral("https://").repeated(8'000), QString(60'000, QChar(u'１')),
    };
    QString text;
    for (const auto& p : pieces) text += p;
    return text;
}

double mbPerSecond(const RuleDetector& detector, const QString& text, qsizetype utf8Bytes, int runs, bool ocr = false) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto hits = detector.detectNow(text, ocr, {});
        const auto t1 = std::chrono::steady_clock::now();
        if (hits.isEmpty()) std::fprintf(stderr, "no hits?\n");
        seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    return double(utf8Bytes) / 1e6 / inkshade::bench::median(std::move(seconds));
}

qsizetype rawMatches(const QString& normalized) {
    qsizetype n = 0;
    for (const auto& rule : detail::rules()) n += detail::ruleMatches(rule, normalized).size();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <work dir>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    Rng rng(88172645u);
    const QString small = businessText(rng, 1'000'000);
    QString large;
    while (large.size() < small.size() * 10) large += businessText(rng, 1'000'000);
    const qsizetype smallBytes = small.toUtf8().size(), largeBytes = large.toUtf8().size();

    const QString adversarial = adversarialText();
    const qsizetype adversarialBytes = adversarial.toUtf8().size();
    QJsonArray patterns;
    for (const auto& rule : detail::rules()) patterns.append(rule.pattern.pattern());
    const QString smallNormalized = TextNormalizer::normalize(small).text;
    const QString largeNormalized = TextNormalizer::normalize(large).text;
    const QJsonObject input{{"patterns", patterns},
                            {"small", smallNormalized},
                            {"large", largeNormalized},
                            {"lenient", detail::lenientRules().front().pattern.pattern()},
                            {"adversarial", TextNormalizer::normalize(adversarial).text},
                            {"adversarialBytes", double(adversarialBytes)},
                            {"smallBytes", double(smallBytes)},
                            {"largeBytes", double(largeBytes)}};
    if (!writeFile(dir + QStringLiteral("/input.json"), QJsonDocument(input).toJson(QJsonDocument::Compact))) {
        std::fprintf(stderr, "cannot write the input\n");
        return 1;
    }

    RuleDetector detector;
    detector.detectNow(QStringLiteral("warm up 03-1234-5678"), false, {});
    const double smallRate = mbPerSecond(detector, small, smallBytes, 9);
    const double largeRate = mbPerSecond(detector, large, largeBytes, 7);
    const double adversarialRate = mbPerSecond(detector, adversarial, adversarialBytes, 3, true);
    std::printf("%.2f %.2f %lld %lld %.2f %.3f\n", smallRate, largeRate, static_cast<long long>(rawMatches(smallNormalized)),
                static_cast<long long>(rawMatches(largeNormalized)), adversarialRate, double(largeBytes) / double(smallBytes));
    return 0;
}
