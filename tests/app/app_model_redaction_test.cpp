// The redaction cache: signature, the loop on a changed signature, notices and invalidation.

#include "app/app_model.h"

#include "app/fake_services.h"
#include "pdf/picture_test_support.h"

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// The harness is seeded with two person entities, so text naming both gives two groups. idle waits
// until the model is no longer busy.
struct Model : ModelHarness {
    Model() : ModelHarness({{QStringLiteral("Suzuki"), EntityKind::person}, {QStringLiteral("Sato"), EntityKind::person}}) {}
    LoadedDocumentPtr current() const { return model.currentDocument(); }
    bool idle() {
        return waitUntil([&] { return !model.isBusy(); });
    }
};

// Group keys take the form kind|text.
const QString kSuzuki = QStringLiteral("person|Suzuki");
const QString kSato = QStringLiteral("person|Sato");

}  // namespace

// The signature joins the scheme name and, for each group, its key, decision number and token,
// separated by NUL characters. Setting Sato to keep changes its number from 0 to 2, so a decision
// change alters the signature.
TEST(AppModelRedaction, SignatureNamesSchemeKeysDecisionsAndTokens) {
    Model m;
    m.open({{"a.pdf", textPdf({"Suzuki and Sato"})}});
    EXPECT_EQ(m.model._redactSignature(), QStringLiteral("blackout") + QChar(0) + kSuzuki + "0■■■" + QChar(0) + kSato + "0■■■");
    m.model.setDecision(kSato, MaskDecision::keep);
    EXPECT_EQ(m.model._redactSignature(), QStringLiteral("blackout") + QChar(0) + kSuzuki + "0■■■" + QChar(0) + kSato + "2■■■");
}

// Only one redaction runs at a time. A decision changed during it is picked up by a second pass
// after the first returns, and only a result whose signature still matches is cached.
TEST(AppModelRedaction, ADecisionChangedDuringARedactionCachesOnlyTheSecondResult) {
    Model m;
    m.open({{"a.pdf", textPdf({"Suzuki and Sato"})}});
    m.model.setDecision(kSuzuki, MaskDecision::mask);
    const GatePtr first = m.services->redactGates.add();
    m.model.setPreviewMode(PreviewMode::masked);
    // In the masked preview, ensureRedacted starts a redaction, which the gate holds at its first
    // call.
    QCoro::Task<void> ensure = m.model.ensureRedacted();
    ASSERT_TRUE(waitUntil([&] { return first->reached(); }));
    EXPECT_TRUE(m.model.redacting());
    // Export is refused while a redaction runs.
    EXPECT_FALSE(m.model.canExport());
    m.model.setDecision(kSato, MaskDecision::mask);  // starts no second redaction: one runs
    first->open();
    ASSERT_TRUE(waitUntil([&] { return ensure.isReady(); }));
    ASSERT_EQ(m.services->redactCalls.size(), 2);
    // The first call saw Suzuki masked only, the second both; only the second is cached.
    EXPECT_EQ(m.services->redactCalls[0].groups[1]->decision, MaskDecision::undecided);
    EXPECT_EQ(m.services->redactCalls[1].groups[1]->decision, MaskDecision::mask);
    // The fake names each result by its call count, so redacted-2 shows that the second call's
    // output was the one kept.
    EXPECT_EQ(m.current()->redactedPdf, std::optional<QByteArray>("redacted-2"));
    EXPECT_EQ(m.current()->redactSignature, std::optional<QString>(m.model._redactSignature()));
    EXPECT_EQ(m.model.toast(), std::optional<QString>("黒塗り 3箇所・検証OK（マスク対象文字列の抽出0件）"));
    EXPECT_FALSE(m.model.redacting());
    EXPECT_FALSE(m.model.progressLabel().has_value());

    // A change invalidates the cache and, in the masked view, makes it again.
    m.model.setDecision(kSato, MaskDecision::keep);
    // Waiting for idle lets the redaction scheduled by the change finish; it is the third call.
    ASSERT_TRUE(m.idle());
    EXPECT_EQ(m.current()->redactedPdf, std::optional<QByteArray>("redacted-3"));
}

