// Files from outside built to make the engine work without end: every such page stops at the
// page's work limit or at the user's request, and the rest of the document goes on.

#include "pdf/pdf_engine.h"
#include "pdf/pdf_loader.h"
#include "pdf/pdf_redactor.h"
#include "pdf_test_support.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>


namespace inkshade {
namespace {

using namespace inkshade::testing;

QByteArray craftedFixture(const char* name) { return fixtureIn("crafted", QLatin1String(name)); }

// Page 2 of the fixture draws a form that draws a form ten times, nine levels deep.
constexpr int kEndlessPage = 1;

// The page's work limit, shortened for the test: the fixture's ordinary pages take milliseconds.
class ShortWorkLimit {
public:
    ShortWorkLimit() : before_(PdfPage::setWorkLimit(std::chrono::milliseconds(1500))) {}
    ~ShortWorkLimit() { PdfPage::setWorkLimit(before_); }

private:
    std::chrono::milliseconds before_;
};

TEST(CraftedPdf, EndlessPageStopsAtTheWorkLimitInEveryEngineCall) {
    ShortWorkLimit limit;
    PdfDocument document = runTask(PdfDocument::open(craftedFixture("nested_forms.pdf")));
    ASSERT_EQ(document.pageCount(), 3);
    const PdfPage page = document.page(kEndlessPage);
    auto reason = [](auto&& call) -> std::optional<PdfEngineException::Reason> {
        try {
            call();
        } catch (const PdfEngineException& e) {
            return e.reason();
        }
        return std::nullopt;
    };
    EXPECT_EQ(reason([&] { runTask(page.text()); }), PdfEngineException::Reason::tooMuchWork);
    EXPECT_EQ(reason([&] { runTask(page.render(QSize(200, 100))); }), PdfEngineException::Reason::tooMuchWork);
    // The engine goes on with the other pages.
    EXPECT_EQ(runTask(document.page(2).text()).text, QStringLiteral("third page"));
    EXPECT_EQ(runTask(document.page(0).render(QSize(200, 100))).size(), QSize(200, 100));
    runTask(document.release());
}

TEST(CraftedPdf, IntakeMakesTheEndlessPageAFailedPageAndReadsTheOthers) {
    ShortWorkLimit limit;
    QList<int> ocrCalls;
    ReadByOcr readByOcr = [&ocrCalls](PdfPage page) -> QCoro::Task<PageText> {
        ocrCalls.append(page.index());
        co_return PageText();
    };
    const int openBefore = PdfDocument::openCount();
    PdfLoadResult loaded = runTask(PdfLoader::loadPdf(craftedFixture("nested_forms.pdf"), ReadEmbedded(), readByOcr, Progress()));
    EXPECT_EQ(loaded.text, QStringLiteral("first pagethird page"));
    EXPECT_EQ(loaded.scanFailedPages, QList<int>{2});
    EXPECT_EQ(loaded.noTextPages, QList<int>{2});
    EXPECT_TRUE(ocrCalls.isEmpty()) << "the endless page would take the same work to draw";
    runTask(loaded.document.release());
    EXPECT_EQ(PdfDocument::openCount(), openBefore);
}

TEST(CraftedPdf, LoadIsStoppedWhileTheEndlessPageIsRead) {
    // The request to stop comes while the engine works on page 2 (long before its work limit):
    // no page callback can see it.
    QElapsedTimer clock;
    int reports = 0;
    Progress progress([&](double) { if (++reports == 2) clock.start(); },
                      [&] { return reports >= 2 && clock.isValid() && clock.elapsed() > 100; });
    const int openBefore = PdfDocument::openCount();
    ReadByOcr readByOcr = [](PdfPage) -> QCoro::Task<PageText> { co_return PageText(); };
    EXPECT_THROW(runTask(PdfLoader::loadPdf(craftedFixture("nested_forms.pdf"), ReadEmbedded(), readByOcr, progress)),
                 Cancelled);
    EXPECT_EQ(reports, 2) << "stopped during the second page";
    EXPECT_EQ(PdfDocument::openCount(), openBefore) << "the document is released";
}

// Five pages of 8000 × 8000 points: at 2 pixels per point each picture would take 768 MB.
TEST(CraftedPdf, RedactionOfPagesBeyondThePictureBudgetIsRefusedBeforeDrawing) {
    PdfDocument document = runTask(PdfDocument::open(craftedFixture("huge_pages.pdf")));
    const long before = peakResidentKiB();
    try {
        PdfRedactOptions options;
        options.scale = 2.0;
        runTask(PdfRedactor::redact(document, {}, options));
        ADD_FAILURE() << "redacted";
    } catch (const PdfRedactException& e) {
        EXPECT_EQ(e.error(), PdfRedactError::renderFailed);
    }
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024) << "KiB more at the peak";
    // At a scale whose pictures fit the budget the same pages are redacted.
    PdfRedactOptions fitting;
    fitting.scale = 0.25;
    const PdfRedactResult result = runTask(PdfRedactor::redact(document, {}, fitting));
    PdfDocument redacted = runTask(PdfDocument::open(result.pdf));
    EXPECT_EQ(redacted.pageCount(), 5);
    runTask(redacted.release());
    runTask(document.release());
}

}  // namespace
}  // namespace inkshade
