/*
 * Tests NERDetector over small model assets served through the shared inference bridge. It covers
 * decoding per-character labels into spans, merging spans from overlapping windows, softmax
 * confidences, UTF-16 offsets, window placement, cleanup after failures, cancellation, interleaved
 * calls and asset discovery, plus the trained model when present. The bridge's counts of live
 * tensors and sessions are read before and after a failing step to show that each path releases
 * what it took. Loaded disposes of its detector at scope exit, and found() flattens results while
 * checking that each came from the named-entity source.
 */
#include "core/inference_bridge.h"
#include "core/ner_detector.h"
#include "support/coro.h"
#include "support/test_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <optional>

using namespace inkshade;

// Specialises the test-access hook so the private _merge can be called with hand-made scored
// spans.
template <>
struct inkshade::TestAccess<NERDetector> {
    using ScoredSpan = NERDetector::ScoredSpan;
    static std::vector<ScoredSpan> _merge(std::vector<ScoredSpan> spans) { return NERDetector::_merge(std::move(spans)); }
};

namespace {

QString fixtureRoot(const char* name) { return QStringLiteral(INKSHADE_FIXTURES "/ner/") + QLatin1String(name); }

std::unique_ptr<NERDetector> load(const char* fixture) {
    return runTask(NERDetector::fromAssets(AssetLoader(fixtureRoot(fixture)), test::bridge()));
}

// Disposes of the detector at the end of a test, whatever happened.
struct Loaded {
    std::unique_ptr<NERDetector> detector;
    explicit Loaded(const char* fixture) : detector(load(fixture)) {}
    ~Loaded() {
        if (detector) runTask(detector->dispose());
    }
    // Lets a Loaded be used like the detector pointer it owns.
    NERDetector* operator->() const { return detector.get(); }
};

QList<DetectedEntity> detect(NERDetector& d, const QString& text, Progress progress = {}) {
    return runTask(d.detect(text, std::move(progress)));
}

// The counts come through the same bridge the detectors use, so a test can compare them before and
// after.
InferenceBridge::Counts held() { return runTask(test::bridge().counts()); }

// One detection as (surface, start, end, kind) for comparison.
struct Found {
    QString surface;
    std::int64_t start;
    std::int64_t end;
    EntityKind kind;
    friend bool operator==(const Found&, const Found&) = default;
    // Lets gtest print a Found as its surface, half-open range and kind when a comparison fails.
    friend void PrintTo(const Found& f, std::ostream* os) {
        *os << f.surface.toStdString() << " [" << f.start << ", " << f.end << ") " << valueName(f.kind).toStdString();
    }
};

std::vector<Found> found(const QList<DetectedEntity>& entities) {
    std::vector<Found> out;
    for (const DetectedEntity& e : entities) {
        EXPECT_EQ(e.source(), DetectorSource::ner);
        out.push_back({e.surface(), e.span().start, e.span().end, e.kind()});
    }
    return out;
}

// The softmax probability of a class scoring `top` against `others` classes scoring `rest`.
double probability(double top, int others, double rest = 0, int ties = 0) {
    // Dividing the softmax through by e^top gives this form, where ties are other classes scoring
    // the same as top; for example probability(5, 7) = 1/(1 + 7e^−5) ≈ 0.955.
    return 1.0 / (1.0 + ties + others * std::exp(rest - top));
}

QString filler(qsizetype n) { return QString(n, QChar(u'あ')); }

}  // namespace

