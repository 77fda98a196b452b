#include "ui/pdf_preview.h"

#include "ui/theme.h"
#include "ui_test_support.h"
#include "widget_test_support.h"

#include <QMenu>
#include <QScrollBar>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// A model with one PDF open and analysed: "Yamada" and "Sato" are found as persons.
struct PreviewModel {
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    AppModel model{services};
    explicit PreviewModel(const QByteArray& pdf) {
        services->files.insert(QStringLiteral("/in/a.pdf"), pdf);
        services->pipeline->table = {{QStringLiteral("Yamada"), EntityKind::person}, {QStringLiteral("Sato"), EntityKind::person}};
        runTask(model.load({QStringLiteral("/in/a.pdf")}));
        EXPECT_TRUE(waitUntil([&] { return !model.groups().isEmpty() && !model.isBusy(); }));
    }
    ~PreviewModel() {
        runTask(model.closeAll());
        model.dispose();
    }
    const PdfDocument* pdf() const { return &model.currentDocument()->pdf; }
    QString key(const QString& display) const {
        for (const EntityGroupPtr& g : model.groups())
            if (g->display == display) return g->key();
        ADD_FAILURE() << "no group " << display.toStdString();
        return {};
    }
};

QByteArray fixturePdf(int pages = 1) {
    QList<SyntheticPage> list;
    for (int i = 0; i < pages; ++i) list.append(SyntheticPage{300, 400, {"Yamada Taro met Sato", "Yamada again"}});
    return syntheticPdf(list);
}

// A locator that counts its calls and answers with fixed hits (or the real locator's).
struct FakeLocate {
    int calls = 0;
    QList<PdfTextHit> hits;
    bool real = false;
    GateQueue gates;
    std::function<void()> failure;
    QList<QStringList> asked;

    PdfPreview::Locate fn() {
        return [this](const PdfDocument& document, QMap<int, PageText> ocr, QStringList surfaces) {
            ++calls;
            asked.append(surfaces);
            return answer(document, std::move(ocr), std::move(surfaces), gates.next(), calls);
        };
    }
    QCoro::Task<QList<PdfTextHit>> answer(const PdfDocument& document, QMap<int, PageText> ocr, QStringList surfaces, GatePtr gate,
                                          int call) {
        QCoro::Task<void> waiting = passGate(gate);
        co_await std::move(waiting);
        if (failure) failure();
        if (real) {
            QCoro::Task<QList<PdfTextHit>> task = PdfTextLocator::locate(document, std::move(ocr), std::move(surfaces));
            co_return co_await std::move(task);
        }
        QList<PdfTextHit> out = hits;
        for (PdfTextHit& h : out) h.start = call;  // marks which call answered
        co_return out;
    }
};

PdfTextHit hit(int page, const QString& surface, PageRect rect, bool fresh = true) {
    PdfTextHit h;
    h.pageIndex = page;
    h.surface = surface;
    h.rects = {rect};
    h.fresh = fresh;
    return h;
}

struct Shown {
    std::unique_ptr<PdfPreview> preview;
    PdfPreview::Action clear;
};

Shown show(PreviewModel& m, FakeLocate& locate, QSize size = QSize(600, 700)) {
    Shown s;
    s.preview = std::make_unique<PdfPreview>(m.model, m.pdf(), [&s](PdfPreview::Action a) { s.clear = std::move(a); }, locate.fn());
    PdfPreview* p = s.preview.get();
    QObject::connect(&m.model, &AppModel::changed, p, [p, &m] { p->configure(m.pdf()); });
    p->resize(size);
    p->show();
    EXPECT_TRUE(waitUntil([&] { return p->viewer()->isReady() && p->surfaceSignature().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return p->viewer()->pendingRenders() == 0; }));
    return s;
}

