// Scheduled analysis, its generations and labels, and the rebuild of the groups.

#include "app/app_model.h"

#include "app/fake_services.h"

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// One progress state as seen by the test: the label and the fraction, taken together when the
// model announced a change.
struct Report {
    QString label;
    double fraction;
};

// The harness is built with four surface and kind pairs, so the texts below produce groups only
// for these strings.
struct Model : ModelHarness {
    QList<Report> reports;
    Model()
        : ModelHarness({{QStringLiteral("山田太郎"), EntityKind::person},
                        {QStringLiteral("田中花子"), EntityKind::person},
                        {QStringLiteral("株式会社ABC"), EntityKind::organization},
                        {QStringLiteral("03-1234-5678"), EntityKind::phone}}) {
        // Every `changed` signal is sampled, but a report is kept only when both a label and a
        // fraction are present, so `reports` is the sequence of progress states in the order they
        // were announced.
        QObject::connect(&model, &AppModel::changed, [this] {
            if (model.progressLabel() && model.progressFraction())
                reports.append(Report{*model.progressLabel(), *model.progressFraction()});
        });
    }
    // Files live in the fake services under "/in/" as UTF-8 bytes; `load` adds the same prefix, so
    // tests use bare names.
    void file(const QString& name, const QString& text) { services->files.insert("/in/" + name, text.toUtf8()); }
    void load(const QStringList& names) {
        QStringList paths;
        for (const QString& n : names) paths.append("/in/" + n);
        runTask(model.load(paths));
    }
    // Idle means that no run is scheduled and none is under way; it returns false on timeout,
    // which is why callers put it in ASSERT_TRUE.
    bool idle(int ms = 5000) {
        return waitUntil([&] { return !model.analysisPending() && !model.analyzing(); }, ms);
    }
    // Keys come back in the model's group order, so comparisons below also check that order.
    QStringList keys() const {
        QStringList out;
        for (const auto& g : model.groups()) out.append(g->key());
        return out;
    }
};

// Group keys join the kind and the surface with a bar.
const QString kYamada = QStringLiteral("person|山田太郎");
const QString kTanaka = QStringLiteral("person|田中花子");

}  // namespace

// The second load comes 100 ms after the first, while the first's analysis is still only
// scheduled, so a single run detects both texts and the pipeline is created once.
TEST(AppModelAnalysis, TwoLoadsEndingCloseTogetherShareOneRun) {
    Model m;
    m.file("a.txt", "山田太郎です");
    m.file("b.txt", "田中花子です");
    m.load({"a.txt"});
    spin(100);
    m.load({"b.txt"});
    ASSERT_TRUE(m.idle());
    EXPECT_EQ(m.services->pipeline->detected, (QStringList{"山田太郎です", "田中花子です"}));
    // Reports of the first document fall in [0, 0.5], of the second in [0.5, 1].
    QList<Report> detection;
    for (const Report& r : m.reports)
        if (r.label.startsWith("検出しています")) detection.append(r);
    // There are two reports per document, at its start and its end. With n documents, document i
    // (counted from 0) spans i/n to (i+1)/n; here that is 0 to 0.5 and then 0.5 to 1. The label
    // carries a "k/n" counter.
    ASSERT_EQ(detection.size(), 4);
    EXPECT_EQ(detection[0].label, "検出しています… 1/2ファイル");
    EXPECT_DOUBLE_EQ(detection[0].fraction, 0.0);
    EXPECT_DOUBLE_EQ(detection[1].fraction, 0.5);
    EXPECT_EQ(detection[2].label, "検出しています… 2/2ファイル");
    EXPECT_DOUBLE_EQ(detection[2].fraction, 0.5);
    EXPECT_DOUBLE_EQ(detection[3].fraction, 1.0);
    EXPECT_EQ(m.keys(), (QStringList{kYamada, kTanaka}));
    EXPECT_EQ(m.model.selectedKey(), std::optional<QString>(kYamada));
    // The progress label is cleared once the run ends.
    EXPECT_FALSE(m.model.progressLabel().has_value());
    EXPECT_EQ(m.services->pipelineCreations, 1);
}

// With one document the label has no counter, and its reports are the start and the end.
TEST(AppModelAnalysis, ASingleDocumentUsesTheWholeRange) {
    Model m;
    m.file("a.txt", "山田太郎と123456789012");
    m.load({"a.txt"});
    ASSERT_TRUE(m.idle());
    ASSERT_EQ(m.reports.size(), 2);
    EXPECT_EQ(m.reports[0].label, "検出しています…");
    EXPECT_DOUBLE_EQ(m.reports[1].fraction, 1.0);
    const LoadedDocumentPtr d = m.model.documents().first();
    EXPECT_TRUE(d->analyzed);
    // The twelve-digit run raises the possible-number flag and the model's warning, but it is not
    // an entity: only the name is counted.
    EXPECT_TRUE(d->possibleMyNumber);
    EXPECT_TRUE(m.model.myNumberWarning());
    EXPECT_EQ(d->entities.size(), 1);
}

// The gate holds the first detection of the older run; the newer load arrives while it waits.
TEST(AppModelAnalysis, ALoadDuringARunStopsTheOlderRunAfterItsDocument) {
    Model m;
    m.file("a.txt", "山田太郎");
    m.file("b.txt", "田中花子");
    m.file("c.txt", "株式会社ABC");
    const GatePtr first = m.services->pipeline->gates.add();
    m.load({"a.txt", "b.txt"});
    ASSERT_TRUE(waitUntil([&] { return first->reached(); }));
    m.load({"c.txt"});  // a newer request while the first document is being detected
    first->open();
    ASSERT_TRUE(waitUntil([&] { return m.model.documents()[0]->analyzed; }));
    // The older run stored its document and stopped without clearing the flags.
    EXPECT_TRUE(m.model.analyzing());
    // The newer run is already queued, so neither flag drops when the older run stops.
    EXPECT_TRUE(m.model.analysisPending());
    EXPECT_FALSE(m.model.documents()[1]->analyzed);
    ASSERT_TRUE(m.idle());
    EXPECT_EQ(m.services->pipeline->detected, (QStringList{"山田太郎", "田中花子", "株式会社ABC"}));
    // The organization's key holds "ABC" rather than the whole detected string.
    EXPECT_EQ(m.keys(), (QStringList{kYamada, kTanaka, "organization|ABC"}));
}