TEST(NERDetector, DecodesLabelsIntoSpans) {
    using D = NERDetector::DecodedSpan;
    struct Case {
        QStringList labels;
        std::vector<D> spans;
    };
    const QString per = QStringLiteral("PER");
    // B- opens a span. I- extends the open span only when the type matches, and otherwise opens a
    // new one, also after O or nothing. O, or a label with neither prefix, closes the span. A bare
    // prefix opens a span whose type is empty, and ends are exclusive.
    const std::vector<Case> cases{
        {{"B-PER", "I-PER", "I-ORG", "O", "I-LOC"}, {{0, 2, per}, {2, 3, "ORG"}, {4, 5, "LOC"}}},
        {{"B-PER", "B-PER", "I-PER"}, {{0, 1, per}, {1, 3, per}}},
        {{"I-PER", "I-PER", "O", "O"}, {{0, 2, per}}},
        {{"B-MISC", "X-PER", "I-", "B-"}, {{0, 1, "MISC"}, {2, 3, ""}, {3, 4, ""}}},
        {{"B-PER", "B-ORG", "I-PER", "B-PER", "I-ORG", "I-PERSON"},
         {{0, 1, per}, {1, 2, "ORG"}, {2, 3, per}, {3, 4, per}, {4, 5, "ORG"}, {5, 6, "PERSON"}}},
        {{"O", "O"}, {}},
        {{}, {}},
    };
    // Printing the label row tells a failing case apart.
    for (const Case& c : cases) EXPECT_EQ(NERDetector::decodeSpans(c.labels), c.spans) << c.labels.join(' ').toStdString();
}