// Fraction of the pixels of `rect` within 3 of `colour`.
double share(const QImage& image, const QRect& rect, QRgb colour) {
    int n = 0;
    int all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            ++all;
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) <= 3 && qAbs(qGreen(p) - qGreen(colour)) <= 3 && qAbs(qBlue(p) - qBlue(colour)) <= 3) ++n;
        }
    }
    return all ? double(n) / all : 0;
}

}  // namespace

TEST(NextZoomStep, StepsToTheNeighbouringTensWithinTheRange) {
    const struct {
        int delta;
        double zoom;
        double min;
        std::optional<double> expected;
    } rows[] = {
        {-10, 1.0, 0.5, 0.9}, {10, 1.0, 0.5, 1.1}, {-10, 0.95, 0.5, 0.9}, {10, 0.95, 0.5, 1.0},
        {-10, 0.9, 0.5, 0.8}, {10, 0.9, 0.5, 1.0}, {10, 8.0, 0.5, std::nullopt}, {10, 7.95, 0.5, 8.0},
        {-10, 0.587, 0.587, std::nullopt},  // at the lowest zoom
        {-10, 0.6, 0.587, 0.587},           // clamped to the lowest zoom
        {-10, 1.004, 0.5, 0.9},             // 100 % once rounded
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.delta << " from " << row.zoom);
        const std::optional<double> got = nextZoomStep(row.delta, row.zoom, row.min);
        ASSERT_EQ(got.has_value(), row.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *row.expected, 1e-9);
        }
    }
}

TEST(PdfPreviewSelection, WhitespaceRunsBecomeOneSpaceAndTheEndsAreTrimmed) {
    EXPECT_EQ(selectionForModel(QStringLiteral("山田\n\u3000太郎")), QStringLiteral("山田 太郎"));
    EXPECT_EQ(selectionForModel(QStringLiteral(" \t a \u00a0\u2003 b\r\n")), QStringLiteral("a b"));
    EXPECT_EQ(selectionForModel(QStringLiteral("\n\u3000")), QString());
    EXPECT_EQ(selectionForModel(QStringLiteral("a\u200bb")), QStringLiteral("a\u200bb"));  // not a space for \s
}

TEST(PdfPreview, LocatesOnlyWhenTheSetOfSurfacesChanges) {
    PreviewModel m(fixturePdf());
    FakeLocate locate;
    locate.real = true;
    Shown s = show(m, locate);
    PdfPreview& p = *s.preview;
    ASSERT_EQ(locate.calls, 1);
    EXPECT_EQ(locate.asked[0], (QStringList{QStringLiteral("Sato"), QStringLiteral("Yamada")}));
    EXPECT_EQ(*p.surfaceSignature(), QStringLiteral("Sato") + QChar(0) + QStringLiteral("Yamada"));
    EXPECT_EQ(p.hits().size(), 3);
    // A decision and a change of selection only recolour.
    m.model.setDecision(m.key(QStringLiteral("Yamada")), MaskDecision::mask);
    m.model.selectGroup(m.key(QStringLiteral("Sato")));
    m.model.setDecision(m.key(QStringLiteral("Sato")), MaskDecision::keep);
    QTest::qWait(50);
    EXPECT_EQ(locate.calls, 1);
    // A hand-made addition brings a new surface: located again.
    m.model.setPendingSelection(QStringLiteral("again"));
    m.model.addManualSelection();
    ASSERT_TRUE(waitUntil([&] { return locate.calls == 2 && p.surfaceSignature()->contains(QStringLiteral("again")); }));
    EXPECT_EQ(p.hits().size(), 4);
}