// Runs _redact directly on the current PDF with each failure the fake can raise. A stop is
// reported but not marked as a failure, while refusals and engine errors set redactFailed and show
// the file name with the reason.
TEST(AppModelRedaction, NoticesAndFailures) {
    const struct {
        const char* what;
        int boxes;
        std::function<void()> failure;
        bool failed;
        QString toast;
    } rows[] = {
        {"nothing masked", 0, nullptr, false, "黒塗り 0箇所・検証OK（マスク対象文字列の抽出0件）"},
        {"stopped", 1, [] { throw Cancelled(); }, false, "黒塗りの作成を中断しました"},
        {"refused", 1, [] { throw PdfRedactException(PdfRedactError::unsupportedRotation); }, true,
         "a.pdf: " + message(PdfRedactError::unsupportedRotation)},
        {"engine failure", 1, [] { throw PdfEngineException(PdfEngineException::Reason::renderFailed, "x"); }, true,
         "a.pdf: 黒塗りの生成に失敗しました（PdfEngineException）"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Model m;
        m.open({{"a.pdf", textPdf({"Suzuki and Sato"})}});
        m.services->redactBoxCount = row.boxes;
        m.services->redactFailure = row.failure;
        // The second argument asks for a quiet run; with false, a notice is set in every case.
        const bool made = runTask(m.model._redact(m.current(), false));
        EXPECT_EQ(made, !row.failure);
        EXPECT_EQ(m.model.toast(), std::optional<QString>(row.toast));
        EXPECT_EQ(m.current()->redactFailed, row.failed);
        EXPECT_EQ(m.current()->redactedPdf.has_value(), !row.failure);
        EXPECT_FALSE(m.model.redacting());

        // A quiet redaction sets a notice only when it fails.
        m.model.setToast(std::nullopt);
        runTask(m.model._redact(m.current(), true));
        EXPECT_EQ(m.model.toast().has_value(), bool(row.failure));
    }
}

// Three empty pages go through OCR. The notice then gives the OCR page count and asks for a visual
// check instead of the verification wording, and the count is also passed to the redactor.
TEST(AppModelRedaction, OcrPagesAreCountedInTheNotice) {
    Model m;
    m.services->reader->pageText = QStringLiteral("Suzuki");
    m.open({{"scan.pdf", textPdf({"", "", "", "Sato"})}});
    m.services->redactBoxCount = 12;
    runTask(m.model._redact(m.current(), false));
    EXPECT_EQ(m.model.toast(), std::optional<QString>("黒塗り 12箇所（うち3ページはOCR。塗り漏れは目視で確認してください）"));
    EXPECT_EQ(m.services->redactCalls.last().ocrPages, 3);
}

// A decision change clears redactFailed at once, and in the masked view the redaction is tried
// again without being asked.
TEST(AppModelRedaction, AFailureIsForgottenAtTheNextChangeAndTriedAgainInTheMaskedView) {
    Model m;
    m.open({{"a.pdf", textPdf({"Suzuki and Sato"})}});
    m.services->redactFailure = [] { throw PdfRedactException(PdfRedactError::coverageIncomplete); };
    m.model.setPreviewMode(PreviewMode::masked);
    runTask(m.model.ensureRedacted());
    EXPECT_TRUE(m.current()->redactFailed);
    m.services->redactFailure = nullptr;
    m.model.setDecision(kSuzuki, MaskDecision::mask);
    EXPECT_FALSE(m.current()->redactFailed);
    ASSERT_TRUE(m.idle());
    EXPECT_TRUE(m.current()->redactedPdf.has_value());
}

// ensureRedacted does nothing for a text document or while the model is busy.
// redactedBytesForCurrent, by contrast, redacts whatever the view and shows no notice.
TEST(AppModelRedaction, EnsureRedactedWaitsForIdleAndSkipsTextDocuments) {
    Model m;
    m.open({{"a.txt", QByteArray("Suzuki")}, {"b.pdf", textPdf({"Sato"})}});
    runTask(m.model.ensureRedacted());  // a text document is current
    EXPECT_TRUE(m.services->redactCalls.isEmpty());
    EXPECT_EQ(runTask(m.model.redactedBytesForCurrent()), std::nullopt);
    m.model.selectDocument(m.model.documents()[1]->id);
    m.model.scheduleAnalyze();  // busy: nothing starts
    runTask(m.model.ensureRedacted());
    EXPECT_TRUE(m.services->redactCalls.isEmpty());
    // Waiting lets the scheduled analysis finish before the export call.
    ASSERT_TRUE(m.idle());
    // The export path redacts regardless, quietly, and gives the PDF.
    m.model.setToast(std::nullopt);
    EXPECT_EQ(runTask(m.model.redactedBytesForCurrent()), std::optional<QByteArray>("redacted-1"));
    EXPECT_FALSE(m.model.toast().has_value());
}

// A 6000×4000 picture is capped so that its longer side is 4000. The height scales to
// 4000×4000/6000 = 2666.67, which rounds to 2667.
TEST(AppModelRedaction, APictureIsRedactedAtItsCappedPixelSize) {
    Model m;
    QImage image(6000, 4000, QImage::Format_RGB888);
    image.fill(Qt::white);
    m.services->reader->pageText = QStringLiteral("Suzuki");
    m.open({{"photo.jpg", encodePicture(image, "JPEG")}});
    ASSERT_TRUE(m.current()) << m.model.toast().value_or("").toStdString();
    EXPECT_EQ(m.current()->imageOutputPixelSize(), std::optional<QSize>(QSize(4000, 2667)));
    // Exporting a picture gives a PNG, while the redacted PDF is still cached on the document.
    EXPECT_EQ(runTask(m.model.redactedBytesForCurrent()), std::optional<QByteArray>("png-1"));
    const FakeServices::RedactCall& call = m.services->redactCalls.first();
    EXPECT_TRUE(call.keepPageImages);
    EXPECT_EQ(call.firstPageSize, std::optional<QSize>(QSize(4000, 2667)));
    EXPECT_NEAR(call.scale, 4000.0 / 842.0, 1e-9);  // the page is 842 points wide
    EXPECT_EQ(m.current()->redactedPdf, std::optional<QByteArray>("redacted-1"));
}

// Closing a document during its redaction changes the signature. The result that arrives
// afterwards is therefore dropped: no PDF is cached and no notice appears.
TEST(AppModelRedaction, ClosingADocumentDuringItsRedactionCachesNothingAndSaysNothing) {
    Model m;
    m.open({{"a.pdf", textPdf({"Suzuki"})}, {"b.pdf", textPdf({"Sato"})}});
    const LoadedDocumentPtr a = m.current();
    const GatePtr gate = m.services->redactGates.add();
    QCoro::Task<bool> redaction = m.model._redact(a, false);
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }));
    // Cleared so that any notice seen afterwards can only come from the redaction.
    m.model.setToast(std::nullopt);
    runTask(m.model.closeDocument(a->id));  // closing rebuilds the groups: the signature changes
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return redaction.isReady(); }));
    EXPECT_FALSE(a->redactedPdf.has_value());
    EXPECT_FALSE(m.model.toast().has_value());
    EXPECT_FALSE(m.model.redacting());
    EXPECT_EQ(m.services->redactCalls.size(), 1);
}
