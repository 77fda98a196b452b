/*
 * Tests PdfLoader::loadPdf, which opens a PDF, reads each page's text layer and falls back to two
 * callbacks: ReadByOcr for pages without text and ReadEmbedded for pictures on pages that have
 * text. FakeOcr answers those callbacks from tables and records every call. The tests check the
 * joined text, ocrSpans, ocrPages, noTextPages, scanFailedPages, progress reports, cancellation,
 * and that the open-document count returns to its start after every failure. They also check
 * private helpers directly: _tryRead's failure handling, the ASCII byte searches, and the
 * inflated-stream scan behind hasTextBearingAnnotations.
 */
#include "pdf/pdf_loader.h"

#include "core/document_load_error.h"
#include "core/surface_matcher.h"
#include "pdf_test_support.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <stdexcept>

using namespace inkshade;

// The intake's internals that these tests exercise one by one.
template <>
struct inkshade::TestAccess<PdfLoader> {
    // Each static member forwards its arguments unchanged to the private PdfLoader member of the
    // same name.
    static QCoro::Task<std::optional<PageText>> _tryRead(std::function<QCoro::Task<std::optional<PageText>>()> read,
                                                         int pageIndex, QList<int>& failedPages) {
        return PdfLoader::_tryRead(std::move(read), pageIndex, failedPages);
    }
    static bool _inflatedStreamsContain(const QByteArray& bytes) { return PdfLoader::_inflatedStreamsContain(bytes); }
    static qsizetype _indexOfAscii(const QByteArray& bytes, const char* text, qsizetype start) {
        return PdfLoader::_indexOfAscii(bytes, text, start);
    }
    static bool _containsAscii(const QByteArray& bytes, const char* text) { return PdfLoader::_containsAscii(bytes, text); }
};
using LoaderAccess = TestAccess<PdfLoader>;
using namespace inkshade::testing;

namespace {

// One usable 9 x 10 rectangle per code unit, in 10-point steps: "ab" gives {0,20,9,10} and
// {10,20,19,10}.
PageText plain(const QString& text) {
    QList<PageRect> rects;
    for (qsizetype i = 0; i < text.size(); ++i) rects.append(PageRect{double(10 * i), 20, double(10 * i + 9), 10});
    return PageText(text, rects);
}

// Page callbacks that answer from tables and record what they were asked.
struct FakeOcr {
    QMap<int, QString> wholePage;  // page index -> OCR text of a blank page
    QMap<int, QString> embedded;   // page index -> OCR text of the pictures in a page
    QSet<int> failing;             // page index -> the callback throws
    int cancelAt = -1;             // page index -> the callback throws Cancelled
    // Zero-based page indices in call order; layersSeen holds the text layer that each
    // ReadEmbedded call received.
    QList<int> ocrCalls;
    QList<int> embeddedCalls;
    QList<QString> layersSeen;

    ReadByOcr readByOcr() {
        // The callback captures this, so the FakeOcr must outlive the load that uses it.
        return [this](PdfPage page) -> QCoro::Task<PageText> {
            const int i = page.index();
            ocrCalls.append(i);
            // Cancelled is checked before failing, so a page in both throws Cancelled.
            if (i == cancelAt) throw Cancelled();
            if (failing.contains(i)) throw Exception(QStringLiteral("OcrException"), QStringLiteral("ページを画像にできません"));
            // A page with no table entry gets plain(""), an empty PageText.
            co_return plain(wholePage.value(i));
        };
    }
    ReadEmbedded readEmbedded() {
        return [this](PdfPage page, PageText layer) -> QCoro::Task<std::optional<PageText>> {
            const int i = page.index();
            embeddedCalls.append(i);
            layersSeen.append(layer.text());
            // The loader must pass a layer whose rectangle count equals its text length.
            EXPECT_EQ(layer.charRects().size(), layer.text().size());
            if (i == cancelAt) throw Cancelled();
            if (failing.contains(i)) throw std::runtime_error("any failure at all");
            // nullopt means the page has no picture text; otherwise the picture text follows the
            // layer after a line break, as PageText::append does.
            if (!embedded.contains(i)) co_return std::nullopt;
            co_return layer.append(plain(embedded.value(i)));
        };
    }
};

// When withEmbedded is false, a default-constructed ReadEmbedded is passed, and the loader then
// never calls the picture callback.
PdfLoadResult load(const QByteArray& pdf, FakeOcr& ocr, bool withEmbedded = true, Progress progress = {}) {
    return runTask(PdfLoader::loadPdf(pdf, withEmbedded ? ocr.readEmbedded() : ReadEmbedded(), ocr.readByOcr(), progress));
}

// Returns the error carried by DocumentLoadException. If loading succeeds, it records a failure
// and returns animatedImage, which no case expects, so the caller's comparison fails as well.
DocumentLoadError loadError(const QByteArray& pdf, FakeOcr& ocr) {
    try {
        load(pdf, ocr);
    } catch (const DocumentLoadException& e) {
        return e.error();
    }
    ADD_FAILURE() << "loaded";
    return DocumentLoadError::animatedImage;
}

QByteArray zlibCompressed(const QByteArray& data) {
    // compressBound gives the worst-case size; compress overwrites size with the real length,
    // which the resize then trims to.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()));
    out.resize(qsizetype(size));
    return out;
}

}  // namespace