TEST(PdfPreview, LateResultsOfAnOlderLocateAreDroppedAndAFailureAppliesNothing) {
    PreviewModel m(fixturePdf());
    FakeLocate locate;
    GatePtr first = locate.gates.add();
    locate.hits = {hit(0, QStringLiteral("Yamada"), PageRect{20, 300, 80, 280})};
    auto preview = std::make_unique<PdfPreview>(m.model, m.pdf(), nullptr, locate.fn());
    preview->resize(600, 700);
    preview->show();
    EXPECT_EQ(locate.calls, 1);
    // A new surface while the first request waits: a second request, answered at once.
    m.model.setPendingSelection(QStringLiteral("again"));
    m.model.addManualSelection();
    preview->configure(m.pdf());
    ASSERT_EQ(locate.calls, 2);
    EXPECT_EQ(preview->locateGeneration(), 2);
    ASSERT_EQ(preview->hits().size(), 1);
    EXPECT_EQ(preview->hits()[0].start, 2);
    first->open();
    QTest::qWait(50);
    EXPECT_EQ(preview->hits()[0].start, 2);  // the first answer came late and was dropped

    // A failing locate leaves hits and signature as they were; the next refresh tries again.
    const QString signature = *preview->surfaceSignature();
    locate.failure = [] { throw PdfEngineException(PdfEngineException::Reason::pageFailed, QStringLiteral("broken")); };
    m.model.setPendingSelection(QStringLiteral("met"));
    m.model.addManualSelection();
    preview->configure(m.pdf());
    QTest::qWait(20);
    EXPECT_EQ(locate.calls, 3);
    EXPECT_EQ(*preview->surfaceSignature(), signature);
    EXPECT_EQ(preview->hits()[0].start, 2);
    locate.failure = nullptr;
    preview->configure(m.pdf());
    ASSERT_TRUE(waitUntil([&] { return preview->surfaceSignature() != signature; }));
    EXPECT_EQ(locate.calls, 4);

    // Another document object resets the signature: located anew (none is located without one).
    preview->configure(nullptr);
    preview->configure(m.pdf());
    EXPECT_EQ(locate.calls, 5);
}

// The colours and outlines of the occurrences, read from the grabbed page.
TEST(PdfPreview, PaintsUndecidedGreyMaskedBlackAndOutlinesTheSelectedGroup) {
    PreviewModel m(fixturePdf());
    FakeLocate locate;
    const PageRect a{20, 200, 120, 170};  // below the two lines of text: blank page
    const PageRect b{121, 200, 221, 170};  // one point to the right of a
    const PageRect notFresh{20, 120, 120, 90};
    // Hits paint in their order: Yamada's outline is drawn over Sato's bar.
    locate.hits = {hit(0, QStringLiteral("Sato"), b), hit(0, QStringLiteral("Yamada"), a), hit(0, QStringLiteral("Yamada"), notFresh, false)};
    Shown s = show(m, locate);
    PdfPreview& p = *s.preview;
    PdfView& v = *p.viewer();
    auto onScreen = [&](const PageRect& r) { return v.pageRectToLayout(1, r).translated(-v.position()); };
    auto inner = [&](const PageRect& r) { return onScreen(r).toAlignedRect().adjusted(2, 2, -2, -2); };
    // The pixel where the outline (2 wide, around the rectangle grown by 3) crosses the middle line,
    // on the left or on the right.
    auto ring = [&](const QImage& img, const PageRect& r, bool right) {
        const QRectF o = onScreen(r).adjusted(-3, -3, 3, 3);
        return img.pixel(int(std::round(right ? o.right() : o.left())), int(o.center().y()));
    };
    const QRgb white = 0xFFFFFFFF;
    const QRgb black = 0xFF000000;
    const QRgb grey85 = test::over(0xFF7A7A7A, 0.85, white);
    const QRgb grey45 = test::over(0xFF7A7A7A, 0.45, white);

    m.model.selectGroup(m.key(QStringLiteral("Yamada")));
    QImage shot = grabImage(v);
    EXPECT_GT(share(shot, inner(a), grey85), 0.95);  // selected, undecided: black outline
    EXPECT_EQ(ring(shot, a, false), black);
    EXPECT_GT(share(shot, inner(b), grey45), 0.95);  // undecided: no outline
    EXPECT_EQ(ring(shot, b, true), white);
    EXPECT_GT(share(shot, inner(notFresh), white), 0.95);  // claimed by a longer surface: not painted

    m.model.setDecision(m.key(QStringLiteral("Yamada")), MaskDecision::mask);  // the selection moves on to Sato
    shot = grabImage(v);
    EXPECT_GT(share(shot, inner(a), black), 0.95);
    EXPECT_GT(share(shot, inner(b), grey85), 0.95);
    EXPECT_EQ(ring(shot, b, true), black);

    // Both masked, Yamada selected: its white outline crosses Sato's black bar.
    m.model.setDecision(m.key(QStringLiteral("Sato")), MaskDecision::mask);
    m.model.selectGroup(m.key(QStringLiteral("Yamada")));
    shot = grabImage(v);
    EXPECT_GT(share(shot, inner(b), black), 0.9);
    EXPECT_EQ(ring(shot, a, true), white);
    m.model.selectGroup(m.key(QStringLiteral("Sato")));
    EXPECT_EQ(ring(grabImage(v), a, true), black);  // unselected: no outline

    // Kept: not painted.
    m.model.setDecision(m.key(QStringLiteral("Sato")), MaskDecision::keep);
    shot = grabImage(v);
    EXPECT_GT(share(shot, inner(b), white), 0.95);
    EXPECT_GT(share(shot, inner(a), black), 0.95);
    EXPECT_EQ(locate.calls, 1);
}

