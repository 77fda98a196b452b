// Leak tests of the redactor on generated documents: random Japanese text with names, telephone
// numbers, postal codes, addresses and e-mail addresses, in several fonts and layouts, with random
// decisions. Every masked string is first shown to be present in the source (so that nothing passes
// because there was nothing to find); then every route by which it could come back from the output
// is tried: the text layer as two different extractors see it, the file's bytes and inflated
// streams in several encodings, the objects of the file, and its pixels.

#include "pdf/pdf_redactor.h"

#include "core/surface_matcher.h"
#include "pdf/pdf_loader.h"
#include "pdf/pdf_text_locator.h"
#include "redactor_test_support.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// Qt's PDF writer maps some glyphs back to other characters than they were drawn from (山 to the
// radical ⼭, 戸 to ⼾, digits of some faces to nothing). A generated string must come out of the
// source's text layer as it went in for the test to mean anything, so the faces and characters
// used are calibrated first: every candidate character is drawn in every face and extracted again.
struct FontVariant {
    QString family;
    bool bold = false;
    QSet<QChar> bad;  // characters that do not come back from this face
};

struct Calibration {
    QList<FontVariant> fonts;  // faces that give one character back for each drawn
    QSet<QChar> bad;           // characters that come back from no face
    QString notes;             // what came back wrong, face by face
};

QString candidateCharacters();

const Calibration& calibration() {
    static const Calibration result = [] {
        Calibration out;
        const QString chars = candidateCharacters();
        for (const QString& family : {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Serif CJK JP"),
                                      QStringLiteral("Noto Sans Mono CJK JP")}) {
            for (bool bold : {false, true}) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                {
                    QPdfWriter writer(&buffer);
                    writer.setResolution(72);
                    writer.setPageSize(QPageSize(QSizeF(800, 1200), QPageSize::Point));
                    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
                    QPainter painter(&writer);
                    QFont font(family);
                    font.setPointSizeF(10);
                    font.setBold(bold);
                    painter.setFont(font);
                    for (qsizetype i = 0; i < chars.size(); i += 30) {
                        QStringList spaced;
                        for (QChar c : chars.mid(i, 30)) spaced.append(c);
                        painter.drawText(QPointF(20, 20 + 14 * (i / 30)), spaced.join(QLatin1Char(' ')));
                    }
                }
                PdfDocument doc = runTask(PdfDocument::open(bytes));
                QString text = runTask(PdfLoader::extractText(doc));
                runTask(doc.release());
                text.remove(QRegularExpression(QStringLiteral("\\s")));
                const QString name = family + (bold ? QStringLiteral(" bold") : QString());
                if (text.size() != chars.size()) {
                    out.notes += name + QStringLiteral(": %1 characters back of %2\n").arg(text.size()).arg(chars.size());
                    continue;
                }
                QSet<QChar> bad;
                for (qsizetype i = 0; i < chars.size(); ++i) {
                    if (text[i] == chars[i]) continue;
                    bad.insert(chars[i]);
                }
                QString badText;
                for (QChar c : bad) badText += c;
                out.notes += name + QStringLiteral(": changed ") + badText + QLatin1Char('\n');
                out.bad = out.fonts.isEmpty() ? bad : out.bad.intersect(bad);
                out.fonts.append(FontVariant{family, bold, bad});
            }
        }
        return out;
    }();
    return result;
}

bool extractable(const QString& s) {
    return std::none_of(s.begin(), s.end(), [](QChar c) { return calibration().bad.contains(c); });
}

QStringList usable(const QStringList& words) {
    QStringList out;
    for (const QString& w : words)
        if (extractable(w)) out.append(w);
    return out;
}

const QStringList kSurnamesAll = (QStringLiteral(
    "佐藤 鈴木 高橋 伊藤 渡辺 中村 小林 加藤 吉田 山本 松本 井上 木村 清水 山崎 池田 橋本 阿部 石川 中島 前田 藤田 "
    "後藤 岡田 長谷川 村上 近藤 坂本 遠藤 青木 藤井 西村 福田 太田 三浦 藤原 岡本 松田 中野 原田 小野 竹内 金子 和田 "
    "柴田 酒井 工藤 横山 宮崎 宮本 内田 安藤 谷口 河野 藤本 村田 武田 上野 杉山 増田 大塚 平野 菅原 久保 松井 千葉 "
    "岩崎 桜井 野口 松尾 菊地 野村 新井 渡部 堀江 榎本 荻野 袴田 蛭川").split(QLatin1Char(' ')));
