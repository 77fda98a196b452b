// Masked text of a generated Japanese document (about 1 MB as UTF-8) with 200 groups and 1,000
// surfaces, by Masker::mask. Writes the document and the groups as JSON so that the peer
// (peer.js, the same replaceAll in node) masks the very same input, and writes our result so that
// run.sh can check both agree. Also masks a document twice as long, to show linear growth.
//
// Usage: bench_masker <work dir>   Prints: "<ms at 1 MB> <ms at 2 MB> <occurrences>".
#include "support/bench_support.h"
#include "core/masking.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace inkshade;

namespace {

using inkshade::bench::Rng;
using inkshade::bench::writeFile;

// Each of the five kinds below adds exactly five surfaces per group, so 200 groups give the 1,000
// surfaces.
constexpr int kGroups = 200;
constexpr int kSurfacesPerGroup = 5;
// makeText stops once its running UTF-8 count reaches this, so a text overshoots it by at most one
// prose piece and its surface.
constexpr qsizetype kDocumentBytes = 1'000'000;  // UTF-8
// medianMs masks the same text this many times and keeps the median, so one slow run does not move
// the figure.
constexpr int kRuns = 7;

// Builds a QString from a null-terminated UTF-16 literal.
QString q(const char16_t* s) { return QString::fromUtf16(s); }

// Maps printable ASCII (0x21 to 0x7E) to its full-width form by adding 0xFEE0, so 'A' (0x41)
// becomes U+FF21 and '-' (0x2D) becomes U+FF0D; spaces and non-ASCII characters pass through
// unchanged.
QString fullWidth(const QString& ascii) {
    QString out;
    for (QChar c : ascii) out += (c.unicode() >= 0x21 && c.unicode() <= 0x7E) ? QChar(c.unicode() + 0xFEE0) : c;
    return out;
}

struct Input {
    QList<EntityGroupPtr> groups;
    // Surfaces are appended group by group, five at a time, in group order.
    QStringList surfaces;  // every surface, for writing occurrences into the text
};

// g % 5 chooses the kind in turn: person, organization, place, phone, email. Person, organization,
// phone and email surfaces carry the group number g.
Input makeGroups(Rng& rng) {
    const std::vector<QString> family{q(u"山田"), q(u"佐藤"), q(u"鈴木"), q(u"高橋"), q(u"田中"), q(u"伊藤"),
                                      q(u"渡辺"), q(u"中村"), q(u"小林"), q(u"加藤"), q(u"吉田"), q(u"山本")};
    const std::vector<QString> given{q(u"太郎"), q(u"花子"), q(u"一郎"), q(u"美咲"), q(u"健太"), q(u"陽子"),
                                     q(u"翔"), q(u"由美"), q(u"大輔"), q(u"真由美")};
    const std::vector<QString> orgStem{q(u"東邦"), q(u"大和"), q(u"富士"), q(u"日進"), q(u"光栄"), q(u"三和"),
                                       q(u"北斗"), q(u"青葉"), q(u"新星"), q(u"丸正")};
    const std::vector<QString> orgTail{q(u"商事"), q(u"物産"), q(u"建設"), q(u"電機"), q(u"製作所"), q(u"運輸")};
    const std::vector<QString> city{q(u"港区"), q(u"新宿区"), q(u"横浜市中区"), q(u"大阪市北区"), q(u"札幌市中央区"),
                                    q(u"名古屋市中村区")};
    const std::vector<QString> pref{q(u"東京都"), q(u"神奈川県"), q(u"大阪府"), q(u"北海道"), q(u"愛知県")};
    const std::vector<QString> decision{q(u"mask"), q(u"mask"), q(u"keep"), q(u"undecided")};

    Input in;
    // Two of the four entries are mask, and rng.below(4) picks one for each group.
    const MaskDecision decisions[] = {MaskDecision::mask, MaskDecision::mask, MaskDecision::keep, MaskDecision::undecided};
    for (int g = 0; g < kGroups; ++g) {
        QStringList s;
        EntityKind kind;
        switch (g % 5) {
        case 0: {
            kind = EntityKind::person;
            const QString f = rng.pick(family), n = rng.pick(given) + QString::number(g);
            s << f + QLatin1Char(' ') + n << f + n << f + QChar(0x3000) + n << n + q(u"様") << f + n + q(u"氏");
            break;
        }
        case 1: {
            kind = EntityKind::organization;
            const QString name = rng.pick(orgStem) + rng.pick(orgTail) + QString::number(g);
            // Writes the company marker three ways: ASCII brackets, full-width brackets and the
            // single enclosed character.
            s << q(u"株式会社") + name << name + q(u"株式会社") << q(u"(株)") + name << q(u"（株）") + name << q(u"㈱") + name;
            break;
        }
        case 2: {
            kind = EntityKind::place;
            // g % 9 + 1 limits the block number to 1 through 9.
            const QString a = rng.pick(pref) + rng.pick(city) + QString::number(g % 9 + 1) + q(u"丁目");
            s << a << a + q(u"1番2号") << a + q(u"3-4") << fullWidth(a + q(u"5-6")) << a + q(u" 7番地");
            break;
        }
        case 3: {
            kind = EntityKind::phone;
            // For g = 3 this gives "06-1021-2039". The last variant drops the leading zero for the
            // country code: "+81-6-1021-2039".
            const QString n = QStringLiteral("0%1-%2-%3").arg(3 + g % 6).arg(1000 + g * 7).arg(2000 + g * 13);
            s << n << fullWidth(n) << QString(n).remove(QLatin1Char('-')) << q(u"(") + n + q(u")")
              << QStringLiteral("+81-") + n.mid(1);
            break;
        }
        default: {
            kind = EntityKind::email;
            const QString user = QStringLiteral("user%1.name").arg(g);
            s << user + QStringLiteral("@example.co.jp") << fullWidth(user + QStringLiteral("@example.co.jp"))
              << user + QStringLiteral("@mail.example.com") << QStringLiteral("https://example.com/u/%1").arg(g)
              << QStringLiteral("www.site%1.jp").arg(g);
            break;
        }
        }
        // Every surface goes into the group's set. The first surface is the canonical value and,
        // joined to the kind's name by '|', forms the group's first argument.
        SurfaceSet set;
        for (const auto& x : s) set.add(x);
        in.surfaces << s;
        const MaskDecision d = decisions[rng.below(4)];
        // The token reads "[<kind label><g>]", so each of the 200 tokens differs from the others.
        in.groups.append(std::make_shared<EntityGroup>(valueName(kind) + QLatin1Char('|') + s.first(), kind, s.first(),
                                                       set, QStringLiteral("[%1%2]").arg(kindLabel(kind)).arg(g), d));
    }
    return in;
}

// Business prose with the surfaces written into it, now and then broken by a space or a line.
QString makeText(Rng& rng, const QStringList& surfaces, qsizetype utf8Bytes) {
    const std::vector<QString> prose{
        q(u"本契約に基づき、甲は乙に対して業務を委託するものとする。"), q(u"お世話になっております。"),
        q(u"下記の件につきまして、ご確認のほどよろしくお願いいたします。"), q(u"支払期日は翌月末日とする。"),
        q(u"担当者："), q(u"連絡先："), q(u"住所："), q(u"なお、詳細は別紙のとおりです。\n"),
        q(u"会議は午後三時から第二会議室で行います。"), q(u"見積書を添付いたしますのでご査収ください。\n"),
        q(u"以上、よろしくお願い申し上げます。\n"), q(u"令和六年四月一日付で発効する。")};
    QString text;
    qsizetype bytes = 0;
    // The budget is counted in UTF-8 bytes per piece, because QString::size counts UTF-16 units,
    // which differ in number for this mostly Japanese prose.
    while (bytes < utf8Bytes) {
        QString piece = rng.pick(prose);
        // About one piece in three gets a surface, picked from all 1,000 surfaces.
        if (rng.below(3) == 0) {
            QString s = surfaces[rng.below(int(surfaces.size()))];
            // For surfaces longer than two characters, one in eight gets a newline or a space
            // inserted. The insertion goes after the first character, so the surface is split
            // inside rather than merely prefixed.
            if (s.size() > 2 && rng.below(8) == 0) s.insert(1 + rng.below(int(s.size()) - 1), rng.below(2) ? u'\n' : u' ');
            piece += s;
        }
        bytes += piece.toUtf8().size();
        text += piece;
    }
    return text;
}

// The output of the last run is written to result. It is moved out only after the clock stops, so
// the move is not timed.
double medianMs(const QString& text, const QList<EntityGroupPtr>& groups, QString* result) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        QString out = Masker::mask(text, groups);
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (result) *result = std::move(out);
    }
    return inkshade::bench::median(std::move(ms));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <work dir>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    Rng rng(2463534242u);
    const Input in = makeGroups(rng);
    const QString text = makeText(rng, in.surfaces, kDocumentBytes);
    // The second half comes from the continuing generator, so it holds different prose and
    // surfaces than the first half, not a copy of it.
    const QString doubled = text + makeText(rng, in.surfaces, kDocumentBytes);

    QJsonArray groups;
    // The peer gets only what masking reads: each group's surfaces, token and decision.
    for (const auto& g : in.groups) {
        groups.append(QJsonObject{{"surfaces", QJsonArray::fromStringList(g->surfaces.items())},
                                  {"token", g->token},
                                  {"decision", valueName(g->decision)}});
    }
    const QByteArray json = QJsonDocument(QJsonObject{{"text", text}, {"groups", groups}}).toJson(QJsonDocument::Compact);
    // The input is written before any timing, so the peer can mask the very same text.
    if (!writeFile(dir + QStringLiteral("/input.json"), json)) {
        std::fprintf(stderr, "cannot write the input\n");
        return 1;
    }

    QString masked;
    const double ours = medianMs(text, in.groups, &masked);
    const double oursDoubled = medianMs(doubled, in.groups, nullptr);
    // Only the 1 MB result is written; the masked text of the doubled document is discarded.
    if (!writeFile(dir + QStringLiteral("/ours.txt"), masked.toUtf8())) return 1;
    // The third figure is text.size(), the length of the 1 MB text in UTF-16 units.
    std::printf("%.2f %.2f %lld\n", ours, oursDoubled, static_cast<long long>(text.size()));
    return 0;
}