TEST(PdfPreview, RevealsTheTopmostFirstOccurrenceOncePerSelection) {
    PreviewModel m(fixturePdf(3));
    FakeLocate locate;
    const PageRect p2low{20, 100, 80, 80};
    const PageRect p2high{20, 300, 80, 280};
    const PageRect p3{20, 350, 80, 330};
    const PageRect p1{200, 50, 260, 30};
    locate.hits = {hit(2, QStringLiteral("Yamada"), p3), hit(1, QStringLiteral("Yamada"), p2low), hit(1, QStringLiteral("Yamada"), p2high),
                   hit(0, QStringLiteral("Yamada"), p1, false), hit(0, QStringLiteral("Sato"), p1)};
    m.model.selectGroup(m.key(QStringLiteral("Yamada")));
    Shown s = show(m, locate, QSize(600, 400));
    PdfView& v = *s.preview->viewer();
    auto expectShown = [&](int page, const PageRect& r) {
        EXPECT_EQ(v.position(), v.positionToShow(v.pageRectToLayout(page, r)));
        const QRectF onScreen = v.pageRectToLayout(page, r).translated(-v.position());
        EXPECT_TRUE(QRectF(v.viewport()->rect()).contains(onScreen)) << page;
    };
    // The preview's first refresh moved to the selected group's topmost occurrence on its first page.
    expectShown(2, p2high);
    EXPECT_EQ(s.preview->revealedKey(), m.key(QStringLiteral("Yamada")));
    m.model.selectGroup(m.key(QStringLiteral("Sato")));
    expectShown(1, p1);
    m.model.selectGroup(m.key(QStringLiteral("Yamada")));
    expectShown(2, p2high);
    // The same group again does not move the view back.
    v.goTo(QPointF(0, 0));
    m.model.selectGroup(m.key(QStringLiteral("Yamada")));
    EXPECT_EQ(v.position(), QPointF(0, 0));
    // A kept group is revealed too.
    m.model.setDecision(m.key(QStringLiteral("Sato")), MaskDecision::keep);
    m.model.selectGroup(m.key(QStringLiteral("Sato")));
    expectShown(1, p1);
}