TEST(PdfLoader, JoinsPageTextsAndReportsProgressBeforeEachPage) {
    FakeOcr ocr;
    QList<double> reports;
    // Progress takes a report callback and a cancel query; a query that always answers false never
    // cancels.
    Progress progress([&](double f) { reports.append(f); }, [] { return false; });
    PdfLoadResult r = load(syntheticPdf(textPages({"abc", "def", "ghi", "jkl"})), ocr, true, progress);
    // Page texts are joined with no separator between them.
    EXPECT_EQ(r.text, QStringLiteral("abcdefghijkl"));
    EXPECT_TRUE(r.ocrSpans.isEmpty());
    EXPECT_TRUE(r.ocrPages.isEmpty());
    EXPECT_TRUE(r.noTextPages.isEmpty());
    EXPECT_TRUE(r.scanFailedPages.isEmpty());
    // One report before each of the 4 pages, at index / count: 0/4, 1/4, 2/4, 3/4, and none after
    // the last page.
    EXPECT_EQ(reports, (QList<double>{0, 0.25, 0.5, 0.75}));
    // Every page with a text layer went to the embedded-picture callback with that layer.
    EXPECT_EQ(ocr.embeddedCalls, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(ocr.layersSeen, (QList<QString>{"abc", "def", "ghi", "jkl"}));
    EXPECT_TRUE(ocr.ocrCalls.isEmpty());
    EXPECT_TRUE(r.document.isOpen());
    EXPECT_EQ(r.document.pageCount(), 4);
}

TEST(PdfLoader, BlankPageIsReadByOcr) {
    FakeOcr ocr;
    ocr.wholePage[0] = QStringLiteral("XYZ");
    // Page 0 has no text layer and goes to OCR; page 1's layer goes to the picture callback, which
    // finds nothing.
    PdfLoadResult r = load(syntheticPdf(textPages({"", "abc"})), ocr);
    EXPECT_EQ(r.text, QStringLiteral("XYZabc"));
    ASSERT_EQ(r.ocrPages.keys(), QList<int>{0});
    EXPECT_EQ(r.ocrPages[0].text(), QStringLiteral("XYZ"));
    EXPECT_EQ(r.ocrPages[0].charRects().size(), 3);
    // Spans are start-inclusive and end-exclusive: {0, 3} covers "XYZ" in r.text.
    EXPECT_EQ(r.ocrSpans, (QList<Span>{Span{0, 3}}));
    EXPECT_EQ(ocr.ocrCalls, QList<int>{0});
    EXPECT_EQ(ocr.embeddedCalls, QList<int>{1});
}

TEST(PdfLoader, EmbeddedPictureTextFollowsTheTextLayerAfterALineBreak) {
    FakeOcr ocr;
    ocr.embedded[1] = QStringLiteral("FG");
    PdfLoadResult r = load(syntheticPdf(textPages({"abc", "de"})), ocr);
    // In "abcde\nFG", the break is at 5 and F, G at 6 and 7, so the span {6, 8} leaves the break
    // out.
    EXPECT_EQ(r.text, QStringLiteral("abcde\nFG"));
    EXPECT_EQ(r.ocrSpans, (QList<Span>{Span{6, 8}}));
    ASSERT_EQ(r.ocrPages.keys(), QList<int>{1});
    EXPECT_EQ(r.ocrPages[1].text(), QStringLiteral("de\nFG"));
    // Index 2 of "de\nFG" is the break, which has the zero rectangle from append.
    EXPECT_TRUE(r.ocrPages[1].charRects()[2].isZero());
    EXPECT_TRUE(r.ocrPages[1].charRects()[0].usable());  // the text layer's own rectangle
}

TEST(PdfLoader, WithoutEmbeddedCallbackTextPagesKeepTheirLayer) {
    FakeOcr ocr;
    ocr.embedded[0] = QStringLiteral("never");
    // ocr.embedded has an entry for page 0, yet with the callback off the page keeps its plain
    // layer.
    PdfLoadResult r = load(syntheticPdf(textPages({"abc"})), ocr, false);
    EXPECT_EQ(r.text, QStringLiteral("abc"));
    EXPECT_TRUE(ocr.embeddedCalls.isEmpty());
    EXPECT_TRUE(r.ocrPages.isEmpty());
}

TEST(PdfLoader, WhiteSpacePageWithoutOcrTextIsListedAndKeptAsItIs) {
    FakeOcr ocr;
    ocr.wholePage[0] = QStringLiteral(" \n ");  // blank OCR text does not count
    // Page 0's layer is only spaces, so it goes to OCR, whose text is blank as well.
    PdfLoadResult r = load(syntheticPdf({SyntheticPage{200, 100, {"   "}}, SyntheticPage{200, 100, {"abc"}}}), ocr);
    // Page numbers in noTextPages are one-based: index 0 is reported as 1.
    EXPECT_EQ(r.noTextPages, QList<int>{1});
    EXPECT_TRUE(r.ocrPages.isEmpty());
    EXPECT_TRUE(r.ocrSpans.isEmpty());
    EXPECT_TRUE(r.text.endsWith(QStringLiteral("abc")));
    // The blank page's own white space stays in the text ahead of "abc".
    EXPECT_TRUE(isBlank(r.text.chopped(3)));
    EXPECT_EQ(ocr.ocrCalls, QList<int>{0});
}

TEST(PdfLoader, FailingCallbacksOnlyMarkTheirPage) {
    FakeOcr ocr;
    ocr.failing = {0, 2};  // page 1 is blank (OCR fails), page 3 has text (embedded fails)
    ocr.wholePage[3] = QStringLiteral("unused");
    PdfLoadResult r = load(syntheticPdf(textPages({"", "abc", "def", "ghi"})), ocr);
    // One-based again: failing indices 0 and 2 are reported as pages 1 and 3.
    EXPECT_EQ(r.scanFailedPages, (QList<int>{1, 3}));
    EXPECT_EQ(r.noTextPages, QList<int>{1});
    EXPECT_EQ(r.text, QStringLiteral("abcdefghi"));
    // Index 0 had no layer and its OCR failed, so it never reaches the picture callback; indices 1
    // to 3 do, and 2 throws.
    EXPECT_EQ(ocr.embeddedCalls, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(r.ocrPages.isEmpty());
}

TEST(PdfLoader, TryReadRecordsFailuresAndLetsCancelledThrough) {
    QList<int> failed;
    auto failing = []() -> QCoro::Task<std::optional<PageText>> {
        throw std::logic_error("even a programming error");
        co_return std::nullopt;
    };
    // Index 4 is recorded as page 5, and a failed read yields nullopt instead of throwing, even
    // for a logic_error.
    EXPECT_FALSE(runTask(LoaderAccess::_tryRead(failing, 4, failed)).has_value());
    EXPECT_EQ(failed, QList<int>{5});

    auto cancelled = []() -> QCoro::Task<std::optional<PageText>> {
        throw Cancelled();
        co_return std::nullopt;
    };
    // Cancelled propagates out of _tryRead and leaves failed unchanged.
    EXPECT_THROW(runTask(LoaderAccess::_tryRead(cancelled, 0, failed)), Cancelled);
    EXPECT_EQ(failed, QList<int>{5});

    auto reading = []() -> QCoro::Task<std::optional<PageText>> { co_return plain(QStringLiteral("ok")); };
    auto r = runTask(LoaderAccess::_tryRead(reading, 0, failed));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text(), QStringLiteral("ok"));
}

TEST(PdfLoader, ReleasesTheDocumentOnEveryFailure) {
    const int before = PdfDocument::openCount();
    {
        // Cancelled from a callback during page 3 of 5.
        FakeOcr ocr;
        // Index 2 is the third page of five; the pages after it are never read.
        ocr.cancelAt = 2;
        EXPECT_THROW(load(syntheticPdf(textPages({"a", "b", "c", "d", "e"})), ocr), Cancelled);
        EXPECT_EQ(ocr.embeddedCalls, (QList<int>{0, 1, 2}));
        EXPECT_EQ(PdfDocument::openCount(), before);
    }
    {
        // Cancelled at the start of page 2.
        FakeOcr ocr;
        int asked = 0;
        // The cancel query answers true from its second call onward, which is the check before
        // page 2.
        Progress progress(nullptr, [&] { return ++asked > 1; });
        EXPECT_THROW(load(syntheticPdf(textPages({"a", "b"})), ocr, true, progress), Cancelled);
        EXPECT_EQ(ocr.embeddedCalls, QList<int>{0});
        EXPECT_EQ(PdfDocument::openCount(), before);
    }
    {
        // A one-page scan whose OCR finds nothing.
        FakeOcr ocr;
        // A scan whose OCR returns empty text has no text at all, which gives noTextLayer.
        EXPECT_EQ(loadError(fixtureBytes(QStringLiteral("scanned.pdf")), ocr), DocumentLoadError::noTextLayer);
        EXPECT_EQ(ocr.ocrCalls, QList<int>{0});
        EXPECT_EQ(PdfDocument::openCount(), before);
    }
    {
        // Every page failed: still noTextLayer.
        FakeOcr ocr;
        ocr.failing = {0, 1};
        // Both pages lack a layer and both OCR calls throw, yet the error is noTextLayer, not
        // unreadable.
        EXPECT_EQ(loadError(syntheticPdf(textPages({"", ""})), ocr), DocumentLoadError::noTextLayer);
        EXPECT_EQ(PdfDocument::openCount(), before);
    }
    {
        // A result that is dropped releases its document too.
        FakeOcr ocr;
        // A successful result keeps its document open until the result is destroyed at the end of
        // this scope.
        PdfLoadResult r = load(syntheticPdf(textPages({"abc"})), ocr);
        EXPECT_EQ(PdfDocument::openCount(), before + 1);
    }
    EXPECT_EQ(PdfDocument::openCount(), before);
}

TEST(PdfLoader, BadInputGivesAClearFailureOrAResult) {
    const int before = PdfDocument::openCount();
    const QByteArray good = fixtureBytes(QStringLiteral("truetype.pdf"));
    struct Case {
        const char* name;
        QByteArray bytes;
        DocumentLoadError error;
    } refused[] = {
        {"damaged", fixtureBytes(QStringLiteral("damaged.pdf")), DocumentLoadError::unreadable},
        {"encrypted", fixtureBytes(QStringLiteral("encrypted.pdf")), DocumentLoadError::unreadable},
        {"garbage", QByteArray(4096, '\x7f'), DocumentLoadError::unreadable},
        {"empty", QByteArray(), DocumentLoadError::unreadable},
        {"zero pages", syntheticPdf({}), DocumentLoadError::noTextLayer},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        FakeOcr ocr;
        EXPECT_EQ(loadError(c.bytes, ocr), c.error);
    }

    // A file cut short is repaired as far as it goes, or refused; never anything else.
    for (qsizetype length : {qsizetype(20), good.size() / 3, good.size() / 2, good.size() - 40}) {
        SCOPED_TRACE(length);
        FakeOcr ocr;
        try {
            PdfLoadResult r = load(good.left(length), ocr);
            // A load that succeeds must have found some non-blank text.
            EXPECT_FALSE(isBlank(r.text));
        } catch (const DocumentLoadException& e) {
            EXPECT_TRUE(e.error() == DocumentLoadError::unreadable || e.error() == DocumentLoadError::noTextLayer);
        }
    }

    {
        // 10,000 pages.
        QList<SyntheticPage> pages(10000, SyntheticPage{100, 50, {"p"}});
        FakeOcr ocr;
        // With the picture callback off, 10,000 one-letter pages join into 10,000 'p' characters.
        PdfLoadResult r = load(syntheticPdf(pages), ocr, false);
        EXPECT_EQ(r.text, QString(10000, QLatin1Char('p')));
    }
    {
        // Huge pages: the text is read; an OCR of a blank one cannot render it and fails only
        // that page.
        FakeOcr ocr;
        // Renders at 3 pixels per point. Only index 1, the blank 14400-point page, reaches this
        // callback; its 43200 x 43200 request fails and is recorded as page 2.
        ReadByOcr rendering = [](PdfPage page) -> QCoro::Task<PageText> {
            QCoro::Task<PdfPageInfo> asking = page.info();
            PdfPageInfo info = co_await std::move(asking);
            QCoro::Task<QImage> drawing = page.render(QSize(int(info.width * 3), int(info.height * 3)));
            QImage image = co_await std::move(drawing);
            co_return plain(QStringLiteral("never"));
        };
        QList<SyntheticPage> pages{SyntheticPage{14400, 14400, {"big"}}, SyntheticPage{14400, 14400, {}},
                                   SyntheticPage{1e7, 1e7, {"bigger"}}};
        // The 1e7-point page has a text layer, so it is read without rendering.
        PdfLoadResult r = runTask(PdfLoader::loadPdf(syntheticPdf(pages), ReadEmbedded(), rendering, Progress()));
        EXPECT_TRUE(r.text.startsWith(QStringLiteral("big")));
        EXPECT_EQ(r.scanFailedPages, QList<int>{2});
    }
    EXPECT_EQ(PdfDocument::openCount(), before);
}

TEST(PdfLoader, ReadsTheFixturesTextLayers) {
    // Intake and extractText agree on every real file; the scan and the picture page come with
    // OCR text from the callbacks.
    FakeOcr ocr;
    ocr.wholePage[0] = QStringLiteral("スキャンした山田太郎");
    PdfLoadResult scan = load(fixtureBytes(QStringLiteral("scanned.pdf")), ocr);
    EXPECT_EQ(scan.text, QStringLiteral("スキャンした山田太郎"));
    // The 10 OCR code units fill the whole text, so the span is {0, 10}.
    EXPECT_EQ(scan.ocrSpans, (QList<Span>{Span{0, 10}}));

    FakeOcr pictures;
    pictures.embedded[0] = QStringLiteral("画像の中の鈴木一郎");
    PdfLoadResult mixed = load(fixtureBytes(QStringLiteral("picture_with_text.pdf")), pictures);
    EXPECT_EQ(mixed.text, QStringLiteral("本文の文字\n画像の中の鈴木一郎"));
    // The layer "本文の文字" takes units 0..4 and the break is at 5, so the 9 picture-text units span
    // {6, 15}.
    EXPECT_EQ(mixed.ocrSpans, (QList<Span>{Span{6, 15}}));

    for (const char* name : {"truetype.pdf", "cid.pdf", "type1.pdf", "vertical.pdf", "two_columns.pdf", "rotated.pdf"}) {
        SCOPED_TRACE(name);
        FakeOcr none;
        PdfLoadResult r = load(fixtureBytes(QString::fromUtf8(name)), none);
        // With no OCR text, loadPdf's text must equal extractText run on the document that loadPdf
        // returned.
        EXPECT_EQ(r.text, runTask(PdfLoader::extractText(r.document)));
        EXPECT_FALSE(isBlank(r.text));
    }
    PdfDocument scanned = openFixture(QStringLiteral("scanned.pdf"));
    // The scan has no text layer, so extractText gives an empty string.
    EXPECT_EQ(runTask(PdfLoader::extractText(scanned)), QString());
}

TEST(PdfLoader, FindsTextInFormFieldsAndAnnotations) {
    struct Case {
        const char* fixture;
        bool expected;
    } cases[] = {
        {"form_and_notes.pdf", true},   // /AcroForm in the raw bytes
        {"objstm_acroform.pdf", true},  // /AcroForm only inside a compressed object stream
        {"note_contents.pdf", true},
        {"note_subject.pdf", true},     // the subject alone
        {"note_blank.pdf", false},      // white space, and a link without strings
        {"truetype.pdf", false},
        // Text that only annotations and fields draw (tools/pdf_fixtures/make_crafted.py).
        {"stamp_appearance.pdf", true},     // a stamp with an appearance and no strings
        {"freetext.pdf", true},             // free text
        {"escaped_form_key.pdf", true},     // a filled form under "/Acro#46orm"
        {"value_in_appearance.pdf", true},  // a field whose text is only in its appearance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray bytes = fixtureBytes(QString::fromUtf8(c.fixture));
        PdfDocument doc = runTask(PdfDocument::open(bytes));
        // hasTextBearingAnnotations is given both the raw bytes and the opened document.
        EXPECT_EQ(runTask(PdfLoader::hasTextBearingAnnotations(bytes, doc)), c.expected);
    }
    const QByteArray packed = fixtureBytes(QStringLiteral("objstm_acroform.pdf"));
    // The plain byte search misses /AcroForm in this file, while inflating its streams finds it.
    EXPECT_FALSE(LoaderAccess::_containsAscii(packed, "/AcroForm"));
    EXPECT_TRUE(LoaderAccess::_inflatedStreamsContain(packed));

    // "/AcroForm" anywhere in the raw bytes, even in a comment, is enough; pages are not read.
    QByteArray commented = syntheticPdf(textPages({"abc"}));
    // Puts a comment line at byte 9; the file still opens, and the raw-byte match alone makes the
    // answer true.
    commented.insert(9, "% /AcroForm\n");
    PdfDocument doc = runTask(PdfDocument::open(commented));
    EXPECT_TRUE(runTask(PdfLoader::hasTextBearingAnnotations(commented, doc)));
}

TEST(PdfLoader, InflatedStreamsAreFoundBetweenStreamAndEndstream) {
    // Both payloads are zlib streams; only the first contains /AcroForm.
    const QByteArray form = zlibCompressed("<< /Type /Catalog /AcroForm 5 0 R >>");
    const QByteArray other = zlibCompressed("<< /Type /Catalog >>");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool expected;
    } cases[] = {
        {"CR LF", "1 0 obj <<>> stream\r\n" + form + "\r\nendstream", true},
        {"LF", "stream\n" + form + "\nendstream", true},
        {"CR", "stream\r" + form + "endstream", true},
        {"nothing", "stream" + form + "endstream", true},
        {"second stream", "stream\n" + other + "\nendstream stream\n" + form + "\nendstream", true},
        {"not deflated", "stream\n/AcroForm\nendstream", false},
        {"without endstream", "stream\n" + form, false},
        {"other content", "stream\r\n" + other + "\r\nendstream", false},
        {"no stream", "/ObjStm", false},
        // A stream whose inflation breaks off is passed over, the next one is still tried.
        {"damaged first", "stream\n" + form.left(form.size() / 2) + "xx\nendstream stream\n" + form + "\nendstream", true},
    };
    // Cases cover CR LF, LF, CR or no end-of-line after "stream", a later stream, data that is not
    // deflated, a missing endstream, and a first stream whose inflation breaks off.
    for (const Case& c : cases) EXPECT_EQ(LoaderAccess::_inflatedStreamsContain(c.bytes), c.expected) << c.name;
}

TEST(PdfLoader, IndexOfAsciiIsAPlainByteSearch) {
    const QByteArray bytes("endstream stream /AcroForm");
    // "stream" first occurs inside "endstream" at byte 3, and a search from 4 finds the separate
    // word at 10.
    EXPECT_EQ(LoaderAccess::_indexOfAscii(bytes, "stream", 0), 3);
    EXPECT_EQ(LoaderAccess::_indexOfAscii(bytes, "stream", 4), 10);
    // From byte 11 onward no full "stream" remains, so the result is -1.
    EXPECT_EQ(LoaderAccess::_indexOfAscii(bytes, "stream", 11), -1);
    EXPECT_EQ(LoaderAccess::_indexOfAscii(bytes, "/acroform", 0), -1);  // case-sensitive
    EXPECT_EQ(LoaderAccess::_indexOfAscii(bytes, "/AcroForm", 0), 17);
    EXPECT_TRUE(LoaderAccess::_containsAscii(bytes, "/AcroForm"));
    EXPECT_FALSE(LoaderAccess::_containsAscii(bytes, "/ObjStm"));
}
