#include "pdf/ocr/ocr_engine.h"

#include "pdf/pdf_test_support.h"
#include "support/coro.h"
#include "support/test_bridge.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkshade;

// The engine's internals that these tests exercise one by one.
template <>
struct inkshade::TestAccess<OcrEngine> {
    static QCoro::Task<QString> _assetPrefix(AssetLoader assets) { return OcrEngine::_assetPrefix(std::move(assets)); }
    static QCoro::Task<QString> _probeAssetPrefix(AssetLoader assets) {
        return OcrEngine::_probeAssetPrefix(std::move(assets));
    }
    static QCoro::Task<QList<OcrBox>> _detect(OcrEngine& engine, QImage picture) { return engine._detect(std::move(picture)); }
    static QCoro::Task<std::optional<OcrLine>> _recognizeLine(OcrEngine& engine, QImage picture, OcrBox box, double pageHeight) {
        return engine._recognizeLine(std::move(picture), box, pageHeight);
    }
    static QCoro::Task<std::vector<float>> _normalized(QImage picture, int w, int h, std::array<double, 3> mean,
                                                      std::array<double, 3> deviation, std::optional<OcrBox> src = std::nullopt) {
        return OcrEngine::_normalized(std::move(picture), w, h, mean, deviation, src);
    }
    static PageRect _toPdfRect(const OcrBox& box, double s, double pageHeight) { return OcrEngine::_toPdfRect(box, s, pageHeight); }
    static QCoro::Task<std::vector<double>> _run(const InferenceSession& session, std::vector<float> values,
                                                 std::vector<std::int64_t> shape) {
        return OcrEngine::_run(session, std::move(values), std::move(shape));
    }
    static QStringList _dictionaryLines(const QString& text) { return OcrEngine::_dictionaryLines(text); }
};
using OcrAccess = TestAccess<OcrEngine>;

TEST(OcrEngine, ToPdfRect) {
    EXPECT_EQ(OcrAccess::_toPdfRect(OcrBox{30, 60, 90, 120}, 3, 100), (PageRect{10, 80, 30, 60}));
    EXPECT_EQ(OcrAccess::_toPdfRect(OcrBox{0, 0, 595, 842}, 1, 842), (PageRect{0, 842, 595, 0}));
}

TEST(OcrEngine, DictionaryLines) {
    const struct {
        QString text;
        QStringList lines;
    } rows[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\n", {"a", ""}},
        {"\n", {""}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const auto& row : rows) EXPECT_EQ(OcrAccess::_dictionaryLines(row.text), row.lines) << row.text.toStdString();
}

TEST(OcrEngine, NormalizedPlanes) {
    // Unscaled: each pixel's bytes land in the red, green and blue planes in row-major order.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.setPixelColor(0, 0, QColor(255, 0, 0));
    picture.setPixelColor(1, 0, QColor(0, 255, 0));
    picture.setPixelColor(0, 1, QColor(0, 0, 255));
    picture.setPixelColor(1, 1, QColor(51, 102, 204));
    const std::vector<float> v = runTask(OcrAccess::_normalized(picture, 2, 2, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}));
    const std::vector<float> expected{1, -1, -1, float((51 / 255.0 - 0.5) / 0.5),     // red
                                      -1, 1, -1, float((102 / 255.0 - 0.5) / 0.5),    // green
                                      -1, -1, 1, float((204 / 255.0 - 0.5) / 0.5)};   // blue
    EXPECT_EQ(v, expected);

    // Per-channel mean and deviation, computed in double and stored as float.
    QImage white(3, 1, QImage::Format_RGB888);
    white.fill(Qt::white);
    const std::vector<float> w = runTask(OcrAccess::_normalized(white, 3, 1, {0.485, 0.456, 0.406}, {0.229, 0.224, 0.225}));
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[0], float((1 - 0.485) / 0.229));
    EXPECT_EQ(w[4], float((1 - 0.456) / 0.224));
    EXPECT_EQ(w[8], float((1 - 0.406) / 0.225));
}