TEST(NERDetector, MergesLongestThenMostProbableThenEarliest) {
    using S = TestAccess<NERDetector>::ScoredSpan;
    struct Case {
        const char* what;
        std::vector<S> spans;
        std::vector<std::pair<qsizetype, qsizetype>> kept;
    };
    // Spans are taken longest first, then by highest score, then by earliest start. One that
    // overlaps a span already taken is dropped, though spans that only touch at an end both stay,
    // and the kept spans come back sorted by start.
    const std::vector<Case> cases{
        {"a name cut at a window edge and the whole name", {{250, 254, "PER", 0.9}, {250, 258, "PER", 0.8}}, {{250, 258}}},
        {"equal length: the higher score", {{10, 12, "PER", 0.4}, {11, 13, "ORG", 0.7}}, {{11, 13}}},
        {"equal length and score: the earlier start", {{11, 13, "PER", 0.5}, {10, 12, "ORG", 0.5}}, {{10, 12}}},
        {"touching spans both stay, ordered by start", {{5, 7, "LOC", 0.1}, {0, 5, "PER", 0.2}, {7, 8, "X", 1}}, {{0, 5}, {5, 7}, {7, 8}}},
        {"spans inside or across a kept one go",
         {{103, 105, "ORG", 0.9}, {100, 110, "PER", 0.5}, {108, 112, "LOC", 0.9}, {99, 101, "LOC", 1}, {112, 113, "X", 0}},
         {{100, 110}, {112, 113}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<qsizetype, qsizetype>> kept;
        for (const S& s : TestAccess<NERDetector>::_merge(c.spans)) kept.emplace_back(s.start, s.end);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

TEST(NERDetector, DetectsKindsWithSoftmaxConfidence) {
    Loaded d("tagging");
    // Offsets in this text: 田中 1..3, 株社 4..6, 東京 7..9, then 謎, 弱 and 半 one unit each at 9, 10 and
    // 11; the trailing ab yields nothing.
    const QList<DetectedEntity> entities = detect(*d.detector, QStringLiteral("あ田中あ株社い東京謎弱半ab"));
    EXPECT_THAT(found(entities), ::testing::ElementsAre(Found{"田中", 1, 3, EntityKind::person},
                                                         Found{"株社", 4, 6, EntityKind::organization},
                                                         Found{"東京", 7, 9, EntityKind::place},
                                                         Found{"謎", 9, 10, EntityKind::custom},
                                                         Found{"弱", 10, 11, EntityKind::person},
                                                         Found{"半", 11, 12, EntityKind::person}));
    // The expected value sets a top score of 5 against seven other classes at 0.
    const double strong = probability(5, 7);
    EXPECT_NEAR(entities[0].confidence(), strong, 1e-12);
    EXPECT_NEAR(entities[3].confidence(), strong, 1e-12);
    // Reported although well under 0.5; a tie between B-PER and I-PER goes to B-PER.
    EXPECT_NEAR(entities[4].confidence(), probability(0.2, 7, 0), 1e-7);
    // With B-PER and I-PER tied at 1 and six others at 0, the value is 1/(2 + 6e^−1), about 0.238.
    // The tie goes to the B label, so 半 starts its own span instead of extending 弱.
    EXPECT_NEAR(entities[5].confidence(), probability(1, 6, 0, 1), 1e-12);
    EXPECT_LT(entities[4].confidence(), 0.5);
}

TEST(NERDetector, OffsetsCountUtf16UnitsAfterAstralCharacters) {
    Loaded d("tagging");
    const QString astral = QString::fromUcs4(U"\U00020BB7");
    const QString text = astral + QStringLiteral("あ") + astral + QStringLiteral("田中");
    // 𠮷 is one code point but two UTF-16 units, so the second one starts at 3 and 田中 at 5, not at
    // 2 and 3.
    EXPECT_THAT(found(detect(*d.detector, text)),
                ::testing::ElementsAre(Found{astral, 0, 2, EntityKind::person}, Found{astral, 3, 5, EntityKind::person},
                                       Found{"田中", 5, 7, EntityKind::person}));
}

TEST(NERDetector, EmptyTextRunsNothing) {
    Loaded d("tagging");
    std::vector<double> reports;
    // An empty text produces no progress report at all, not even 0.
    EXPECT_TRUE(detect(*d.detector, QString(), Progress([&](double f) { reports.push_back(f); }, {})).isEmpty());
    EXPECT_TRUE(reports.empty());
}

// The edges model labels the first character of every window B-ORG and its last B-LOC, so the
// detections show exactly where each window began and ended.
TEST(NERDetector, ReadsWindowsOf254AdvancedBy206) {
    Loaded d("edges");
    struct Case {
        qsizetype n;
        std::vector<std::pair<qsizetype, qsizetype>> windows;
    };
    // Windows are 254 units long and start every 206 units. A further window opens only while the
    // previous one ends before the text does, so 460 = 206 + 254 needs two windows and 461 needs a
    // third from 412.
    const std::vector<Case> cases{
        {1, {{0, 1}}},
        {254, {{0, 254}}},
        {255, {{0, 254}, {206, 255}}},
        {300, {{0, 254}, {206, 300}}},
        {460, {{0, 254}, {206, 460}}},
        {461, {{0, 254}, {206, 460}, {412, 461}}},
    };
    for (const Case& c : cases) {
        std::vector<double> reports;
        const QList<DetectedEntity> entities =
            detect(*d.detector, filler(c.n), Progress([&](double f) { reports.push_back(f); }, {}));
        std::vector<Found> expected;
        std::vector<double> expectedReports;
        for (const auto& [s, e] : c.windows) {
            expected.push_back({filler(1), s, s + 1, EntityKind::organization});
            // A one-unit window has the same first and last character, so only the B-ORG at its
            // start is expected.
            if (e - 1 != s) expected.push_back({filler(1), e - 1, e, EntityKind::place});
            // One report per window, at its start over the text length, for example 206/300 for
            // the second window of 300.
            expectedReports.push_back(static_cast<double>(s) / static_cast<double>(c.n));
        }
        std::sort(expected.begin(), expected.end(), [](const Found& a, const Found& b) { return a.start < b.start; });
        EXPECT_EQ(found(entities), expected) << "n = " << c.n;
        EXPECT_EQ(reports, expectedReports) << "n = " << c.n;
    }
}

TEST(NERDetector, NameCutAtAWindowEdgeIsReportedOnceWhole) {
    Loaded d("tagging");
    const QString name = QStringLiteral("田中中中中中中中");  // code points 250 to 257
    const QString text = filler(250) + name + filler(42);
    // The first window stops at 254 and sees only 田中中中 at 250..254; the second starts at 206 and
    // sees all eight characters. The merge keeps the longer span and drops the cut piece.
    EXPECT_THAT(found(detect(*d.detector, text)), ::testing::ElementsAre(Found{name, 250, 258, EntityKind::person}));
}

TEST(NERDetector, OutputWithoutLogitsFailsAndReleasesItsTensors) {
    const int before = held().tensors;
    Loaded d("no_logits");
    try {
        detect(*d.detector, QStringLiteral("田中"));
        ADD_FAILURE() << "no failure";
    } catch (const NERException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("モデル出力に logits がありません"));
    }
    // Equal counts show the failed run released every tensor it created.
    EXPECT_EQ(held().tensors, before);
}

TEST(NERDetector, FailedRunReleasesItsInputs) {
    const int before = held().tensors;
    Loaded d("bad_input");
    // The run fails inside the bridge with InferenceException, and the inputs already created are
    // released.
    EXPECT_THROW(detect(*d.detector, QStringLiteral("田中")), InferenceException);
    EXPECT_EQ(held().tensors, before);
}

// A label list that does not match the model's classes: the scores of one position cannot be
// told from the next one's, so the run fails instead of reading past the output.
TEST(NERDetector, OutputOfAnotherSizeThanTheLabelsFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("assets/ner"))));
    // Copies the tagging model and vocabulary, then writes a three-entry label list that does not
    // match the model's class count.
    for (const char* file : {"DevoROR.onnx", "vocab.txt"}) {
        const QString name = QStringLiteral("assets/ner/") + QLatin1String(file);
        ASSERT_TRUE(QFile::copy(fixtureRoot("tagging") + u'/' + name, dir.filePath(name)));
    }
    QFile labels(dir.filePath(QStringLiteral("assets/ner/labels.json")));
    ASSERT_TRUE(labels.open(QIODevice::WriteOnly));
    labels.write(R"(["O", "B-PER", "I-PER"])");
    labels.close();

    const int before = held().tensors;
    std::unique_ptr<NERDetector> d = runTask(NERDetector::fromAssets(AssetLoader(dir.path()), test::bridge()));
    try {
        detect(*d, QStringLiteral("田中"));
        ADD_FAILURE() << "no failure";
    } catch (const NERException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("モデル出力の大きさがラベルの数と合いません"));
    }
    // Disposed of by hand, because this detector is not held by Loaded.
    runTask(d->dispose());
    EXPECT_EQ(held().tensors, before);
}