const QStringList kGivenNamesAll = (QStringLiteral(
    "太郎 花子 一郎 次郎 健太 翔太 美咲 陽子 直樹 裕子 誠 恵 大輔 智子 拓也 由美 亮 愛 浩二 真理子 優斗 結衣 蓮 陽菜 "
    "悠真 葵 湊 凛 颯太 莉子 航 紬 健一 博之 幸恵 秀樹 和彦 典子 綾乃 雅人").split(QLatin1Char(' ')));
const QStringList kPrefecturesAll = (QStringLiteral(
    "東京都 大阪府 京都府 北海道 神奈川県 埼玉県 千葉県 愛知県 兵庫県 福岡県 静岡県 広島県 宮城県 新潟県 長野県 岐阜県 "
    "栃木県 群馬県 岡山県 熊本県 鹿児島県 沖縄県 三重県 滋賀県 奈良県 和歌山県 徳島県 香川県 愛媛県 佐賀県")
                                               .split(QLatin1Char(' ')));
const QStringList kCitiesAll = (QStringLiteral(
    "中央区 港区 新宿区 渋谷区 豊島区 北区 荒川区 板橋区 練馬区 足立区 葛飾区 江戸川区 横浜市 川崎市 相模原市 浜松市 "
    "名古屋市 神戸市 姫路市 堺市 福岡市 北九州市 札幌市 仙台市 広島市 岡山市 熊本市 那覇市 奈良市 津市")
                                          .split(QLatin1Char(' ')));
const QStringList kTownsAll = (QStringLiteral(
    "本町 栄町 緑町 若葉 桜台 旭町 錦町 東町 西町 南町 駅前 新町 元町 宮前 寿町 松が丘 梅ヶ丘 青葉台 桜丘 春日")
                                         .split(QLatin1Char(' ')));
const QStringList kFillerAll = (QStringLiteral(
    "お世話になっております。 下記の通り 連絡いたします。 ご確認ください。 本件について 担当者は 連絡先は 以上です。 "
    "よろしくお願いいたします。 契約書の 請求書を 見積もりの 打ち合わせは 場所は 備考： 件名： 宛先： 差出人： "
    "ご依頼の件、 来週の会議で 資料を送付します。 確認のうえ 返信をお願いします。 なお、 また、 ついては、 "
    "添付の通り 議事録 申請書 届出 変更の お手続き 予定です。 ありがとうございます。 承知しました。")
                                          .split(QLatin1Char(' ')));

QString candidateCharacters() {
    QString all = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz-@.〒：、。");
    for (const QStringList* pool : {&kSurnamesAll, &kGivenNamesAll, &kPrefecturesAll, &kCitiesAll, &kTownsAll, &kFillerAll})
        all += pool->join(QString());
    QString unique;
    QSet<QChar> seen;
    for (QChar c : all)
        if (!c.isSurrogate() && !seen.contains(c)) seen.insert(c), unique += c;
    return unique;
}

// The pools without characters that do not survive Qt's writer.
struct Pools {
    QStringList surnames = usable(kSurnamesAll);
    QStringList givenNames = usable(kGivenNamesAll);
    QStringList prefectures = usable(kPrefecturesAll);
    QStringList cities = usable(kCitiesAll);
    QStringList towns = usable(kTownsAll);
    QStringList filler = usable(kFillerAll);
};

const Pools& pools() {
    static const Pools p;
    return p;
}

struct Generated {
    QByteArray pdf;
    QStringList sensitive;  // every generated sensitive string, in order of first use
    QString secret;         // a name hidden in the metadata, the attachment, a note and a form field
};

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    int uniform(int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    template <typename T>
    const T& pick(const QList<T>& items) { return items[uniform(0, int(items.size()) - 1)]; }

    QString digits(int n) {
        QString s;
        for (int i = 0; i < n; ++i) s += QChar(u'0' + uniform(0, 9));
        return s;
    }

    // A new sensitive string of a random kind.
    QString sensitive() {
        switch (uniform(0, 5)) {
        case 0:
        case 1: return pick(pools().surnames) + pick(pools().givenNames);
        case 2:
            return chance(0.5) ? QStringLiteral("0%1-%2-%3").arg(digits(1), digits(4), digits(4))
                               : QStringLiteral("090") + digits(8);
        case 3: return QStringLiteral("〒%1-%2").arg(digits(3), digits(4));
        case 4:
            return pick(pools().prefectures) + pick(pools().cities) + pick(pools().towns) +
                   QStringLiteral("%1-%2-%3").arg(uniform(1, 9)).arg(uniform(1, 30)).arg(uniform(1, 20));
        default: {
            static const QStringList users{QStringLiteral("taro.sato"), QStringLiteral("k-suzuki"), QStringLiteral("info"),
                                           QStringLiteral("h.tanaka2"), QStringLiteral("yamamoto")};
            return pick(users) + digits(2) + QStringLiteral("@example") + digits(1) + QStringLiteral(".co.jp");
        }
        }
    }

private:
    std::mt19937 rng_;
};