TEST(OcrEngine, NormalizedScalesTheSourceBox) {
    // A white picture with one blue 20 x 10 block: the box of the block, stretched into 64 x 48
    // without keeping the aspect ratio, is blue throughout (bilinear filtering stays inside it).
    QImage picture(100, 50, QImage::Format_RGB888);
    picture.fill(Qt::white);
    for (int y = 30; y < 40; ++y)
        for (int x = 50; x < 70; ++x) picture.setPixelColor(x, y, QColor(0, 0, 255));
    const std::vector<float> v =
        runTask(OcrAccess::_normalized(picture, 64, 48, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, OcrBox{50, 30, 70, 40}));
    ASSERT_EQ(v.size(), size_t(3 * 64 * 48));
    const size_t plane = 64 * 48;
    for (size_t i = 0; i < plane; i += 97) {
        EXPECT_NEAR(v[i], -1, 0.02) << i;
        EXPECT_NEAR(v[plane + i], -1, 0.02) << i;
        EXPECT_NEAR(v[2 * plane + i], 1, 0.02) << i;
    }
    // The whole picture shrunk to 10 x 5: the block covers columns 5-6 and row 3, the rest is white.
    const std::vector<float> small = runTask(OcrAccess::_normalized(picture, 10, 5, {0, 0, 0}, {1, 1, 1}));
    EXPECT_NEAR(small[0], 1, 0.01);
    EXPECT_NEAR(small[3 * 10 + 5], 0, 0.2);                // red of blue is 0
    EXPECT_NEAR(small[2 * 50 + 3 * 10 + 5], 1, 0.01);      // blue stays 1
    EXPECT_NEAR(small[2 * 50 + 1 * 10 + 5], 1, 0.01);      // white above
    EXPECT_NEAR(small[1 * 10 + 5], 1, 0.01);
}

// --- reading rendered pages with the detector and small fixture recognizers ----------------------

