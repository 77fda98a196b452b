/*
 * Tests HighlightText, a view over a QPlainTextEdit that paints highlight spans. It covers the
 * static runs() splitter, the painted colours of masked and undecided spans, recolouring without
 * replacing the document, selection reporting, the context menu, and scrolling to a reveal offset.
 * Each widget test shows a view and calls configure with a text, highlights, a selection callback,
 * a menu entry label, the entry's action and an optional reveal offset. It then inspects grabImage
 * of the view or the embedded editor.
 */
#include "ui/highlight_text.h"

#include "ui_test_support.h"

#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

// Opaque black is the only colour for which runs() sets a foreground, per the table below.
const QColor kMask = QColor::fromRgba(0xFF000000);
// The grey at a chosen alpha, used for spans that are not masked.
QColor grey(double alpha) {
    QColor c = QColor::fromRgba(0xFF7A7A7A);
    c.setAlphaF(float(alpha));
    return c;
}

TextHighlight hl(qsizetype start, qsizetype end, QColor color) { return TextHighlight{color, Span{start, end}}; }

// The rectangle of the characters [from, to) of one line, in the widget's coordinates.
QRect charsOnScreen(HighlightText& view, int from, int to) {
    QPlainTextEdit* text = view.textView();
    QTextCursor a(text->document());
    a.setPosition(from);
    QTextCursor b(text->document());
    b.setPosition(to);
    const QRect left = text->cursorRect(a);
    const QRect right = text->cursorRect(b);
    const QRect r(QPoint(left.left() + 2, left.top() + 1), QPoint(right.left() - 2, left.bottom() - 1));
    return QRect(text->viewport()->mapTo(&view, r.topLeft()), r.size());
}

}  // namespace

// From the table: runs cover [0, length) without gaps. A highlight that starts inside the previous
// one is dropped entirely (2..6 under 0..4 leaves 4..6 plain). Only opaque black sets the ink,
// while opaque grey sets just a background. A span past the end is cut to the length, and an empty
// text gives no runs.
TEST(HighlightTextRuns, CoverTheTextOnceAndSkipHighlightsStartingInsideThePreviousOne) {
    const QColor opaqueGrey = QColor::fromRgba(0xFF7A7A7A);
    struct Row {
        const char* name;
        qsizetype length;
        QList<TextHighlight> highlights;
        QList<std::tuple<qsizetype, qsizetype, bool, bool>> expected;  // start, end, background, ink
    } rows[] = {
        {"mask then undecided", 7, {hl(0, 4, kMask), hl(5, 7, grey(0.45))}, {{0, 4, true, true}, {4, 5, false, false}, {5, 7, true, false}}},
        {"overlap skipped", 10, {hl(0, 4, grey(0.85)), hl(2, 6, kMask), hl(6, 8, kMask)},
         {{0, 4, true, false}, {4, 6, false, false}, {6, 8, true, true}, {8, 10, false, false}}},
        {"opaque grey keeps the ink", 3, {hl(1, 2, opaqueGrey)}, {{0, 1, false, false}, {1, 2, true, false}, {2, 3, false, false}}},
        {"none", 5, {}, {{0, 5, false, false}}},
        {"empty text", 0, {}, {}},
        {"beyond the end is cut", 4, {hl(2, 9, kMask)}, {{0, 2, false, false}, {2, 4, true, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<HighlightRun> runs = HighlightText::runs(row.length, row.highlights);
        ASSERT_EQ(runs.size(), row.expected.size());
        // c holds the previous run's end, so each run must start where the last one ended; the
        // check after the loop requires the runs to reach the length.
        qsizetype c = 0;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const auto [s, e, background, ink] = row.expected[i];
            EXPECT_EQ(runs[i].start, c);
            EXPECT_EQ(runs[i].start, s);
            EXPECT_EQ(runs[i].end, e);
            EXPECT_EQ(runs[i].background.has_value(), background);
            EXPECT_EQ(runs[i].foreground.has_value(), ink);
            if (ink) {
                // Whenever ink is set, it must be the mask colour, which hides the glyphs in the
                // bar.
                EXPECT_EQ(*runs[i].foreground, kMask);
            }
            c = runs[i].end;
        }
        EXPECT_EQ(c, row.length);
    }
}

TEST(HighlightText, MaskedSurfaceIsASolidBarAndAnUndecidedOneGreyUnderDarkText) {
    HighlightText view;
    view.resize(500, 300);
    view.show();
    view.configure({QStringLiteral("山田太郎と山田"), {hl(0, 4, kMask), hl(5, 7, grey(0.45))}, {}, {}, {}, std::nullopt});
    // The wait lets the view paint before it is grabbed.
    QTest::qWait(20);
    const QImage shot = grabImage(view);
    const QRect masked = charsOnScreen(view, 0, 4);
    ASSERT_GT(masked.width(), 10);
    // Every pixel across the middle row of the masked characters must be pure black, glyphs
    // included.
    for (int x = masked.left(); x <= masked.right(); ++x) EXPECT_EQ(shot.pixel(x, masked.center().y()), 0xFF000000) << x;
    // 0x7A at 0.45 over the page 0xF4: 0xBD.
    const QRect undecided = charsOnScreen(view, 5, 7);
    int greyPixels = 0;
    for (int y = undecided.top(); y <= undecided.bottom(); ++y) {
        for (int x = undecided.left(); x <= undecided.right(); ++x) {
            // In decimal, 122 * 0.45 + 244 * 0.55 is about 189, which is 0xBD; the red channel
            // alone is compared, with a tolerance of 2.
            if (qAbs(qRed(shot.pixel(x, y)) - 0xBD) <= 2) ++greyPixels;
        }
    }
    // Grey must cover more than a quarter of the box, because glyph pixels take up the rest.
    EXPECT_GT(greyPixels, undecided.width() * undecided.height() / 4);
    EXPECT_GT(darkPixels(shot, undecided, 0x50), 10);  // the ink still shows
    // The plain character between them is on the page's colour.
    const QRect plain = charsOnScreen(view, 4, 5);
    EXPECT_EQ(shot.pixel(plain.left(), plain.top()), HighlightText::kPage);
}

TEST(HighlightText, ANewDecisionRecoloursWithoutReloadingTheText) {
    HighlightText view;
    view.resize(500, 300);
    view.show();
    const QString text = QStringLiteral("山田太郎と山田");
    view.configure({text, {hl(0, 4, grey(0.85))}, {}, {}, {}, std::nullopt});
    QTest::qWait(20);
    const QTextDocument* document = view.textView()->document();
    // The document's revision is recorded so the second configure, which keeps the text and
    // changes only the highlight, can be shown not to have reloaded the text.
    const int revision = document->revision();
    view.configure({text, {hl(0, 4, kMask)}, {}, {}, {}, std::nullopt});
    QTest::qWait(20);
    EXPECT_EQ(document->revision(), revision);
    const QImage shot = grabImage(view);
    const QRect masked = charsOnScreen(view, 0, 4);
    EXPECT_EQ(shot.pixel(masked.center()), 0xFF000000);
}

TEST(HighlightText, SelectionReportsTheSubstringEitherWayAndACaretReportsEmpty) {
    HighlightText view;
    view.resize(500, 300);
    view.show();
    QStringList reported;
    // A "\r\n" break is one paragraph break in the view: offsets after it still count in the text.
    const QString text = QStringLiteral("第一行\r\n山田太郎です");
    view.configure({text, {}, [&](const QString& s) { reported.append(s); }, {}, {}, std::nullopt});
    QPlainTextEdit* edit = view.textView();
    QTextCursor cursor(edit->document());
    cursor.setPosition(5);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), QStringLiteral("山田太郎"));
    cursor.setPosition(9);
    // A backward selection, from 9 back to 2, reports the same slice as text.mid(2, 7), so the
    // direction of anchor and position does not matter.
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    EXPECT_EQ(reported.last(), QStringLiteral("行\r\n山田太郎").left(7));
    EXPECT_EQ(reported.last(), text.mid(2, 7));
    // Clearing the selection leaves a caret, which reports an empty string.
    cursor.clearSelection();
    edit->setTextCursor(cursor);
    EXPECT_EQ(reported.last(), QString());
}