TEST(PdfPreview, ZoomBarStepsAndItsEnabledStates) {
    PreviewModel m(fixturePdf(2));
    FakeLocate locate;
    Shown s = show(m, locate, QSize(240, 400));  // fitting 300 points into 240 pixels: below 100 %
    PdfPreview& p = *s.preview;
    PdfView& v = *p.viewer();
    QList<Btn*> buttons = p.zoomButtons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[1]->text(), QString::number(std::lround(v.minScale() * 100)) + QStringLiteral("%"));
    EXPECT_FALSE(buttons[0]->hasAction());  // at the lowest zoom
    EXPECT_TRUE(buttons[2]->hasAction());
    v.setZoom(1.0, v.visibleCenter());
    buttons = p.zoomButtons();
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("−"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("100%"));
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("＋"));
    test::clickOn(buttons[2]);
    EXPECT_NEAR(v.zoom(), 1.1, 1e-9);
    test::clickOn(p.zoomButtons()[0]);
    test::clickOn(p.zoomButtons()[0]);
    EXPECT_NEAR(v.zoom(), 0.9, 1e-9);
    v.setZoom(8.0, v.visibleCenter());
    EXPECT_FALSE(p.zoomButtons()[2]->hasAction());
    EXPECT_TRUE(p.zoomButtons()[0]->hasAction());
    // The percentage goes to the current page.
    v.goToPage(2);
    v.goTo(v.position() + QPointF(0, 30));
    test::clickOn(p.zoomButtons()[1]);
    EXPECT_NEAR(v.position().y(), v.pageLayoutRect(2).top() - PdfView::kPageGap, 1.0);
}

TEST(PdfPreview, SelectionReachesTheModelAndTheMenuOffersTheAdditionOnlyWhenPending) {
    PreviewModel m(fixturePdf());
    FakeLocate locate;
    Shown s = show(m, locate);
    PdfView& v = *s.preview->viewer();
    std::unique_ptr<QMenu> menu(v.buildContextMenu());
    ASSERT_EQ(menu->actions().size(), 1);  // nothing pending: the viewer's own entry alone
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("コピー"));

    int notifications = 0;
    QObject::connect(&m.model, &AppModel::changed, [&] { ++notifications; });
    // Both lines: the line break between them reaches the model as one space.
    const QRectF page = v.pageLayoutRect(1);
    v.selectBetween(page.topLeft(), page.topLeft() + QPointF(page.width(), page.height() * 0.2));
    ASSERT_TRUE(waitUntil([&] { return !m.model.pendingSelection().isEmpty(); }));
    EXPECT_EQ(m.model.pendingSelection(), QStringLiteral("Yamada Taro met Sato Yamada again"));
    EXPECT_GE(notifications, 1);

    m.model.setManualKind(EntityKind::place);
    menu.reset(v.buildContextMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("マスクに追加（") + kindLabel(EntityKind::place) + QStringLiteral("）"));
    menu->actions()[0]->trigger();
    EXPECT_FALSE(v.hasSelection());
    ASSERT_TRUE(waitUntil([&] { return m.model.pendingSelection().isEmpty(); }));
    bool added = false;
    for (const EntityGroupPtr& g : m.model.groups()) added = added || (g->display == QStringLiteral("Yamada Taro met Sato Yamada again") && g->kind() == EntityKind::place);
    EXPECT_TRUE(added);  // found in the text, where a line break stands between the two lines
}

TEST(PdfPreview, ClearSelectionActionWorksWhileTheViewerIsReadyAndIsHarmlessAfterwards) {
    PreviewModel m(fixturePdf());
    FakeLocate locate;
    Shown s = show(m, locate);
    PdfView& v = *s.preview->viewer();
    ASSERT_TRUE(s.clear);
    const QRectF page = v.pageLayoutRect(1);
    v.selectBetween(page.topLeft(), page.center());
    ASSERT_TRUE(waitUntil([&] { return v.hasSelection(); }));  // once the page's text is read
    s.clear();
    EXPECT_FALSE(v.hasSelection());
    PdfPreview::Action clear = s.clear;
    s.preview.reset();
    clear();  // the preview has ended: nothing happens
}