namespace {

using namespace inkshade::testing;

QString ocrFixture(const QString& name) { return QStringLiteral(INKSHADE_FIXTURES "/ocr/") + name; }

QByteArray ocrFixtureBytes(const QString& name) {
    QFile file(ocrFixture(name));
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

// An asset root holding the detector and the given recognizer and character list (fixture file
// names, or absent).
class AssetRoot {
public:
    AssetRoot(const QString& recognizer, const QString& dictionary, bool detector = true) {
        QDir(dir_.path()).mkpath(QStringLiteral("assets/ocr"));
        if (detector) link(QStringLiteral(INKSHADE_SOURCE_DIR "/assets/ocr/det.onnx"), OcrEngine::kDetectorKey);
        if (!recognizer.isEmpty()) link(ocrFixture(recognizer), OcrEngine::kRecognizerKey);
        if (!dictionary.isEmpty()) link(ocrFixture(dictionary), OcrEngine::kDictionaryKey);
    }
    AssetLoader loader() const { return AssetLoader(dir_.path()); }
    QString path() const { return dir_.path(); }

private:
    void link(const QString& target, const QString& key) {
        EXPECT_TRUE(QFile::link(target, QDir(dir_.path()).filePath(key))) << key.toStdString();
    }
    QTemporaryDir dir_;
};

InferenceBridge::Counts bridgeCounts() { return runTask(test::bridge().counts()); }

std::unique_ptr<OcrEngine> engineWith(const AssetRoot& root) { return runTask(OcrEngine::fromAssets(root.loader(), test::bridge())); }

QString ocrPage(const QList<QString>& lines) { return QStringList(lines).join(u'\n'); }

// Reads page 0 of a fixture PDF.
PageText readFixture(OcrEngine& engine, const QString& name, Progress progress = {},
                     std::optional<QList<PageRect>> knownChars = std::nullopt) {
    PdfDocument doc = runTask(PdfDocument::open(ocrFixtureBytes(name)));
    PageText text = runTask(engine._read(doc.page(0), std::move(progress), std::move(knownChars)));
    runTask(doc.release());
    return text;
}

// The detector's boxes on page 0 rendered at 3 pixels per point.
QList<OcrBox> boxesOf(OcrEngine& engine, const QString& name) {
    PdfDocument doc = runTask(PdfDocument::open(ocrFixtureBytes(name)));
    const PdfPageInfo info = runTask(doc.page(0).info());
    const QImage picture = runTask(doc.page(0).render(QSize(int(info.width * 3), int(info.height * 3))));
    runTask(doc.release());
    return runTask(OcrAccess::_detect(engine, picture));
}

constexpr double kFixtureHeight = 160;  // points, clean.pdf and scanned.pdf

}  // namespace

class OcrRead : public ::testing::Test {
protected:
    void TearDown() override {
        // Whatever a test made, the bridge holds no tensor afterwards.
        EXPECT_EQ(bridgeCounts().tensors, 0);
    }
};

TEST_F(OcrRead, PagesGiveOneRectanglePerUnitAndZeroRectanglesAtLineBreaks) {
    AssetRoot root(QStringLiteral("rec_const.onnx"), QStringLiteral("dict_const.txt"));
    std::unique_ptr<OcrEngine> engine = engineWith(root);
    EXPECT_EQ(engine->dictionary(), (QStringList{"<blank>", "山", "田", "太", "郎", "様", " "}));
    const QString line = QStringLiteral("山田太郎様");
    for (const QString& fixture : {QStringLiteral("clean.pdf"), QStringLiteral("scanned.pdf")}) {
        SCOPED_TRACE(fixture.toStdString());
        const QList<OcrBox> boxes = boxesOf(*engine, fixture);
        ASSERT_EQ(boxes.size(), 4);  // one per line of the page
        const PageText page = readFixture(*engine, fixture);
        EXPECT_EQ(page.text(), ocrPage({line, line, line, line}));
        ASSERT_EQ(page.charRects().size(), page.text().size());
        for (qsizetype i = 0, lineIndex = 0, column = 0; i < page.text().size(); ++i) {
            const PageRect& r = page.charRects()[i];
            if (page.text()[i] == u'\n') {
                EXPECT_TRUE(r.isZero()) << i;
                ++lineIndex;
                column = 0;
                continue;
            }
            // Every character has its line box's full height; the characters, whose runs of the
            // ten steps are 1, 3-4, 5, 7 and 9 (centred at 1.5, 4, 5.5, 7.5 and 9.5), tile the box
            // with boundaries halfway between those centres, the first from the box's left edge,
            // the last to its right edge. Each is grown on every side by the safety margin.
            const OcrBox& box = boxes[lineIndex];
            const PageRect lineRect = OcrAccess::_toPdfRect(box, 3, kFixtureHeight);
            const double margin = OcrEngine::kInkMargin * (lineRect.top - lineRect.bottom);
            EXPECT_DOUBLE_EQ(r.top, lineRect.top + margin) << i;
            EXPECT_DOUBLE_EQ(r.bottom, lineRect.bottom - margin) << i;
            const int bw = box.right - box.left;
            const int tw = std::clamp(bw * 48 / (box.bottom - box.top), 16, 2400);
            const double boundaries[] = {0, 2.75, 4.75, 6.5, 8.5, 10};
            const double x0 = (tw / 10.0) * boundaries[column];
            const double x1 = (tw / 10.0) * boundaries[column + 1];
            EXPECT_DOUBLE_EQ(r.left, (x0 * (double(bw) / tw) + box.left) / 3 - margin) << i;
            EXPECT_DOUBLE_EQ(r.right, (x1 * (double(bw) / tw) + box.left) / 3 + margin) << i;
            if (column == 0) {
                EXPECT_DOUBLE_EQ(r.left, lineRect.left - margin);
            }
            if (column == 4) {
                EXPECT_DOUBLE_EQ(r.right, lineRect.right + margin);
            }
            EXPECT_TRUE(r.usable());
            ++column;
        }
    }
    runTask(engine->dispose());
    EXPECT_EQ(bridgeCounts().sessions, 0);
}

TEST_F(OcrRead, InkRecognizerFollowsTheLines) {
    // A recognizer that marks every run of columns with ink as one character: the spaces in the
    // lines split them, and the characters' rectangles lie over the ink of the page.
    AssetRoot root(QStringLiteral("rec_ink.onnx"), QStringLiteral("dict_ink.txt"));
    std::unique_ptr<OcrEngine> engine = engineWith(root);
    for (const QString& fixture : {QStringLiteral("clean.pdf"), QStringLiteral("scanned.pdf")}) {
        SCOPED_TRACE(fixture.toStdString());
        const PageText page = readFixture(*engine, fixture);
        const QStringList lines = page.text().split(u'\n');
        ASSERT_EQ(lines.size(), 4);
        for (const QString& l : lines) EXPECT_EQ(l, QString(l.size(), QChar(u'字')));
        // "株式会社山田商事 営業部", "電話 03-1234-5678", "担当 山田太郎 様"
        EXPECT_GE(lines[0].size(), 2);
        EXPECT_GE(lines[2].size(), 2);
        EXPECT_GE(lines[3].size(), 3);
        // The text starts 20 pt from the left of the page; each line's first character starts
        // there, less its margin, and the characters follow one another, each starting where the
        // previous one ends (margins aside).
        qsizetype first = 0;
        for (const QString& l : lines) {
            const PageRect& r0 = page.charRects()[first];
            const double margin = (r0.top - r0.bottom) * OcrEngine::kInkMargin / (1 + 2 * OcrEngine::kInkMargin);
            EXPECT_NEAR(r0.left + margin, 20, 3);
            for (qsizetype i = first + 1; i < first + l.size(); ++i) {
                EXPECT_GT(page.charRects()[i].left, page.charRects()[i - 1].left);
                EXPECT_NEAR(page.charRects()[i].left + margin, page.charRects()[i - 1].right - margin, 1e-9);
            }
            first += l.size() + 1;
        }
    }
    runTask(engine->dispose());
}

TEST_F(OcrRead, KnownCharactersKeepOnlyOrphanBoxes) {
    AssetRoot root(QStringLiteral("rec_const.onnx"), QStringLiteral("dict_const.txt"));
    std::unique_ptr<OcrEngine> engine = engineWith(root);
    const QList<OcrBox> boxes = boxesOf(*engine, QStringLiteral("clean.pdf"));
    ASSERT_EQ(boxes.size(), 4);
    const PageRect second = OcrAccess::_toPdfRect(boxes[1], 3, kFixtureHeight);
    const PageRect fourth = OcrAccess::_toPdfRect(boxes[3], 3, kFixtureHeight);
    const QString line = QStringLiteral("山田太郎様");

    // A character inside the second line's box and one overlapping the fourth's corner: those
    // lines are skipped.
    const QList<PageRect> overlapping{{second.left + 5, second.top - 2, second.left + 10, second.bottom + 2},
                                      {fourth.right - 1, fourth.bottom + 1, fourth.right + 20, fourth.bottom - 20}};
    EXPECT_EQ(readFixture(*engine, QStringLiteral("clean.pdf"), {}, overlapping).text(), ocrPage({line, line}));

    // Characters that only touch a box along its edges leave it to be read; so does a line break.
    const QList<PageRect> touching{{second.right, second.top, second.right + 10, second.bottom},
                                   {second.left, second.top + 10, second.right, second.top},
                                   {0, 0, 0, 0}};
    EXPECT_EQ(readFixture(*engine, QStringLiteral("clean.pdf"), {}, touching).text(), ocrPage({line, line, line, line}));

    // Every box covered: empty text, no rectangles.
    const PageText none = readFixture(*engine, QStringLiteral("clean.pdf"), {}, QList<PageRect>{{0, 160, 300, 0}});
    EXPECT_TRUE(none.text().isEmpty());
    EXPECT_TRUE(none.charRects().isEmpty());
    runTask(engine->dispose());
}

TEST_F(OcrRead, WiderCharactersOfOneLineLeaveTheNeighbouringLinesToBeRead) {
    // Recognized characters reach beyond their glyphs (to the boundaries with their neighbours and
    // by a safety margin). Used as known characters, those of the first and third lines cover their
    // own boxes, but never the boxes of the lines between and below them, which are still read.
    AssetRoot root(QStringLiteral("rec_const.onnx"), QStringLiteral("dict_const.txt"));
    std::unique_ptr<OcrEngine> engine = engineWith(root);
    const QList<OcrBox> boxes = boxesOf(*engine, QStringLiteral("clean.pdf"));
    ASSERT_EQ(boxes.size(), 4);
    const PageText page = readFixture(*engine, QStringLiteral("clean.pdf"));
    const QString line = QStringLiteral("山田太郎様");
    ASSERT_EQ(page.text(), ocrPage({line, line, line, line}));
    const auto rectsOfLine = [&](const PageText& text, qsizetype index) {
        return text.charRects().mid(index * (line.size() + 1), line.size());
    };
    QList<PageRect> known = rectsOfLine(page, 0);
    known.append(rectsOfLine(page, 2));

    const PageText rest = readFixture(*engine, QStringLiteral("clean.pdf"), {}, known);
    ASSERT_EQ(rest.text(), ocrPage({line, line}));
    // What was read are the second and fourth lines.
    EXPECT_EQ(rectsOfLine(rest, 0), rectsOfLine(page, 1));
    EXPECT_EQ(rectsOfLine(rest, 1), rectsOfLine(page, 3));
    runTask(engine->dispose());
}

TEST_F(OcrRead, ProgressAndCancellationBetweenLines) {
    AssetRoot root(QStringLiteral("rec_const.onnx"), QStringLiteral("dict_const.txt"));
    std::unique_ptr<OcrEngine> engine = engineWith(root);

    QList<double> reports;
    const PageText full = readFixture(*engine, QStringLiteral("clean.pdf"),
                                      Progress([&](double f) { reports.append(f); }, [] { return false; }));
    EXPECT_EQ(full.text().count(u'\n'), 3);
    EXPECT_EQ(reports, (QList<double>{0.4, 0.4, 0.4 + 0.6 * 1 / 4, 0.4 + 0.6 * 2 / 4, 0.4 + 0.6 * 3 / 4}));

    // Cancelled once three reports were made: before the third line.
    reports.clear();
    EXPECT_THROW(readFixture(*engine, QStringLiteral("clean.pdf"),
                             Progress([&](double f) { reports.append(f); }, [&] { return reports.size() >= 3; })),
                 Cancelled);
    EXPECT_EQ(reports.size(), 3);

    // Cancelled from the start: nothing is rendered or reported.
    reports.clear();
    EXPECT_THROW(readFixture(*engine, QStringLiteral("clean.pdf"),
                             Progress([&](double f) { reports.append(f); }, [] { return true; })),
                 Cancelled);
    EXPECT_TRUE(reports.isEmpty());

    // The engine reads on after a cancellation.
    EXPECT_EQ(readFixture(*engine, QStringLiteral("clean.pdf")).text(), full.text());
    runTask(engine->dispose());
}

TEST_F(OcrRead, FailingRunReleasesItsTensorsAndLeavesTheEngineUsable) {
    // This recognizer fails at every run (it only takes lines 17 pixels wide).
    AssetRoot root(QStringLiteral("rec_fail.onnx"), QStringLiteral("dict_const.txt"));
    std::unique_ptr<OcrEngine> engine = engineWith(root);
    EXPECT_THROW(readFixture(*engine, QStringLiteral("clean.pdf")), InferenceException);
    EXPECT_EQ(bridgeCounts().tensors, 0);
    EXPECT_THROW(runTask(OcrAccess::_run(engine->recSession(), std::vector<float>(3 * 48 * 20, 0.f), {1, 3, 48, 20})),
                 InferenceException);
    EXPECT_EQ(bridgeCounts().tensors, 0);
    // A line 17 wide runs; detection still works after the failures.
    EXPECT_EQ(runTask(OcrAccess::_run(engine->recSession(), std::vector<float>(3 * 48 * 17, 0.f), {1, 3, 48, 17})).size(),
              size_t(10 * 7));
    PdfDocument doc = runTask(PdfDocument::open(ocrFixtureBytes(QStringLiteral("clean.pdf"))));
    EXPECT_EQ(runTask(engine->detectTextRegions(doc.page(0))).size(), 4);
    runTask(doc.release());
    runTask(engine->dispose());
}

TEST_F(OcrRead, LineWidthAndTooSmallBoxes) {
    AssetRoot root(QStringLiteral("rec_ink.onnx"), QStringLiteral("dict_ink.txt"));
    std::unique_ptr<OcrEngine> engine = engineWith(root);
    // A black picture: the ink recognizer emits one character for the whole line (at the step count
    // the line width gives, width / 8), and a lone character spans its whole box, margins added.
    QImage black(3000, 200, QImage::Format_RGB888);
    black.fill(Qt::black);
    const struct {
        OcrBox box;
        bool line;
    } rows[] = {
        {{0, 0, 600, 20}, true},  // width 1440, 180 steps
        {{0, 0, 2000, 20}, true},  // width 2400
        {{0, 0, 10, 100}, true},   // width 16
        {{0, 0, 3, 100}, false},
        {{0, 0, 100, 3}, false},
        {{0, 0, 4, 4}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(toString(row.box).toStdString());
        const std::optional<OcrLine> line = runTask(OcrAccess::_recognizeLine(*engine, black, row.box, 100));
        ASSERT_EQ(line.has_value(), row.line);
        if (!line) continue;
        EXPECT_EQ(line->text, QStringLiteral("字"));
        ASSERT_EQ(line->rects.size(), 1);
        const double height = (row.box.bottom - row.box.top) / 3.0;
        const double margin = OcrEngine::kInkMargin * height;
        EXPECT_NEAR(line->rects[0].left, -margin, 1e-9);
        EXPECT_NEAR(line->rects[0].right, row.box.right / 3.0 + margin, 1e-9);
        EXPECT_NEAR(line->rects[0].top, 100 + margin, 1e-9);
        EXPECT_NEAR(line->rects[0].bottom, 100 - height - margin, 1e-9);
    }
    // A white line decodes to nothing.
    QImage white(600, 60, QImage::Format_RGB888);
    white.fill(Qt::white);
    EXPECT_FALSE(runTask(OcrAccess::_recognizeLine(*engine, white, OcrBox{0, 0, 600, 60}, 100)).has_value());
    runTask(engine->dispose());
}

TEST_F(OcrRead, PageThatCannotBeRenderedIsAnOcrException) {
    AssetRoot root(QStringLiteral("rec_const.onnx"), QStringLiteral("dict_const.txt"));
    std::unique_ptr<OcrEngine> engine = engineWith(root);
    // 14,400 pt square at 3 pixels per point is beyond what the PDF engine renders.
    PdfDocument doc = runTask(PdfDocument::open(syntheticPdf({SyntheticPage{14400, 14400, {"x"}}})));
    try {
        runTask(engine->_read(doc.page(0), Progress()));
        ADD_FAILURE() << "no failure";
    } catch (const OcrException& e) {
        EXPECT_EQ(e.message(), OcrException::cannotRender());
        EXPECT_EQ(e.text(), QStringLiteral("OcrException: ページを画像にできません"));
    }
    runTask(doc.release());
    runTask(engine->dispose());
}

TEST_F(OcrRead, CreationFailuresCloseWhatWasOpened) {
    const int before = bridgeCounts().sessions;
    // No recognizer: the detection session is closed before the failure passes on.
    AssetRoot noRecognizer(QString(), QStringLiteral("dict_const.txt"));
    EXPECT_THROW(engineWith(noRecognizer), AssetException);
    EXPECT_EQ(bridgeCounts().sessions, before);
    // No character list: both sessions are closed (the prefix probe is skipped once a prefix is kept).
    AssetRoot noDictionary(QStringLiteral("rec_const.onnx"), QString());
    (void)runTask(OcrAccess::_assetPrefix(AssetRoot(QStringLiteral("rec_const.onnx"), QStringLiteral("dict_const.txt")).loader()));
    EXPECT_THROW(engineWith(noDictionary), AssetException);
    EXPECT_EQ(bridgeCounts().sessions, before);
    // An engine dropped without dispose closes its sessions in the background.
    AssetRoot ok(QStringLiteral("rec_const.onnx"), QStringLiteral("dict_const.txt"));
    engineWith(ok).reset();
    EXPECT_EQ(bridgeCounts().sessions, before);
}

TEST_F(OcrRead, AssetPrefixProbe) {
    AssetRoot plain(QStringLiteral("rec_const.onnx"), QStringLiteral("dict_const.txt"));
    EXPECT_EQ(runTask(OcrAccess::_probeAssetPrefix(plain.loader())), QString());
    QTemporaryDir packaged;
    QDir(packaged.path()).mkpath(QStringLiteral("packages/inkshade/assets/ocr"));
    ASSERT_TRUE(QFile::link(ocrFixture(QStringLiteral("dict_const.txt")),
                            packaged.path() + QStringLiteral("/packages/inkshade/") + OcrEngine::kDictionaryKey));
    EXPECT_EQ(runTask(OcrAccess::_probeAssetPrefix(AssetLoader(packaged.path()))), QStringLiteral("packages/inkshade/"));
    QTemporaryDir empty;
    try {
        runTask(OcrAccess::_probeAssetPrefix(AssetLoader(empty.path())));
        ADD_FAILURE() << "no failure";
    } catch (const OcrException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("OCR のモデルが見つかりません"));
    }
}

// --- the trained recognizer, once it is in assets/ocr ------------------------------------------

namespace {

// Edit distance over the characters of both texts, NFKC-folded with all white space removed.
double characterErrorRate(const QString& truth, const QString& read) {
    const auto clean = [](const QString& s) {
        QString out;
        for (QChar c : s.normalized(QString::NormalizationForm_KC))
            if (!c.isSpace()) out += c;
        return out;
    };
    const QString a = clean(truth);
    const QString b = clean(read);
    std::vector<qsizetype> prev(size_t(b.size()) + 1), cur(prev.size());
    for (qsizetype j = 0; j <= b.size(); ++j) prev[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j)
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1,
                                       prev[size_t(j - 1)] + (a[i - 1] != b[j - 1] ? 1 : 0)});
        std::swap(prev, cur);
    }
    return double(prev[size_t(b.size())]) / double(std::max<qsizetype>(1, a.size()));
}

}  // namespace