// The detection is still blocked when everything is closed; its late result must not bring back a
// group or a selection.
TEST(AppModelAnalysis, ClosingAllDuringADetectionEndsWithNoGroups) {
    Model m;
    m.file("a.txt", "山田太郎");
    const GatePtr gate = m.services->pipeline->gates.add();
    m.load({"a.txt"});
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }));
    runTask(m.model.closeAll());
    gate->open();
    ASSERT_TRUE(m.idle());
    EXPECT_TRUE(m.model.groups().isEmpty());
    EXPECT_FALSE(m.model.selectedKey().has_value());
    EXPECT_FALSE(m.model.progressLabel().has_value());
}

// Each row gets a fresh model. For the creation failure, detection is never reached, so the test
// waits on no gate.
TEST(AppModelAnalysis, StoppingAndFailingRuns) {
    const struct {
        const char* what;
        bool stopDuringDelay;
        bool failCreation;
        QString toast;
    } rows[] = {
        {"stop during the detection", false, false, "検出を中断しました（このファイルは書き出せません）"},
        {"stop during the delay", true, false, "検出を中断しました（このファイルは書き出せません）"},
        {"the model cannot be created", false, true, "解析エラー: Exception（このファイルは書き出せません）"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Model m;
        m.file("a.txt", "山田太郎");
        m.services->failPipelineCreation = row.failCreation;
        const GatePtr gate = m.services->pipeline->gates.add();
        m.load({"a.txt"});
        if (row.stopDuringDelay) {
            // Right after the load the run is only scheduled, so the cancel lands in the delay
            // before detection.
            ASSERT_TRUE(m.model.analysisPending());
            m.model.requestCancel();
        } else if (!row.failCreation) {
            ASSERT_TRUE(waitUntil([&] { return gate->reached(); }));
            m.model.requestCancel();
        }
        gate->open();
        ASSERT_TRUE(m.idle());
        EXPECT_EQ(m.model.toast(), std::optional<QString>(row.toast));
        EXPECT_FALSE(m.model.documents().first()->analyzed);
        // The cancel request is cleared once the run has ended, whichever way it ended.
        EXPECT_FALSE(m.model.cancelRequested());
        EXPECT_FALSE(m.model.canExport());
    }
}

// A failed creation is not remembered: the next run creates the pipeline again and also analyses
// a.txt, so both names end up with groups.
TEST(AppModelAnalysis, AFailedCreationIsTriedAgainByTheNextRun) {
    Model m;
    m.file("a.txt", "山田太郎");
    m.file("b.txt", "田中花子");
    m.services->failPipelineCreation = true;
    m.load({"a.txt"});
    ASSERT_TRUE(m.idle());
    m.services->failPipelineCreation = false;
    m.load({"b.txt"});
    ASSERT_TRUE(m.idle());
    EXPECT_EQ(m.services->pipelineCreations, 2);
    EXPECT_EQ(m.keys(), (QStringList{kYamada, kTanaka}));
}

// The bracketed scheme gives each group a token that can be written into a later text.
TEST(AppModelAnalysis, RebuildKeepsDecisionsAndTokensUnlessANewTextHoldsTheToken) {
    Model m;
    m.model.setScheme(TokenScheme::bracketed);
    m.file("a.txt", "山田太郎と田中花子");
    m.load({"a.txt"});
    ASSERT_TRUE(m.idle());
    m.model.setDecision(kYamada, MaskDecision::keep);
    const QString yamadaToken = m.group(kYamada)->token;
    const QString tanakaToken = m.group(kTanaka)->token;
    ASSERT_FALSE(yamadaToken.isEmpty());

    // Because the new text contains Tanaka's token literally, the rebuild must give Tanaka a new
    // token, while Yamada keeps both its decision and its token.
    m.file("b.txt", "株式会社ABCの" + tanakaToken);  // the new text holds Tanaka's token
    m.load({"b.txt"});
    ASSERT_TRUE(m.idle());
    EXPECT_EQ(m.group(kYamada)->decision, MaskDecision::keep);
    EXPECT_EQ(m.group(kYamada)->token, yamadaToken);
    EXPECT_NE(m.group(kTanaka)->token, tanakaToken);
    // The remembered token follows the replacement.
    EXPECT_EQ(m.model.rememberedTokens().value(kTanaka), m.group(kTanaka)->token);
    EXPECT_EQ(m.model.selectedKey(), std::optional<QString>(kTanaka));  // the selection stays
}

// closeAll leaves the scheduled timer running; when it fires with no documents, the pipeline is
// never called and no groups appear.
TEST(AppModelAnalysis, ATimerFiringWithNoDocumentEndsWithoutGroups) {
    Model m;
    m.file("a.txt", "山田太郎");
    m.load({"a.txt"});
    runTask(m.model.closeAll());  // the timer still runs
    EXPECT_TRUE(m.model.analysisPending());
    ASSERT_TRUE(m.idle());
    EXPECT_TRUE(m.model.groups().isEmpty());
    EXPECT_TRUE(m.services->pipeline->detected.isEmpty());
}
