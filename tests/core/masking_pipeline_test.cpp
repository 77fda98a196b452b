/*
 * Runs MaskingPipeline end to end over small model assets loaded through the shared test bridge.
 * It checks how pattern hits and named-entity hits are combined, how progress and cancellation
 * pass through, how a model failure surfaces, and that overlapping calls stay apart. Every
 * coroutine is driven to completion with runTask, so each test reads as plain sequential code. The
 * Pipeline helper owns one pipeline and disposes of it when it goes out of scope. The last test
 * needs the trained model and skips itself when that file is not on disk.
 */
#include "core/masking_pipeline.h"

#include "core/inference_bridge.h"
#include "support/coro.h"
#include "support/test_bridge.h"

#include <gtest/gtest.h>

#include <QFile>

#include <optional>
#include <vector>

using namespace inkshade;

// The pipeline over the tagging fixture model.
namespace {

std::unique_ptr<MaskingPipeline> loadPipeline(const char* fixture) {
    // The asset root is a directory under INKSHADE_FIXTURES/ner named by the argument, so each
    // fixture supplies its own model, vocabulary and labels.
    return runTask(MaskingPipeline::fromAssets(AssetLoader(QStringLiteral(INKSHADE_FIXTURES "/ner/") + QLatin1String(fixture)),
                                                  test::bridge()));
}

struct Pipeline {
    std::unique_ptr<MaskingPipeline> pipeline;
    explicit Pipeline(const char* fixture = "tagging") : pipeline(loadPipeline(fixture)) {}
    ~Pipeline() {
        // Disposal is itself a task and is run to completion here; a pipeline that is null is
        // skipped.
        if (pipeline) runTask(pipeline->dispose());
    }
    QList<DetectedEntity> detect(const QString& text, Progress progress = {}) const {
        return runTask(pipeline->detect(text, false, {}, std::move(progress)));
    }
};

// "surface kind/source start..end" of each detection.
QStringList brief(const QList<DetectedEntity>& list) {
    QStringList out;
    for (const auto& d : list) {
        out << d.surface() + QLatin1Char(' ') + valueName(d.kind()) + QLatin1Char('/') + valueName(d.source()) +
                   QLatin1Char(' ') + toString(d.span());
    }
    return out;
}

}  // namespace

// The organisation pattern's longer hit wins over the model's pieces inside it.
TEST(MaskingPipeline, PatternsAndNamedEntitiesResolvedTogether) {
    Pipeline p;
    const QString text = QStringLiteral("田中です。連絡先は taro@example.com、株式会社田中の東京本社です。");
    // Offsets are UTF-16 units: the email covers 10..26 and 株式会社田中 covers 27..33, so a model piece
    // at 31..33 falls inside it and is dropped, while 本 at 36 is not reported at all.
    EXPECT_EQ(brief(p.detect(text)), (QStringList{
                                         QStringLiteral("田中 person/ner 0..2"),
                                         QStringLiteral("taro@example.com email/rule 10..26"),
                                         QStringLiteral("株式会社田中 organization/rule 27..33"),
                                         QStringLiteral("東京 place/ner 34..36"),
                                         QStringLiteral("社 organization/ner 37..38"),
                                     }));
}

TEST(MaskingPipeline, ProgressAndCancellationReachOnlyTheNamedEntityStep) {
    Pipeline p;
    const QString text = QStringLiteral("taro@example.com ") + QString(283, QChar(u'あ'));  // 300 units
    std::vector<double> reports;
    EXPECT_EQ(p.detect(text, Progress([&](double f) { reports.push_back(f); }, {})).size(), 1);
    // The fractions are the detector's own window starts over the text length, 0/300 and 206/300,
    // with no rescaling by the pipeline; the one result is the email, since the filler yields
    // nothing.
    EXPECT_EQ(reports, (std::vector<double>{0.0, 206.0 / 300.0}));

    // Cancelled before the second window: no result at all, the pattern hit included.
    bool cancel = false;
    // The report callback sets the flag at the first report, 0.0, so the check made before the
    // next window throws.
    EXPECT_THROW(p.detect(text, Progress([&](double) { cancel = true; }, [&] { return cancel; })), Cancelled);
}

TEST(MaskingPipeline, NamedEntityFailureFailsTheCall) {
    Pipeline p("no_logits");
    EXPECT_THROW(p.detect(QStringLiteral("taro@example.com 田中")), NERException);
}

TEST(MaskingPipeline, TwoInterleavedCallsDoNotDisturbEachOther) {
    Pipeline p;
    const QString a = QString(300, QChar(u'あ')) + QStringLiteral("田中 taro@example.com ") + QString(300, QChar(u'い'));
    const QString b = QStringLiteral("株式会社田中 ") + QString(500, QChar(u'う')) + QStringLiteral("東京");
    const QStringList aloneA = brief(p.detect(a));
    const QStringList aloneB = brief(p.detect(b));
    // The second call starts from the first one's progress report before its second window, so
    // that it runs while the first is in progress whatever the timing of the worker.
    std::optional<QCoro::Task<QList<DetectedEntity>>> second;
    int reports = 0;
    auto both = [&]() -> QCoro::Task<void> {
        auto first = p.pipeline->detect(a, false, {}, Progress([&](double) {
            // Report 1 comes before the first window and report 2 before the second, so the second
            // call is started while the first is mid-run.
            if (++reports == 2) second.emplace(p.pipeline->detect(b, false, {}, Progress()));
        }, {}));
        EXPECT_EQ(brief(co_await std::move(first)), aloneA);
        // second stays empty if the first text produced fewer than two reports.
        if (!second) {
            ADD_FAILURE() << "the second call never started";
            co_return;
        }
        EXPECT_EQ(brief(co_await std::move(*second)), aloneB);
    };
    runTask(both());
}

// With the trained model under assets/: people, organisations and places in real text, beside
// the patterns' hits.
TEST(MaskingPipeline, RealModelEndToEnd) {
    const AssetLoader assets;
    // The default AssetLoader looks under its own root; without the trained model file the test is
    // skipped rather than failed.
    if (!QFile::exists(assets.root() + QStringLiteral("/assets/ner/DevoROR.onnx"))) {
        GTEST_SKIP() << "assets/ner/DevoROR.onnx is absent";
    }
    std::unique_ptr<MaskingPipeline> p = runTask(MaskingPipeline::fromAssets(assets, test::bridge()));
    const QString text = QStringLiteral(
        "山本健一様\n株式会社青葉システムの営業部に所属する山本健一は、福岡市で鈴木美咲と面会した。"
        "ご質問は aoba@example.co.jp までお送りください。");
    const QList<DetectedEntity> found = runTask(p->detect(text, false, {}, Progress()));
    runTask(p->dispose());
    auto has = [&](EntityKind kind, const QString& part) {
        return std::any_of(found.begin(), found.end(), [&](const DetectedEntity& e) {
            // Containment rather than equality lets the model's span boundaries vary around each
            // expected name.
            return e.kind() == kind && e.surface().contains(part);
        });
    };
    EXPECT_TRUE(has(EntityKind::person, QStringLiteral("鈴木")));
    EXPECT_TRUE(has(EntityKind::person, QStringLiteral("山本")));
    EXPECT_TRUE(has(EntityKind::organization, QStringLiteral("青葉システム")));
    EXPECT_TRUE(has(EntityKind::place, QStringLiteral("福岡")));
    EXPECT_TRUE(has(EntityKind::email, QStringLiteral("aoba@example.co.jp")));
}