TEST(NERDetector, CancelsBetweenWindowsWithoutPartialResult) {
    Loaded d("tagging");
    const int before = held().tensors;
    std::vector<double> reports;
    bool cancel = false;
    // The callback sets the flag during the first report, 0.0, so the check before the second
    // window throws; this text of 602 units would need three windows.
    Progress progress([&](double f) { reports.push_back(f); cancel = true; }, [&] { return cancel; });
    EXPECT_THROW(detect(*d.detector, QStringLiteral("田中") + filler(600), progress), Cancelled);
    // Only the first report arrives, and no entities are returned, not even 田中 from the finished
    // first window.
    EXPECT_EQ(reports, std::vector<double>{0.0});
    EXPECT_EQ(held().tensors, before);
}

TEST(NERDetector, TwoInterleavedCallsDoNotDisturbEachOther) {
    Loaded d("tagging");
    const QString a = filler(300) + QStringLiteral("田中") + filler(300) + QStringLiteral("東京");
    const QString b = QStringLiteral("株社") + filler(500) + QStringLiteral("謎");
    const std::vector<Found> aloneA = found(detect(*d.detector, a));
    const std::vector<Found> aloneB = found(detect(*d.detector, b));
    // The second call starts from the first one's progress report before its second window, so
    // that it runs while the first is in progress whatever the timing of the worker.
    std::optional<QCoro::Task<QList<DetectedEntity>>> second;
    int reports = 0;
    auto both = [&]() -> QCoro::Task<void> {
        auto first = d->detect(a, Progress([&](double) {
            // Report 2 is made before the first call's second window, so b starts while a is
            // mid-run; a's 604 units give three windows.
            if (++reports == 2) second.emplace(d->detect(b, Progress()));
        }, {}));
        EXPECT_EQ(found(co_await std::move(first)), aloneA);
        // If fewer than two reports came, second was never set.
        if (!second) {
            ADD_FAILURE() << "the second call never started";
            co_return;
        }
        EXPECT_EQ(found(co_await std::move(*second)), aloneB);
    };
    runTask(both());
}