// One piece of a line: a filler word or a sensitive string (which may be drawn with a space after
// its surname, or split over two lines).
struct Piece {
    QString text;
    bool sensitive = false;
};

class DocumentWriter {
public:
    DocumentWriter(Generator& gen, QSizeF pageSize) : gen_(gen), pageSize_(pageSize) {}

    Generated write(int pages) {
        Generated out;
        out.secret = gen_.pick(pools().surnames) + gen_.pick(pools().givenNames);
        QBuffer buffer(&out.pdf);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setResolution(72);  // painter units are points
            writer.setPageSize(QPageSize(pageSize_, QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setTitle(out.secret + QStringLiteral("の書類"));
            writer.setCreator(out.secret);
            writer.setDocumentXmpMetadata(
                QStringLiteral("<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>%1</dc:creator>"
                               "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
                    .arg(out.secret)
                    .toUtf8());
            writer.addFileAttachment(QStringLiteral("連絡先.txt"), (out.secret + QStringLiteral(" 連絡先")).toUtf8());
            QPainter painter(&writer);
            for (int p = 0; p < pages; ++p) {
                if (p > 0) writer.newPage();
                page(painter, out.sensitive);
            }
        }
        return out;
    }

private:
    // A random face among those from which every character of `text` comes back.
    QFont randomFont(double size, const QString& text) {
        QList<FontVariant> faces;
        for (const FontVariant& f : calibration().fonts)
            if (std::none_of(text.begin(), text.end(), [&](QChar c) { return f.bad.contains(c); })) faces.append(f);
        EXPECT_FALSE(faces.isEmpty()) << "no face for " << text.toStdString();
        const FontVariant& variant = faces.isEmpty() ? calibration().fonts.first() : gen_.pick(faces);
        QFont font(variant.family);
        font.setPointSizeF(size);
        font.setBold(variant.bold);
        return font;
    }

    // A sensitive string to draw, recorded in `used` unless the caller records what it draws.
    QString newSensitive(QStringList& used, bool record = true) {
        // Now and then the same string again, so that strings occur several times.
        if (!used.isEmpty() && gen_.chance(0.3)) return gen_.pick(used);
        const QString s = gen_.sensitive();
        if (record && !used.contains(s)) used.append(s);
        return s;
    }

    QList<Piece> pieces(QStringList& used, int count) {
        QList<Piece> out;
        for (int i = 0; i < count; ++i) {
            if (gen_.chance(0.35)) out.append(Piece{newSensitive(used, false), true});
            else out.append(Piece{gen_.pick(pools().filler), false});
        }
        return out;
    }

    // Lines of text in one column from `top`, wrapped at `width`; a name may be broken after its
    // surname at the end of a line. Every page's text ends with "。" so that nothing runs across a
    // page boundary.
    double column(QPainter& painter, QStringList& used, double left, double top, double width, double bottom) {
        const double size = gen_.uniform(8, 18);
        // Lines are measured in the widest face and drawn in one that suits them, with room to spare.
        QFont measure(QStringLiteral("Noto Sans Mono CJK JP"));
        measure.setPointSizeF(size);
        QFontMetricsF metrics(measure, painter.device());
        width *= 0.85;
        const double lineHeight = metrics.lineSpacing() * (1.0 + gen_.uniform(0, 8) / 10.0);
        double y = top + metrics.ascent();
        QString line;
        QStringList pending;  // sensitive strings that are wholly drawn once the line is
        auto flush = [&] {
            if (y + metrics.descent() > bottom) return false;
            painter.setFont(randomFont(size, line));
            painter.drawText(QPointF(left, y), line);
            for (const QString& s : pending)
                if (!used.contains(s)) used.append(s);
            pending.clear();
            line.clear();
            y += lineHeight;
            return true;
        };
        for (const Piece& piece : pieces(used, gen_.uniform(12, 40))) {
            QString text = piece.text;
            if (metrics.horizontalAdvance(line + text) <= width) {
                line += text;
                if (piece.sensitive) pending.append(piece.text);
                continue;
            }
            // A two-character surname broken from its given name at the end of the line.
            if (piece.sensitive && pools().surnames.contains(text.left(2)) && gen_.chance(0.5) &&
                metrics.horizontalAdvance(line + text.left(2)) <= width) {
                line += text.left(2);
                text = text.mid(2);
            }
            if (!flush()) return y;
            line = text;
            if (piece.sensitive) pending.append(piece.text);
        }
        line += QStringLiteral("。");
        flush();
        return y;
    }

    // A table of names, telephone numbers and addresses with ruled cells.
    void table(QPainter& painter, QStringList& used, double top) {
        const double size = gen_.uniform(7, 12);
        QFont measure(QStringLiteral("Noto Sans Mono CJK JP"));
        measure.setPointSizeF(size);
        QFontMetricsF metrics(measure, painter.device());
        const double rowHeight = metrics.height() * 1.6;
        const int rows = gen_.uniform(2, 6);
        const double left = 30;
        const double widths[3] = {(pageSize_.width() - 60) * 0.25, (pageSize_.width() - 60) * 0.25,
                                  (pageSize_.width() - 60) * 0.5};
        for (int r = 0; r < rows && top + rowHeight * (r + 1) < pageSize_.height() - 20; ++r) {
            double x = left;
            for (int c = 0; c < 3; ++c) {
                const QRectF cell(x, top + r * rowHeight, widths[c], rowHeight);
                painter.drawRect(cell);
                QString text = newSensitive(used, false);
                while (metrics.horizontalAdvance(text) > widths[c] - 12 && text.size() > 1) text.chop(1);
                if (!used.contains(text)) used.append(text);
                painter.setFont(randomFont(size, text));
                painter.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
                x += widths[c];
            }
        }
    }

    // One line with its sensitive strings in another size and font than the words around them.
    void mixedLine(QPainter& painter, QStringList& used, double y) {
        double x = 30;
        for (int i = 0; i < 4; ++i) {
            const bool sensitive = i % 2 == 1;
            const QString text = sensitive ? newSensitive(used, false) : gen_.pick(pools().filler);
            QFont font = randomFont(sensitive ? gen_.uniform(12, 20) : gen_.uniform(8, 11), text);
            painter.setFont(font);
            const double advance = QFontMetricsF(font, painter.device()).horizontalAdvance(text);
            if (x + advance > pageSize_.width() - 20) break;
            painter.drawText(QPointF(x, y), text);
            if (sensitive && !used.contains(text)) used.append(text);
            x += advance + 4;
        }
    }

    void page(QPainter& painter, QStringList& used) {
        painter.setPen(Qt::black);
        const double w = pageSize_.width();
        const double h = pageSize_.height();
        switch (gen_.uniform(0, 2)) {
        case 0:  // one column, a table under it
        {
            const double end = column(painter, used, 40, 40, w - 80, h * 0.6);
            table(painter, used, end + 10);
            break;
        }
        case 1:  // two columns
            column(painter, used, 30, 40, w / 2 - 45, h - 60);
            column(painter, used, w / 2 + 15, 40, w / 2 - 45, h - 60);
            break;
        default:  // lines of mixed sizes, then a column
            for (int i = 0; i < 3; ++i) mixedLine(painter, used, 50 + 30 * i);
            column(painter, used, 40, 150, w - 80, h - 40);
            break;
        }
        // Every page's text ends with a full stop.
        painter.setFont(randomFont(9, QStringLiteral("以上。")));
        painter.drawText(QPointF(40, h - 15), QStringLiteral("以上。"));
    }

    Generator& gen_;
    QSizeF pageSize_;
};

QByteArray utf16(const QString& s, bool bigEndian) {
    QByteArray out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (bigEndian) out += char(u >> 8), out += char(u & 0xff);
        else out += char(u & 0xff), out += char(u >> 8);
    }
    return out;
}

QByteArray hexUtf16(const QString& s) { return utf16(s, true).toHex().toUpper(); }

// A note whose contents name `secret`, and a hidden text field holding it, added to the first page
// of a PDF written by Qt, as an incremental update.
QByteArray withNoteAndFormField(QByteArray pdf, const QString& secret) {
    const QRegularExpression rootRe(QStringLiteral("/Root (\\d+) 0 R"));
    const QRegularExpression sizeRe(QStringLiteral("/Size (\\d+)"));
    const QRegularExpression startRe(QStringLiteral("startxref\\s+(\\d+)"));
    const QRegularExpression annotsRe(QStringLiteral("/Type /Page\\s[^>]*?/Annots (\\d+) 0 R"));
    const QString text = QString::fromLatin1(pdf);
    const auto root = rootRe.match(text);
    const auto size = sizeRe.match(text);
    const auto annots = annotsRe.match(text);
    QRegularExpressionMatch start;
    for (auto it = startRe.globalMatch(text); it.hasNext();) start = it.next();
    if (!root.hasMatch() || !size.hasMatch() || !annots.hasMatch() || !start.hasMatch()) {
        ADD_FAILURE() << "unexpected shape of Qt's PDF";
        return pdf;
    }
    const int rootId = root.captured(1).toInt();
    const int annotsId = annots.captured(1).toInt();
    const int firstNew = size.captured(1).toInt();
    // The catalog again, with a form.
    const QByteArray rootHead = QByteArray::number(rootId) + " 0 obj";
    const qsizetype rootAt = pdf.lastIndexOf("\n" + rootHead);
    const qsizetype rootEnd = pdf.indexOf("endobj", rootAt);
    QByteArray catalog = pdf.mid(rootAt + 1 + rootHead.size(), rootEnd - rootAt - 1 - rootHead.size()).trimmed();
    catalog.chop(2);  // the closing ">>"
    catalog += " /AcroForm " + QByteArray::number(firstNew + 2) + " 0 R >>";
    const QByteArray secretHex = "<FEFF" + hexUtf16(secret) + ">";
    const QList<std::pair<int, QByteArray>> objects{
        {rootId, catalog},
        {annotsId, "[" + QByteArray::number(firstNew) + " 0 R " + QByteArray::number(firstNew + 1) + " 0 R]"},
        {firstNew, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents " + secretHex + " /T " + secretHex +
                       " /Subj " + secretHex + " >>"},
        {firstNew + 1, "<< /Type /Annot /Subtype /Widget /FT /Tx /F 2 /T (name) /TU " + secretHex + " /V " + secretHex +
                           " /Rect [40 10 200 30] >>"},
        {firstNew + 2, "<< /Fields [" + QByteArray::number(firstNew + 1) + " 0 R] >>"},
    };
    const qsizetype prev = start.captured(1).toLongLong();
    if (!pdf.endsWith('\n')) pdf += '\n';
    QByteArray xref = "xref\n";
    for (const auto& [id, body] : objects) {
        xref += QByteArray::number(id) + " 1\n" + QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n";
    }
    const qsizetype xrefAt = pdf.size();
    pdf += xref + "trailer\n<< /Size " + QByteArray::number(firstNew + 3) + " /Root " + QByteArray::number(rootId) +
           " 0 R /Prev " + QByteArray::number(prev) + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return pdf;
}

// pdftotext's view of the text of a PDF.
QString popplerText(const QByteArray& pdf) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        ADD_FAILURE() << "pdftotext (poppler-utils) is missing";
        return {};
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("out.pdf")));
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    file.close();
    QProcess process;
    process.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file.fileName(), QStringLiteral("-")});
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The shape of every short stream of the output: a page's content that only draws its picture.
bool isPictureContent(const QByteArray& stream) {
    static const QRegularExpression content(QStringLiteral("^q( -?[0-9.]+){6} cm /Im0 Do Q\\s*$"));
    return content.match(QString::fromLatin1(stream)).hasMatch();
}

