#include "ui/pdf_view.h"

#include "pdf/pdf_engine_internal.h"
#include "ui_test_support.h"

#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>

#include <memory>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// A view of a fixed size, shown offscreen, with `document` in it and its pages laid out.
std::unique_ptr<PdfView> showDocument(const PdfDocument& document, QSize size = QSize(800, 600)) {
    auto view = std::make_unique<PdfView>();
    view->resize(size);
    view->show();
    view->setDocument(&document);
    EXPECT_TRUE(waitUntil([&] { return view->isReady() || document.pageCount() == 0; }));
    return view;
}

// Waits until nothing is waiting to be rendered any more.
void settle(PdfView& view) {
    EXPECT_TRUE(waitUntil([&] { return view.pendingRenders() == 0; }));
    QTest::qWait(20);
    EXPECT_TRUE(waitUntil([&] { return view.pendingRenders() == 0; }));
}

// Holds the PDF engine's worker from where it is made: work queued after it waits until the gate
// opens. A small page can otherwise be rendered, and its tile arrive, before the call that asked
// for it returns, so "renders still pending" needs the engine held.
class EngineGate {
public:
    EngineGate() : done_(inkshade::detail::pdfEngineWorker().run([this] { open_.acquire(); })) {}
    ~EngineGate() {
        open();
        runTask(std::move(done_));
    }
    EngineGate(const EngineGate&) = delete;
    EngineGate& operator=(const EngineGate&) = delete;

    void open() {
        if (opened_) return;
        opened_ = true;
        open_.release();
    }

private:
    QSemaphore open_;
    bool opened_ = false;
    QCoro::Task<void> done_;
};

QByteArray twoLinePdf() {
    return syntheticPdf({SyntheticPage{300, 120, {"Hello world", "Second line"}}, SyntheticPage{200, 400, {"Page two"}}});
}

// The viewport rectangle of a character of a page.
QRect charOnScreen(const PdfView& view, int pageNumber, const PageRect& rect) {
    return view.pageRectToLayout(pageNumber, rect).translated(-view.position()).toAlignedRect();
}

}  // namespace

// A page rectangle goes to the layout and back unchanged, at several zooms and on a page turned by
// 90 degrees; and the layout rectangle of a character covers its ink as the view draws it.
class PdfViewConversion : public ::testing::TestWithParam<std::tuple<const char*, double>> {};