TEST_F(OcrRead, TrainedRecognizerReadsThePages) {
    if (!QFile::exists(QStringLiteral(INKSHADE_SOURCE_DIR "/assets/ocr/japan_rec.onnx")))
        GTEST_SKIP() << "the trained recognizer is not in assets/ocr";
    std::unique_ptr<OcrEngine> engine = runTask(OcrEngine::fromAssets(AssetLoader(QStringLiteral(INKSHADE_SOURCE_DIR)), test::bridge()));
    const QString truth = QString::fromUtf8(ocrFixtureBytes(QStringLiteral("page_lines.txt"))).trimmed();
    for (const QString& fixture : {QStringLiteral("clean.pdf"), QStringLiteral("scanned.pdf")}) {
        SCOPED_TRACE(fixture.toStdString());
        const PageText page = readFixture(*engine, fixture);
        EXPECT_EQ(page.text().count(u'\n'), 3) << page.text().toStdString();
        EXPECT_EQ(page.charRects().size(), page.text().size());
        EXPECT_LE(characterErrorRate(truth, page.text()), 0.05) << page.text().toStdString();
    }
    runTask(engine->dispose());
}

TEST_F(OcrRead, LinesThatDecodeToNothingGiveAnEmptyPage) {
    AssetRoot root(QStringLiteral("rec_blank.onnx"), QStringLiteral("dict_const.txt"));
    std::unique_ptr<OcrEngine> engine = engineWith(root);
    const PageText page = readFixture(*engine, QStringLiteral("clean.pdf"));
    EXPECT_TRUE(page.text().isEmpty());
    EXPECT_TRUE(page.charRects().isEmpty());
    runTask(engine->dispose());
}