TEST(NERDetector, FindsTheAssetPrefix) {
    auto prefixOf = [](const QString& root) {
        AssetLoader assets(root);
        // resolveAssetPrefix only needs a text loader, so each root is probed through its own
        // AssetLoader.
        return runTask(NERDetector::resolveAssetPrefix([assets](QString key) { return assets.loadText(key); }));
    };
    EXPECT_EQ(prefixOf(fixtureRoot("tagging")), QString());
    // The prefixed assets sit under packages/inkshade/, and the resolver returns that prefix with
    // its trailing slash.
    EXPECT_EQ(prefixOf(fixtureRoot("prefixed")), QStringLiteral("packages/inkshade/"));
    QTemporaryDir empty;
    try {
        // A directory with no assets under any prefix fails with StateError.
        prefixOf(empty.path());
        ADD_FAILURE() << "no failure";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("NER のアセットが見つかりません"));
    }
}

// A creation that fails after the session was opened closes it again.
TEST(NERDetector, FailedCreationLeavesNoSession) {
    load("tagging").reset();  // make sure the asset prefix is known, then let go of it
    const int before = held().sessions;
    try {
        load("crlf_vocab");
        ADD_FAILURE() << "loaded";
    } catch (const NERException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("vocab.txt に特殊トークンがありません"));
    }
    QTemporaryDir empty;
    // A missing asset fails with AssetException; neither failure leaves a session open.
    EXPECT_THROW(runTask(NERDetector::fromAssets(AssetLoader(empty.path()), test::bridge())), AssetException);
    EXPECT_EQ(held().sessions, before);
}

// The trained model, when it has been put under assets/: persons, organisations and places in
// ordinary Japanese text.
TEST(NERDetector, RealModelFindsPersonsOrganizationsAndPlaces) {
    const AssetLoader assets;
    if (!QFile::exists(assets.root() + QStringLiteral("/assets/ner/DevoROR.onnx"))) {
        GTEST_SKIP() << "assets/ner/DevoROR.onnx is absent";
    }
    std::unique_ptr<NERDetector> d = runTask(NERDetector::fromAssets(assets, test::bridge()));
    const QString text = QStringLiteral(
        "田中太郎さんは東京都千代田区にある株式会社山田商事の営業部に勤めています。"
        "来週、佐藤花子さんと大阪で打ち合わせをする予定です。");
    const QList<DetectedEntity> entities = runTask(d->detect(text, Progress()));
    runTask(d->dispose());
    auto has = [&](EntityKind kind, const QString& part) {
        return std::any_of(entities.begin(), entities.end(), [&](const DetectedEntity& e) {
            // Matching either way round accepts a detection that is part of a name or one that
            // runs past it.
            return e.kind() == kind && (e.surface().contains(part) || part.contains(e.surface()));
        });
    };
    EXPECT_TRUE(has(EntityKind::person, QStringLiteral("田中太郎")));
    EXPECT_TRUE(has(EntityKind::person, QStringLiteral("佐藤花子")));
    EXPECT_TRUE(has(EntityKind::organization, QStringLiteral("山田商事")));
    EXPECT_TRUE(has(EntityKind::place, QStringLiteral("大阪")));
}

// The trained model on ordinary text without a single name: loanwords, everyday nouns, dates,
// numbers and article numbers must not come back as persons, organisations or places.
TEST(NERDetector, RealModelLeavesOrdinaryTextAlone) {
    const AssetLoader assets;
    if (!QFile::exists(assets.root() + QStringLiteral("/assets/ner/DevoROR.onnx"))) {
        GTEST_SKIP() << "assets/ner/DevoROR.onnx is absent";
    }
    std::unique_ptr<NERDetector> d = runTask(NERDetector::fromAssets(assets, test::bridge()));
    const QString text = QStringLiteral(
        "ブログのタイトルを変更しました。カテゴリーも整理して、レシピとキッチン用品の記事を紹介します。\n"
        "本規程は2026年4月1日から施行する。第1条の規定にかかわらず、第3項の手続きは従前の例による。\n"
        "フライパンにサラダ油を熱し、玉ねぎがしんなりするまで中火で炒めます。\n"
        "パスワードは8文字以上で、アルファベットと数字を組み合わせてください。");
    const QList<DetectedEntity> entities = runTask(d->detect(text, Progress()));
    runTask(d->dispose());
    QStringList found;
    for (const DetectedEntity& e : entities) found << e.surface();
    // On failure, the message lists every surface found, joined by slashes.
    EXPECT_TRUE(entities.isEmpty()) << found.join(QStringLiteral(" / ")).toStdString();
}