struct Case {
    unsigned seed;
    QSizeF pageSize;
    int pages;
};

void checkNoLeak(const Case& c) {
    Generator gen(c.seed);
    DocumentWriter writer(gen, c.pageSize);
    const Generated generated = writer.write(c.pages);
    const QByteArray sourceBytes = withNoteAndFormField(generated.pdf, generated.secret);
    PdfDocument source = runTask(PdfDocument::open(sourceBytes));
    ASSERT_EQ(source.pageCount(), c.pages);
    const QString sourceText = runTask(PdfLoader::extractText(source));

    // Random decisions and tokens; some groups hold two surfaces.
    const QStringList tokens{QStringLiteral("■■■"), QStringLiteral("[人物1]"), QStringLiteral("甲"),
                             QStringLiteral("COMPANY_A"), QStringLiteral("[住所2]"), QString()};
    QList<EntityGroupPtr> groups;
    QStringList masked;
    for (qsizetype i = 0; i < generated.sensitive.size(); ++i) {
        QStringList surfaces{generated.sensitive[i]};
        if (i + 1 < generated.sensitive.size() && gen.chance(0.15)) surfaces.append(generated.sensitive[++i]);
        const int roll = gen.uniform(0, 9);
        const MaskDecision decision = roll < 6 ? MaskDecision::mask : roll < 8 ? MaskDecision::undecided : MaskDecision::keep;
        groups.append(group(surfaces, decision, gen.pick(tokens)));
        if (decision == MaskDecision::mask) masked.append(surfaces);
    }
    // The secret is masked too: it must not survive in metadata, notes, fields or attachments.
    groups.append(group({generated.secret}, MaskDecision::mask, QStringLiteral("[人物9]")));
    masked.append(generated.secret);
    const bool drawTokens = gen.chance(0.5);
    const double scale = gen.pick(QList<double>{1.5, 2.0, 2.5});

    // The source holds what the output must not: every masked string of the page texts in its text
    // layer, fonts, a note, a form field, metadata and an attachment.
    ASSERT_GE(masked.size(), 4);
    for (const QString& s : masked) {
        if (s == generated.secret) continue;
        EXPECT_TRUE(SurfaceMatcher::contains(s, sourceText)) << "not in the source: " << s.toStdString() << "\n" << sourceText.toStdString();
    }
    const QList<QByteArray> sourceViews = everyByteView(sourceBytes);
    auto anyView = [](const QList<QByteArray>& views, const QByteArray& needle) {
        return std::any_of(views.begin(), views.end(), [&](const QByteArray& v) { return v.contains(needle); });
    };
    for (const char* key : {"/FontFile", "/ToUnicode", "/Annots", "/AcroForm", "/Widget", "/Metadata", "/EmbeddedFile",
                            "/Title", "/Creator"})
        EXPECT_TRUE(anyView(sourceViews, key)) << "the source should have " << key;
    EXPECT_TRUE(anyView(sourceViews, hexUtf16(generated.secret)));
    EXPECT_TRUE(anyView(sourceViews, generated.secret.toUtf8()));

    PdfRedactOptions options;
    options.drawTokens = drawTokens;
    options.scale = scale;
    const PdfRedactResult result = runTask(PdfRedactor::redact(source, groups, options));
    EXPECT_GT(result.boxCount, 0);

    // 1. No text, as MuPDF and as poppler read it.
    PdfDocument output = runTask(PdfDocument::open(result.pdf));
    ASSERT_EQ(output.pageCount(), c.pages);
    EXPECT_TRUE(runTask(PdfLoader::extractText(output)).isEmpty());
    EXPECT_TRUE(popplerText(result.pdf).trimmed().remove(QChar(0x0C)).isEmpty());

    // 2. No masked string, font, note, form, metadata or attachment in any byte of the file or of
    //    its inflated streams; short streams are page contents that only draw a picture.
    const QList<QByteArray> views = everyByteView(result.pdf);
    for (const QString& s : masked) {
        for (const QByteArray& needle : {s.toUtf8(), utf16(s, true), utf16(s, false), hexUtf16(s), hexUtf16(s).toLower()})
            EXPECT_FALSE(anyView(views, needle)) << s.toStdString();
    }
    for (const char* key : {"/Font", "/ToUnicode", "/Annot", "/AcroForm", "/Widget", "/Metadata", "/EmbeddedFile",
                            "/Names", "/Title", "/Creator", "/Outlines", "/JavaScript", "NotoS"})
        EXPECT_FALSE(anyView(views, key)) << key;
    for (const QByteArray& stream : inflatedStreams(result.pdf)) {
        if (stream.size() < 4096) {
            EXPECT_TRUE(isPictureContent(stream)) << stream.left(200).toStdString();
        }
    }

    // 3. Every box over an occurrence of a masked string is solid black, apart from its token.
    QStringList surfaces = masked;
    QStringList protecting;
    for (const EntityGroupPtr& g : groups)
        if (g->decision != MaskDecision::mask)
            for (const QString& s : g->surfaces) protecting.append(s);
    surfaces += protecting;
    const QList<PdfTextHit> hits = runTask(PdfTextLocator::locate(source, {}, surfaces));
    QHash<QString, QString> tokenOf;
    for (const EntityGroupPtr& g : groups)
        if (g->decision == MaskDecision::mask)
            for (const QString& s : g->surfaces) tokenOf.insert(s, g->token);
    int checkedBoxes = 0;
    for (int p = 0; p < c.pages; ++p) {
        const PdfPageInfo info = runTask(source.page(p).info());
        const QSize size(int(info.width * scale), int(info.height * scale));
        const QImage page = runTask(output.page(p).render(size));
        const QImage original = runTask(source.page(p).render(size, QSizeF(size), PdfGlyphEdges::hard));
        const double sx = size.width() / info.width;
        const double sy = size.height() / info.height;
        // Where tokens may show: every token of a fresh masked occurrence, drawn where the
        // redactor may draw it, grown by 2 pixels for the resampling of the picture.
        QImage allowed(size, QImage::Format_RGB888);
        allowed.fill(Qt::black);
        if (drawTokens) {
            QPainter painter(&allowed);
            for (const PdfTextHit& hit : hits) {
                if (hit.pageIndex != p || !tokenOf.contains(hit.surface) || !hit.fresh || hit.rects.isEmpty()) continue;
                for (const PageRect& r : hit.rects) {
                    const QRectF area(QPointF(r.left * sx, (info.height - r.top) * sy),
                                      QPointF(r.right * sx, (info.height - r.bottom) * sy));
                    TestAccess<PdfRedactor>::_drawToken(painter, tokenOf.value(hit.surface), area, sy);
                }
            }
        }
        auto tokenNear = [&](int x, int y) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QPoint q(x + dx, y + dy);
                    if (allowed.rect().contains(q) && allowed.pixelColor(q).lightness() > 0) return true;
                }
            return false;
        };
        for (const PdfTextHit& hit : hits) {
            if (hit.pageIndex != p || !tokenOf.contains(hit.surface)) continue;
            // Only occurrences that no undecided or kept string overlaps: those are covered for sure.
            const bool overlapped = std::any_of(hits.begin(), hits.end(), [&](const PdfTextHit& o) {
                return o.pageIndex == p && !tokenOf.contains(o.surface) && o.start < hit.end && hit.start < o.end;
            });
            if (overlapped) continue;
            for (const PageRect& r : hit.rects) {
                const QRect area = innerPixels(r, info.height, sx, sy);
                EXPECT_GT(nonWhitePixels(original, area), 0) << "no ink under " << hit.surface.toStdString();
                const int leaking = countFailing(page, area, [&](int x, int y, QColor colour) {
                    return dark(colour, 24) || tokenNear(x, y);
                });
                EXPECT_EQ(leaking, 0) << hit.surface.toStdString() << " on page " << p;
                ++checkedBoxes;
            }
        }
    }
    EXPECT_GT(checkedBoxes, 0);
    runTask(output.release());
}

}  // namespace

TEST(PdfRedactorLeaks, GeneratedDocumentsWithRandomDecisionsLeakNothing) {
    // Enough faces and strings survive the calibration for the documents to vary.
    ASSERT_GE(calibration().fonts.size(), 3) << calibration().notes.toStdString();
    ASSERT_GE(pools().surnames.size(), 20);
    ASSERT_GE(pools().givenNames.size(), 10);
    ASSERT_GE(pools().prefectures.size(), 10);
    ASSERT_GE(pools().filler.size(), 15);
    const Case cases[] = {
        {1, QSizeF(595, 842), 3},  // A4
        {2, QSizeF(842, 595), 2},  // A4 landscape
        {3, QSizeF(420, 595), 3},  // A5
        {4, QSizeF(612, 792), 2},  // US Letter
        {5, QSizeF(364, 515), 4},  // B6
        {6, QSizeF(595, 842), 2},
        {7, QSizeF(516, 729), 3},  // B5
        {8, QSizeF(1191, 842), 1}, // A3 landscape
        {9, QSizeF(297, 420), 5},  // A6
        {10, QSizeF(612, 1008), 2}, // US Legal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
        checkNoLeak(c);
    }
}