TEST(HighlightText, ContextMenuPutsTheAddEntryFirstAndRunsIt) {
    HighlightText view;
    view.resize(500, 300);
    view.show();
    int added = 0;
    view.configure({QStringLiteral("山田太郎"), {}, {}, QStringLiteral("マスクに追加（人名）"), [&] { ++added; }, std::nullopt});
    // The menu is built directly and owned here, so it can be inspected without popping up. The
    // add entry comes first, a separator follows, and triggering the entry runs the configured
    // action once.
    std::unique_ptr<QMenu> menu(view.buildContextMenu(QPoint(10, 10)));
    ASSERT_GE(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("マスクに追加（人名）"));
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(added, 1);
}

TEST(HighlightText, ScrollsOnlyWhenTheRevealOffsetChanges) {
    HighlightText view;
    view.resize(500, 400);
    view.show();
    QString text;
    QList<qsizetype> lineStart;
    // Each line's starting offset is recorded, so a reveal offset names the first character of a
    // known line.
    for (int i = 0; i < 3000; ++i) {
        lineStart.append(text.size());
        text += QStringLiteral("第%1行 山田太郎\n").arg(i);
    }
    QScrollBar* bar = view.textView()->verticalScrollBar();
    auto configure = [&](std::optional<qsizetype> reveal) { view.configure({text, {}, {}, {}, {}, reveal}); };
    // The helper waits until no reveal is pending, then a further 300 ms, so the scroll bar's
    // value has settled before it is read.
    auto settleScroll = [&] { EXPECT_TRUE(waitUntil([&] { return !view.revealPending(); })); QTest::qWait(300); };

    // The first configuration does not scroll to its offset.
    configure(lineStart[2000]);
    settleScroll();
    EXPECT_EQ(bar->value(), 0);
    // A new offset scrolls so that its line is a third of the way down.
    configure(lineStart[1500]);
    settleScroll();
    const int lines = view.textView()->viewport()->height() / view.textView()->fontMetrics().height();
    EXPECT_NEAR(bar->value(), 1500 - lines / 3, 2);
    // The same offset again does not scroll back after the person scrolled away.
    bar->setValue(10);
    // Repeating the same offset is not a change, so the person's own scroll position of 10 is left
    // alone.
    configure(lineStart[1500]);
    settleScroll();
    EXPECT_EQ(bar->value(), 10);
    // Offset 0 goes to the top; one near the end goes no further than the end.
    configure(text.size() - 3);
    settleScroll();
    EXPECT_EQ(bar->value(), bar->maximum());
    configure(0);
    settleScroll();
    EXPECT_EQ(bar->value(), 0);
    // Another text of the same offset keeps the position and does not scroll.
    bar->setValue(700);
    // The text changes but the offset of 0 does not; the view keeps the position and does not
    // scroll.
    view.configure({text + QStringLiteral("追記"), {}, {}, {}, {}, 0});
    settleScroll();
    EXPECT_EQ(bar->value(), 700);
}