TEST_P(PdfViewConversion, PageRectanglesRoundTripAndCoverTheirInk) {
    const auto [fixture, zoom] = GetParam();
    PdfDocument document = QString::fromLatin1(fixture) == QLatin1String("synthetic")
                               ? runTask(PdfDocument::open(twoLinePdf()))
                               : openFixture(QString::fromLatin1(fixture));
    auto view = showDocument(document);
    view->setZoom(zoom > 0 ? zoom : view->minScale(), view->visibleCenter());
    const PdfRawText raw = runTask(document.page(0).text());
    ASSERT_FALSE(raw.text.isEmpty());
    int checked = 0;
    for (int i = 0; i < raw.text.size(); ++i) {
        const PageRect& r = raw.charRects[i];
        if (!r.usable() || raw.text[i].isSpace()) continue;
        const PageRect back = view->layoutToPageRect(1, view->pageRectToLayout(1, r));
        EXPECT_NEAR(back.left, r.left, 1e-6);
        EXPECT_NEAR(back.top, r.top, 1e-6);
        EXPECT_NEAR(back.right, r.right, 1e-6);
        EXPECT_NEAR(back.bottom, r.bottom, 1e-6);
        if (checked < 3) {
            view->goTo(view->positionToShow(view->pageRectToLayout(1, r)));
            settle(*view);
            const QImage shot = grabImage(*view);
            const QRect onScreen = charOnScreen(*view, 1, r);
            ASSERT_TRUE(shot.rect().contains(onScreen.center())) << i;
            EXPECT_GT(darkPixels(shot, onScreen), 0) << "no ink under character " << i << " at zoom " << view->zoom();
            // Just beside the page there is only the viewer's background.
            const QRectF page = view->pageLayoutRect(1).translated(-view->position());
            if (page.left() > 4) {
                EXPECT_EQ(shot.pixel(int(page.left()) - 3, onScreen.center().y()), PdfView::kBackground);
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3);
}

INSTANTIATE_TEST_SUITE_P(Zooms, PdfViewConversion,
                         ::testing::Combine(::testing::Values("synthetic", "rotated.pdf"), ::testing::Values(0.0, 1.0, 2.5, 8.0)));

TEST(PdfView, ZoomKeepsThePointItIsAskedToKeep) {
    PdfDocument document = runTask(PdfDocument::open(twoLinePdf()));
    auto view = showDocument(document);
    EXPECT_DOUBLE_EQ(view->zoom(), view->minScale());
    const PageRect glyph{40, 80, 50, 70};
    const QPointF onScreen = view->pageRectToLayout(1, glyph).center() - view->position();
    view->setZoom(4.0, view->pageRectToLayout(1, glyph).center());
    EXPECT_DOUBLE_EQ(view->zoom(), 4.0);
    const QPointF after = view->pageRectToLayout(1, glyph).center() - view->position();
    EXPECT_NEAR(after.x(), onScreen.x(), 1.0);
    EXPECT_NEAR(after.y(), onScreen.y(), 1.0);
    // The allowed range: never below fitting the widest page, never above 8.
    view->setZoom(100, view->visibleCenter());
    EXPECT_DOUBLE_EQ(view->zoom(), PdfView::kMaxScale);
    view->setZoom(0.001, view->visibleCenter());
    EXPECT_DOUBLE_EQ(view->zoom(), view->minScale());
    view->goToPage(2);
    EXPECT_EQ(view->currentPage(), 2);
}

TEST(PdfView, SelectionOverTwoLinesGivesTheTextBetweenItsEnds) {
    PdfDocument document = runTask(PdfDocument::open(twoLinePdf()));
    auto view = showDocument(document);
    const PdfRawText raw = runTask(document.page(0).text());
    const int w = int(raw.text.indexOf(QLatin1Char('w')));
    const int c = int(raw.text.indexOf(QLatin1String("Sec"))) + 2;
    ASSERT_GT(w, 0);
    auto point = [&](int index, double fraction) {
        const QRectF r = view->pageRectToLayout(1, raw.charRects[index]);
        return (QPointF(r.left() + r.width() * fraction, r.center().y()) - view->position()).toPoint();
    };
    QSignalSpy changed(view.get(), &PdfView::selectionChanged);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, point(w, 0.2));
    QTest::mouseMove(view->viewport(), point(c, 0.5));
    QMouseEvent move(QEvent::MouseMove, QPointF(point(c, 0.8)), view->viewport()->mapToGlobal(QPointF(point(c, 0.8))), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, point(c, 0.8));
    ASSERT_TRUE(waitUntil([&] { return view->hasSelection(); }));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(runTask(view->selectedText()), QStringLiteral("world\nSec"));

    // Backwards gives the same text; a click leaves no selection.
    view->selectBetween(view->pageRectToLayout(1, raw.charRects[c]).center() + QPointF(3, 0),
                        view->pageRectToLayout(1, raw.charRects[w]).topLeft() + QPointF(1, 2));
    EXPECT_EQ(runTask(view->selectedText()), QStringLiteral("world\nSec"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point(w, 0.2));
    EXPECT_FALSE(view->hasSelection());
    EXPECT_EQ(runTask(view->selectedText()), QString());
}

TEST(PdfView, ContextMenuHasItsCopyEntryAndTheOwnersEntries) {
    PdfDocument document = runTask(PdfDocument::open(twoLinePdf()));
    auto view = showDocument(document);
    view->setContextMenuHook([](QMenu& menu) {
        auto* extra = new QAction(QStringLiteral("extra"), &menu);
        menu.insertAction(menu.actions().value(0), extra);
    });
    std::unique_ptr<QMenu> menu(view->buildContextMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("extra"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("コピー"));
    EXPECT_FALSE(menu->actions()[1]->isEnabled());  // nothing selected
}

TEST(PdfView, PagePainterDrawsOverEveryShownPageAtItsPlace) {
    PdfDocument document = runTask(PdfDocument::open(twoLinePdf()));
    auto view = showDocument(document);
    std::vector<int> painted;
    const PageRect box{200, 40, 250, 10};  // below the two lines of text
    view->setPagePainter([&](QPainter& painter, const PdfDrawnPage& page) {
        painted.push_back(page.pageNumber);
        painter.fillRect(page.map(box), QColor(255, 0, 0));
    });
    settle(*view);
    const QImage shot = grabImage(*view);
    EXPECT_NE(std::find(painted.begin(), painted.end(), 1), painted.end());
    const QRect r = charOnScreen(*view, 1, box);
    EXPECT_EQ(QColor(shot.pixel(r.center())), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(r.right() + 3, r.center().y())), QColor(Qt::white));
}

// The second page of the fixture draws a form that draws a form ten times, nine levels deep: its
// rendering stops at the work limit (shortened here), and the page shows as failed while the others
// show and select.
TEST(PdfView, APageThatFailsShowsAsFailedAndTheRestStillWorks) {
    struct ShortWorkLimit {
        std::chrono::milliseconds before = PdfPage::setWorkLimit(std::chrono::milliseconds(1500));
        ~ShortWorkLimit() { PdfPage::setWorkLimit(before); }
    } limit;
    PdfDocument document = runTask(PdfDocument::open(fixtureIn("crafted", QStringLiteral("nested_forms.pdf"))));
    ASSERT_EQ(document.pageCount(), 3);
    auto view = showDocument(document, QSize(400, 1400));
    ASSERT_TRUE(waitUntil([&] { return view->pageFailed(2); }, 20000));
    settle(*view);
    EXPECT_FALSE(view->pageFailed(1));
    EXPECT_FALSE(view->pageFailed(3));
    const QImage shot = grabImage(*view);
    const QRect second = view->pageLayoutRect(2).translated(-view->position()).toAlignedRect();
    ASSERT_TRUE(shot.rect().contains(second.topLeft() + QPoint(2, 2)));
    EXPECT_EQ(shot.pixel(second.topLeft() + QPoint(2, 2)), 0xFF3A3A3A);
    // The third page still renders its text and still selects.
    const QRect third = view->pageLayoutRect(3).translated(-view->position()).toAlignedRect();
    EXPECT_GT(darkPixels(shot, third), 10);
    const QRectF page = view->pageLayoutRect(3);
    view->selectBetween(page.topLeft(), page.bottomRight());
    EXPECT_EQ(runTask(view->selectedText()), QStringLiteral("third page"));
}

TEST(PdfView, ReleasingTheDocumentWhileRendersArePendingDropsThem) {
    PdfDocument document = runTask(PdfDocument::open(twoLinePdf()));
    auto view = std::make_unique<PdfView>();
    view->resize(800, 600);
    view->show();
    view->setDocument(&document);
    // The release is queued on the engine's worker behind the page sizes and before any render.
    runTask(document.release());
    QTest::qWait(100);
    EXPECT_EQ(view->pendingRenders(), 0);
    EXPECT_FALSE(view->isReady());
    EXPECT_EQ(grabImage(*view).pixel(400, 300), PdfView::kBackground);
    EXPECT_EQ(runTask(view->selectedText()), QString());

    // A view that goes away while its renders wait: their results find nobody.
    PdfDocument second = runTask(PdfDocument::open(twoLinePdf()));
    QPointer<PdfView> other = new PdfView;
    other->resize(800, 600);
    other->show();
    // The renders are asked for as soon as the page sizes are known; the view goes right then.
    // The engine is held behind the page sizes, so the renders wait for it.
    int pendingWhenDeleted = 0;
    QObject::connect(other, &PdfView::changed, other, [&] {
        if (!other->isReady() || pendingWhenDeleted) return;
        pendingWhenDeleted = other->pendingRenders();
        other->deleteLater();
    });
    {
        EngineGate beforeSizes;
        other->setDocument(&second);
        EngineGate beforeRenders;
        beforeSizes.open();
        // (QTest's wait also runs the deferred deletions.)
        ASSERT_TRUE(QTest::qWaitFor([&] { return other.isNull(); }, 5000));
    }
    EXPECT_GT(pendingWhenDeleted, 0);
    QTest::qWait(200);
    runTask(second.release());

    // Showing another document drops the first one's pending renders: only the second is drawn.
    PdfDocument a = runTask(PdfDocument::open(syntheticPdf({SyntheticPage{200, 100, {"aaaa"}}})));
    PdfDocument b = runTask(PdfDocument::open(syntheticPdf({SyntheticPage{100, 300, {"b"}}})));
    PdfView switching;
    switching.resize(400, 400);
    switching.show();
    int pendingWhenSwitched = 0;
    EngineGate beforeSizes;
    std::unique_ptr<EngineGate> beforeRenders;
    QObject::connect(&switching, &PdfView::changed, &switching, [&] {
        if (switching.document() != &a || !switching.isReady()) return;
        pendingWhenSwitched = switching.pendingRenders();
        switching.setDocument(&b);
        beforeRenders->open();
    });
    switching.setDocument(&a);
    beforeRenders = std::make_unique<EngineGate>();
    beforeSizes.open();
    ASSERT_TRUE(waitUntil([&] { return switching.document() == &b && switching.isReady(); }));
    EXPECT_GT(pendingWhenSwitched, 0);
    settle(switching);
    EXPECT_EQ(switching.renderedPages(), std::vector<int>{0});
    EXPECT_DOUBLE_EQ(switching.pageLayoutRect(1).width() / switching.zoom(), 100.0);
    EXPECT_GT(switching.cacheBytes(), 0);
}

TEST(PdfView, ADocumentWithoutPagesShowsNothingAndTakesEveryCall) {
    PdfDocument document = runTask(PdfDocument::open(syntheticPdf({})));
    ASSERT_EQ(document.pageCount(), 0);
    auto view = showDocument(document);
    EXPECT_FALSE(view->isReady());
    EXPECT_EQ(view->currentPage(), std::nullopt);
    view->setZoom(2.0, view->visibleCenter());
    view->goToPage(1);
    view->selectBetween(QPointF(0, 0), QPointF(100, 100));
    EXPECT_FALSE(view->hasSelection());
    EXPECT_EQ(runTask(view->selectedText()), QString());
    EXPECT_TRUE(view->pageRectToLayout(1, PageRect{0, 10, 10, 0}).isNull());
    const QImage shot = grabImage(*view);
    EXPECT_EQ(shot.pixel(400, 300), PdfView::kBackground);
    EXPECT_EQ(view->pendingRenders(), 0);
}

// A page of 14,400 points (the largest a PDF allows): only the tiles in view are rendered, at
// fitting width and at the highest zoom, and the cache stays small.
TEST(PdfView, AHugePageRendersOnlyTheTilesInView) {
    PdfDocument document = runTask(PdfDocument::open(syntheticPdf({SyntheticPage{14400, 14400, {"huge page"}}})));
    auto view = showDocument(document);
    settle(*view);
    EXPECT_LT(view->zoom(), 0.06);
    EXPECT_GT(view->sharpTilesPainted(), 0);
    view->setZoom(8.0, view->pageRectToLayout(1, PageRect{10, 14380, 60, 14370}).topLeft());
    settle(*view);
    (void)grabImage(*view);
    EXPECT_GT(view->sharpTilesPainted(), 0);
    // An 800 x 600 view at 8x sees at most 2 x 2 tiles of 1024 pixels (plus the fitting picture).
    EXPECT_LT(view->cachePeakBytes(), qint64(24) << 20);
    const QImage shot = grabImage(*view);
    EXPECT_GT(darkPixels(shot, shot.rect()), 50);  // the text at the top left is in view
}

TEST(PdfView, TwoThousandPagesRenderOnlyWhatIsSeen) {
    QList<SyntheticPage> pages;
    for (int i = 0; i < 2000; ++i) pages.append(SyntheticPage{200, 100, {QByteArray("page ") + QByteArray::number(i + 1)}});
    PdfDocument document = runTask(PdfDocument::open(syntheticPdf(pages)));
    auto view = showDocument(document);
    settle(*view);
    const auto [first, last] = std::pair{0, *view->currentPage()};
    (void)first;
    EXPECT_LE(view->renderedPages().size(), size_t(last + 2));
    EXPECT_LE(view->renderedPages().size(), 4u);
    view->goToPage(1500);
    settle(*view);
    EXPECT_LE(view->renderedPages().size(), 8u);
    EXPECT_EQ(view->currentPage(), 1500);
    // The last page is where it should be: every page size is known.
    view->goToPage(2000);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}
