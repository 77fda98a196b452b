#include "pdf/pdf_engine.h"

#include "core/serial_worker.h"
#include "pdf/pdf_engine_internal.h"
#include "pdf/pdf_glyph_ink.h"
#include "pdf/picture_format.h"

#include "core/large_buffer.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>

// MuPDF reports failures with setjmp/longjmp (fz_try / fz_catch). A longjmp must never skip a C++
// destructor, so every fz_try block below calls only C functions and touches only objects that
// were constructed before it; the C++ work happens outside those blocks.

namespace inkshade {

namespace detail {

struct PdfDocumentState {
    QByteArray bytes;
    pdf_document* doc = nullptr;  // touched on the engine's worker only
    int pageCount = 0;
    bool pageTreeLoaded = false;  // the engine's lookup table of pages is held (and dropped at close)
    bool hasForm = false;         // the catalog has an interactive form
};

}  // namespace detail

namespace {

// Largest picture the engine renders, in pixels: the picture budget's. Larger requests come from
// absurd page sizes and fail instead of exhausting memory.
constexpr qint64 kMaxRenderPixels = kPictureMemoryBudget / 4;

void ignoreMessage(void*, const char*) {}

// The one MuPDF context and the worker thread it is used on.
class Engine {
public:
    Engine() {
        ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!ctx_) qFatal("PDF engine: cannot create a MuPDF context");
        // Damaged files make MuPDF warn on stderr; the failures that matter reach us as errors.
        fz_set_warning_callback(ctx_, ignoreMessage, nullptr);
        fz_set_error_callback(ctx_, ignoreMessage, nullptr);
    }
    ~Engine() {
        worker_.runBlocking([ctx = ctx_] { fz_drop_context(ctx); });
    }

    SerialWorker& worker() { return worker_; }
    fz_context* ctx() const { return ctx_; }
    std::atomic<int> openDocuments{0};

private:
    SerialWorker worker_;
    fz_context* ctx_ = nullptr;
};

Engine& engine() {
    static Engine instance;
    return instance;
}

pdf_document* documentOf(const detail::PdfDocumentState& state) {
    if (!state.doc) throw PdfEngineException(PdfEngineException::Reason::closed, QStringLiteral("the document has been closed"));
    return state.doc;
}

int normalizedRotation(int degrees) {
    int r = degrees % 360;
    if (r < 0) r += 360;
    r = 90 * ((r + 45) / 90);
    return r >= 360 ? 0 : r;
}

// --- opening and closing ---------------------------------------------------------------------

// More pages than any real document has: a page tree that claims more is refused as damaged (its
// lookup table alone would take gigabytes).
constexpr int kMaxPages = 1 << 22;

// Loads every object of the document. MuPDF repairs a damaged cross-reference table when it first
// meets an object it cannot read, and the repaired table may lead to other objects and other pages
// than the one read before; loading everything now makes any repair happen before the first page
// is read. A repair in the middle forgets the objects loaded so far, so the pass starts again.
// Objects that cannot be read even so stay unreadable: they fail wherever they are used.
void loadObject(fz_context* ctx, pdf_document* doc, int num) {
    fz_try(ctx) {
        pdf_drop_obj(ctx, pdf_load_object(ctx, doc, num));
    }
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
    }
}

void loadEveryObject(fz_context* ctx, pdf_document* doc) {
    for (int pass = 0; pass < 2; ++pass) {
        const int repairedBefore = pdf_was_repaired(ctx, doc);
        for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) loadObject(ctx, doc, num);
        if (pdf_was_repaired(ctx, doc) == repairedBefore) break;
    }
}

// The pages a page tree holds, counted by walking it; -1 for a tree that is no tree: deeper than
// any real one, with more nodes than the document has objects and pages (a node listed under many
// parents), or with a node that is neither pages nor a page.
int countPages(fz_context* ctx, pdf_obj* node, int depth, long long* budget) {
    if (depth > 64 || --*budget < 0) return -1;
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(Page))) return 1;
    if (!pdf_name_eq(ctx, type, PDF_NAME(Pages))) return -1;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    long long total = 0;
    for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i) {
        const int pages = countPages(ctx, pdf_array_get(ctx, kids, i), depth + 1, budget);
        if (pages < 0) return -1;
        total += pages;
        if (total > kMaxPages) return -1;
    }
    return int(total);
}

// Loads the page tree into the engine's lookup table, so that a page is found without walking the
// tree, and gives the number of pages. A tree whose /Count claims more pages than it holds gives
// the pages it holds (its count is mended in memory: the table is made for /Count pages). One that
// the table cannot serve (a /Count short of the pages, a page written in place of a reference, a
// node that is no page) is left to the engine's walk of the tree, as it was.
int loadPageTree(fz_context* ctx, pdf_document* doc, bool* loaded) {
    int count = pdf_count_pages(ctx, doc);
    if (count > kMaxPages) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree claims %d pages", count);
    *loaded = false;
    if (count <= 0) return 0;
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    long long budget = (long long)pdf_xref_len(ctx, doc) + count + 16;
    const int held = countPages(ctx, root, 0, &budget);
    if (held < 0 || held > count) return count;
    if (held < count) {
        pdf_dict_put_int(ctx, root, PDF_NAME(Count), held);
        count = held;
        if (count == 0) return 0;
    }
    fz_try(ctx) {
        pdf_load_page_tree(ctx, doc);
        *loaded = true;
    }
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
    }
    if (!*loaded) return count;
    for (int i = 0; i < count; ++i) {
        if (doc->fwd_page_map[i] == 0) {
            pdf_drop_page_tree(ctx, doc);
            *loaded = false;
            break;
        }
    }
    return count;
}

enum class OpenOutcome { ok, damaged, needsPassword };

OpenOutcome openDocument(fz_context* ctx, const QByteArray& bytes, pdf_document** out, int* pageCount,
                         bool* pageTreeLoaded, bool* hasForm, QString* message) {
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    OpenOutcome outcome = OpenOutcome::ok;
    fz_var(stream);
    fz_var(doc);
    fz_var(outcome);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
        doc = pdf_open_document_with_stream(ctx, stream);
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, "")) {
            outcome = OpenOutcome::needsPassword;
        } else {
            // The document is made stable before anything reads it: every object loaded (any repair
            // happens now), the page tree in a lookup table, and no repair allowed from here on, so
            // that every later reading sees this same document or fails.
            loadEveryObject(ctx, doc);
            *pageCount = loadPageTree(ctx, doc, pageTreeLoaded);
            doc->repair_attempted = 1;
            // Names are compared as parsed, so "/Acro#46orm" is the form too.
            *hasForm = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(AcroForm)) != nullptr;
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        *message = QString::fromUtf8(fz_caught_message(ctx));
        outcome = OpenOutcome::damaged;
    }
    if (outcome != OpenOutcome::ok) {
        if (*pageTreeLoaded) pdf_drop_page_tree(ctx, doc);
        *pageTreeLoaded = false;
        pdf_drop_document(ctx, doc);
        doc = nullptr;
    }
    *out = doc;
    return outcome;
}

void closeDocument(fz_context* ctx, detail::PdfDocumentState& state) {
    if (!state.doc) return;
    if (state.pageTreeLoaded) pdf_drop_page_tree(ctx, state.doc);
    pdf_drop_document(ctx, state.doc);
    state.doc = nullptr;
    engine().openDocuments.fetch_sub(1);
}

// --- finding pages -----------------------------------------------------------------------------

// MuPDF 1.21 gives one reference too many to a page object that it finds through its lookup table
// of pages, and loading a page looks it up that way too: these two give it back, so that the page
// objects are freed with their document. (Pages are never held open across engine calls, so every
// load below looks the page up afresh.)
bool foundThroughTable(pdf_document* doc, int index) {
#if FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR == 21
    return doc->fwd_page_map && index >= 0 && index < doc->map_page_count && doc->fwd_page_map[index] != 0;
#else
    (void)doc;
    (void)index;
    return false;
#endif
}

pdf_obj* lookupPage(fz_context* ctx, pdf_document* doc, int index) {
    pdf_obj* obj = pdf_lookup_page_obj(ctx, doc, index);
    if (foundThroughTable(doc, index)) pdf_drop_obj(ctx, obj);
    return obj;
}

fz_page* loadPage(fz_context* ctx, pdf_document* doc, int index) {
    fz_page* page = fz_load_page(ctx, &doc->super, index);
    if (foundThroughTable(doc, index)) pdf_drop_obj(ctx, reinterpret_cast<pdf_page*>(page)->obj);
    return page;
}

// --- page size ---------------------------------------------------------------------------------

bool pageInfo(fz_context* ctx, pdf_document* doc, int index, PdfPageInfo* info, QString* message) {
    bool ok = true;
    fz_try(ctx) {
        pdf_obj* pageObj = lookupPage(ctx, doc, index);
        fz_rect box;
        fz_matrix ctm;
        pdf_page_obj_transform(ctx, pageObj, &box, &ctm);
        fz_rect shown = fz_transform_rect(box, ctm);
        info->width = shown.x1 - shown.x0;
        info->height = shown.y1 - shown.y0;
        info->rotation = normalizedRotation(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Rotate))));
    }
    fz_catch(ctx) {
        *message = QString::fromUtf8(fz_caught_message(ctx));
        ok = false;
    }
    return ok;
}

// --- text layer ------------------------------------------------------------------------------

// The page's structured text, and in `ink` where each of its glyphs puts ink.
fz_stext_page* loadStructuredText(fz_context* ctx, pdf_document* doc, int index, fz_rect* bounds, detail::GlyphInk* ink,
                                  fz_cookie* cookie,
                                  QString* message) {
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_device* device = nullptr;
    fz_device* inkDevice = nullptr;
    bool ok = true;
    fz_var(page);
    fz_var(text);
    fz_var(device);
    fz_var(inkDevice);
    fz_var(ok);
    fz_try(ctx) {
        page = loadPage(ctx, doc, index);
        *bounds = fz_bound_page(ctx, page);
        text = fz_new_stext_page(ctx, *bounds);
        fz_stext_options options;
        // Characters off the page are dropped afterwards, from their boxes: MuPDF's own test
        // bounds every glyph's outline, which costs a third of the extraction.
        options.flags = FZ_STEXT_PRESERVE_WHITESPACE;
        options.scale = 1;
        device = fz_new_stext_device(ctx, text, &options);
        inkDevice = detail::newGlyphInkDevice(ctx, device, ink);
        // The page's own content only, as a text layer is: the text of annotations and form
        // fields is not part of it.
        fz_run_page_contents(ctx, page, inkDevice, fz_identity, cookie);
        fz_close_device(ctx, inkDevice);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, inkDevice);
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) {
        *message = QString::fromUtf8(fz_caught_message(ctx));
        ok = false;
    }
    if (ok && ink->failed()) {
        *message = QStringLiteral("out of memory");
        ok = false;
    }
    if (!ok) {
        fz_drop_stext_page(ctx, text);
        return nullptr;
    }
    return text;
}

struct Vec {
    double x = 0;
    double y = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
Vec vec(fz_point p) { return {p.x, p.y}; }

// How far a glyph's ink reaches above and below its baseline, in ems. MuPDF sizes its character
// quads from the font's own ascender and descender, which some embedded fonts set far too large
// (a Type1 font with a bounding box of several ems), so that a box would cover neighbouring
// lines. The box is rebuilt here from the glyph's origin, advance and font size, with the font's
// metrics kept only within the range that real text faces use.
struct VerticalMetrics {
    double ascender;
    double descender;  // negative: below the baseline
};

VerticalMetrics metricsOf(fz_context* ctx, fz_font* font) {
    double asc = font ? fz_font_ascender(ctx, font) : 0.0;
    double desc = font ? fz_font_descender(ctx, font) : 0.0;
    VerticalMetrics m{0.9, -0.2};
    if (asc >= 0.5 && asc <= 1.5) m.ascender = std::clamp(asc, 0.8, 1.0);
    if (desc <= 0 && desc >= -0.6) m.descender = std::clamp(desc, -0.3, -0.12);
    return m;
}

// The box of one character in MuPDF's page space (origin top left, y down).
fz_rect characterBox(fz_context* ctx, const fz_stext_line& line, const fz_stext_char& ch) {
    Vec dir{line.dir.x, line.dir.y};
    // Across the writing direction: "up" of a horizontal glyph, "right" of a vertical one. MuPDF's
    // quad tells which side that is (a mirrored text matrix flips it).
    Vec across{dir.y, -dir.x};
    Vec side = vec(ch.quad.ul) - vec(ch.quad.ll);
    if (dot(side, across) < 0) across = across * -1.0;

    Vec p = vec(ch.origin);
    Vec q = p + (vec(ch.quad.lr) - vec(ch.quad.ll));  // the pen after the glyph's advance
    double size = ch.size;
    Vec lo;
    Vec hi;
    if (line.wmode == 0) {
        VerticalMetrics m = metricsOf(ctx, ch.font);
        lo = across * (m.descender * size);
        hi = across * (m.ascender * size);
    } else {
        // A vertical glyph stands one em wide to the right of its origin; its ink sits lower than
        // the advance by the em box's depth (0.12 em below the baseline of the horizontal face).
        lo = Vec{};
        hi = across * size;
        Vec down = dir * (0.12 * size);
        p = p + down;
        q = q + down;
    }
    Vec corners[4] = {p + lo, p + hi, q + lo, q + hi};
    fz_rect r{float(corners[0].x), float(corners[0].y), float(corners[0].x), float(corners[0].y)};
    for (const Vec& c : corners) {
        r.x0 = std::min(r.x0, float(c.x));
        r.y0 = std::min(r.y0, float(c.y));
        r.x1 = std::max(r.x1, float(c.x));
        r.y1 = std::max(r.y1, float(c.y));
    }
    return r;
}

// One character with its rectangle; one above U+FFFF takes two code units and the rectangle twice.
void appendCharacter(PdfRawText& out, int code, const PageRect& rect) {
    const char32_t c = code < 0 || code > 0x10FFFF ? 0xFFFD : char32_t(code);
    if (c > 0xFFFF) {
        out.text.append(QChar(QChar::highSurrogate(c)));
        out.text.append(QChar(QChar::lowSurrogate(c)));
        out.charRects.append(rect);
        out.charRects.append(rect);
    } else {
        out.text.append(QChar(char16_t(c)));
        out.charRects.append(rect);
    }
}

// The box of one character: the box from its origin, advance and font size, grown to the ink of
// its glyph on the page (a condensed, stretched, sheared or unusual glyph reaches beyond the first).
fz_rect inkedCharacterBox(fz_context* ctx, const fz_stext_line& line, const fz_stext_char& ch, const detail::GlyphInk& ink,
                          fz_rect bounds) {
    fz_rect box = characterBox(ctx, line, ch);
    if (std::optional<fz_rect> drawn = ink.at(ch.font, ch.origin)) {
        const fz_rect onPage = fz_intersect_rect(*drawn, bounds);
        if (!fz_is_empty_rect(onPage)) box = fz_union_rect(box, onPage);
    }
    return box;
}

PdfRawText rawTextOf(fz_context* ctx, fz_stext_page* page, fz_rect bounds, const detail::GlyphInk& ink) {
    PdfRawText out;
    auto toPage = [&](fz_rect r) {
        // Bottom-left origin, y up, as the page is shown.
        return PageRect{double(r.x0 - bounds.x0), double(bounds.y1 - r.y0), double(r.x1 - bounds.x0),
                        double(bounds.y1 - r.y1)};
    };
    bool anyLine = false;
    for (fz_stext_block* block = page->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            bool lineStarted = false;
            PageRect previous;
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                const fz_rect box = inkedCharacterBox(ctx, *line, *ch, ink, bounds);
                if (box.x1 < bounds.x0 || box.x0 > bounds.x1 || box.y1 < bounds.y0 || box.y0 > bounds.y1) continue;
                if (!lineStarted) {
                    if (anyLine) {
                        out.text.append(QLatin1Char('\n'));
                        out.charRects.append(PageRect{});
                    }
                    lineStarted = anyLine = true;
                } else {
                    // A character without an advance of its own (the second part of an expanded
                    // ligature, a combining mark) is drawn over the one before it.
                    const Vec advance = vec(ch->quad.lr) - vec(ch->quad.ll);
                    if (std::hypot(advance.x, advance.y) < 1e-6) {
                        appendCharacter(out, ch->c, previous);
                        continue;
                    }
                }
                previous = toPage(box);
                appendCharacter(out, ch->c, previous);
            }
        }
    }
    return out;
}

// --- links -----------------------------------------------------------------------------------

bool collectLinks(fz_context* ctx, pdf_document* doc, int index, QList<PdfPageLink>* links, QString* message) {
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) {
        pdf_obj* pageObj = lookupPage(ctx, doc, index);
        pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
        int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            if (!pdf_is_dict(ctx, annot)) continue;
            pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
            bool hasTarget = pdf_dict_get(ctx, annot, PDF_NAME(Dest)) != nullptr ||
                             pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(URI));
            // There is no predefined name for "Subj"; it is looked up by its text.
            const char* title = pdf_dict_get_text_string(ctx, annot, PDF_NAME(T));
            const char* contents = pdf_dict_get_text_string(ctx, annot, PDF_NAME(Contents));
            const char* subject = pdf_to_text_string(ctx, pdf_dict_gets(ctx, annot, "Subj"));
            if (!hasTarget && !*title && !*contents && !*subject) continue;
            links->append(PdfPageLink{PdfAnnotationText{QString::fromUtf8(title), QString::fromUtf8(contents),
                                                        QString::fromUtf8(subject)}});
        }
    }
    fz_catch(ctx) {
        *message = QString::fromUtf8(fz_caught_message(ctx));
        ok = false;
    }
    return ok;
}

// --- text shown by annotations and form fields ------------------------------------------------

// The pages (from 0, ascending) whose annotation list is not empty.
bool collectAnnotatedPages(fz_context* ctx, pdf_document* doc, int pageCount, QList<int>* pages, QString* message) {
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) {
        for (int i = 0; i < pageCount; ++i)
            if (pdf_array_len(ctx, pdf_dict_get(ctx, lookupPage(ctx, doc, i), PDF_NAME(Annots))) > 0) pages->append(i);
    }
    fz_catch(ctx) {
        *message = QString::fromUtf8(fz_caught_message(ctx));
        ok = false;
    }
    return ok;
}

// A device that only notes whether any text is drawn through it.
struct TextSeen {
    fz_device super;
    int* seen;
};

void noteText(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_colorspace*, const float*, float, fz_color_params) {
    *reinterpret_cast<TextSeen*>(dev)->seen = 1;
}
void noteStrokedText(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix, fz_colorspace*,
                     const float*, float, fz_color_params) {
    *reinterpret_cast<TextSeen*>(dev)->seen = 1;
}
void noteClipText(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_rect) {
    *reinterpret_cast<TextSeen*>(dev)->seen = 1;
}
void noteClipStrokedText(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix, fz_rect) {
    *reinterpret_cast<TextSeen*>(dev)->seen = 1;
}
void noteIgnoredText(fz_context*, fz_device* dev, const fz_text*, fz_matrix) {
    *reinterpret_cast<TextSeen*>(dev)->seen = 1;
}

fz_device* newTextSeenDevice(fz_context* ctx, int* seen) {
    TextSeen* dev = fz_new_derived_device(ctx, TextSeen);
    dev->seen = seen;
    dev->super.fill_text = noteText;
    dev->super.stroke_text = noteStrokedText;
    dev->super.clip_text = noteClipText;
    dev->super.clip_stroke_text = noteClipStrokedText;
    dev->super.ignore_text = noteIgnoredText;
    return &dev->super;
}

// Whether the annotations and form fields of a page show text: their appearances drawn as the page
// is shown (`drawsText`), and the text values of its fields (`values`, the field's own or inherited).
bool readAnnotationText(fz_context* ctx, pdf_document* doc, int index, int* drawsText, QStringList* values, QString* message) {
    fz_page* page = nullptr;
    fz_device* device = nullptr;
    bool ok = true;
    fz_var(page);
    fz_var(device);
    fz_var(ok);
    fz_try(ctx) {
        pdf_obj* annots = pdf_dict_get(ctx, lookupPage(ctx, doc, index), PDF_NAME(Annots));
        const int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n; ++i) {
            pdf_obj* value = pdf_dict_get_inheritable(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(V));
            if (pdf_is_string(ctx, value)) values->append(QString::fromUtf8(pdf_to_text_string(ctx, value)));
        }
        if (n > 0) {
            page = loadPage(ctx, doc, index);
            device = newTextSeenDevice(ctx, drawsText);
            fz_run_page_annots(ctx, page, device, fz_identity, nullptr);
            fz_run_page_widgets(ctx, page, device, fz_identity, nullptr);
            fz_close_device(ctx, device);
        }
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) {
        *message = QString::fromUtf8(fz_caught_message(ctx));
        ok = false;
    }
    return ok;
}

// --- rendering -------------------------------------------------------------------------------

bool renderInto(fz_context* ctx, pdf_document* doc, int index, QSizeF drawSize, QPointF origin, PdfGlyphEdges glyphs, int width,
                int height, int stride, unsigned char* samples, fz_cookie* cookie, QString* message) {
    fz_page* page = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    bool ok = true;
    // The glyph smoothing is a setting of the context: set for this rendering, restored after it.
    const int textBits = fz_text_aa_level(ctx);
    fz_var(page);
    fz_var(pixmap);
    fz_var(device);
    fz_var(ok);
    fz_try(ctx) {
        if (glyphs == PdfGlyphEdges::hard) fz_set_text_aa_level(ctx, 0);
        page = loadPage(ctx, doc, index);
        fz_rect bounds = fz_bound_page(ctx, page);
        float pageWidth = bounds.x1 - bounds.x0;
        float pageHeight = bounds.y1 - bounds.y0;
        if (!(pageWidth > 0) || !(pageHeight > 0)) fz_throw(ctx, FZ_ERROR_GENERIC, "page has no area");
        fz_matrix ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0),
                                  fz_scale(float(drawSize.width()) / pageWidth, float(drawSize.height()) / pageHeight));
        ctm = fz_concat(ctm, fz_translate(-float(origin.x()), -float(origin.y())));
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), width, height, nullptr, 0, stride, samples);
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_run_page(ctx, page, device, ctm, cookie);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_page(ctx, page);
        fz_set_text_aa_level(ctx, textBits);
    }
    fz_catch(ctx) {
        *message = QString::fromUtf8(fz_caught_message(ctx));
        ok = false;
    }
    return ok;
}

// --- watching the work of a page --------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// The work limit in force, in the clock's ticks.
std::atomic<Clock::rep> workLimitTicks{std::chrono::duration_cast<Clock::duration>(PdfPage::kWorkLimit).count()};

// The cookie of one call that runs a page's content: the engine's worker runs the call with it,
// the awaiting thread stops the call through it.
struct PageWork {
    fz_cookie cookie{};
    std::atomic<bool> cancelled{false};
    // When the worker started the call (the time since the clock's epoch); zero while it waits.
    std::atomic<Clock::rep> started{0};

    void start() { started.store(Clock::now().time_since_epoch().count()); }
    void stop() { std::atomic_ref<int>(cookie.abort).store(1, std::memory_order_relaxed); }
    bool stopped() { return std::atomic_ref<int>(cookie.abort).load(std::memory_order_relaxed) != 0; }
};

constexpr std::chrono::milliseconds kWatchInterval{20};

// Awaits `task` while looking, every few milliseconds, at the cancel test and at how long the
// engine has worked on the call; either one stops the call at the content interpreter's next step.
// (MuPDF reads its cookie's fields as plain integers on the worker; here they are written as
// atomics.)
template <typename T>
QCoro::Task<T> watched(QCoro::Task<T> task, std::shared_ptr<PageWork> work, Progress progress) {
    QTimer watch;
    watch.setInterval(kWatchInterval);
    QObject::connect(&watch, &QTimer::timeout, [work, cancelTest = progress.isCancelled()] {
        if (cancelTest && cancelTest()) work->cancelled.store(true);
        const Clock::rep started = work->started.load();
        const bool overTime = started != 0 && Clock::now().time_since_epoch().count() - started > workLimitTicks.load();
        if (work->cancelled.load() || overTime) work->stop();
    });
    watch.start();
    co_return co_await std::move(task);
}

// On the worker, after a call that ran with the cookie: the failure of a call that was stopped.
void throwIfStopped(PageWork& work, int index) {
    if (!work.stopped()) return;
    if (work.cancelled.load()) throw Cancelled();
    throw PdfEngineException(PdfEngineException::Reason::tooMuchWork,
                             QStringLiteral("page %1 needs more work than a page is given").arg(index + 1));
}

}  // namespace

// --- the engine for the other files of this layer --------------------------------------------

SerialWorker& detail::pdfEngineWorker() { return engine().worker(); }
fz_context* detail::pdfEngineContext() { return engine().ctx(); }

// --- PdfEngineException ----------------------------------------------------------------------

PdfEngineException::PdfEngineException(Reason reason, const QString& message)
    : Exception(QStringLiteral("PdfEngineException"), message), reason_(reason) {}

// --- PdfDocument -----------------------------------------------------------------------------

PdfDocument::PdfDocument(PdfDocument&& other) noexcept : state_(std::move(other.state_)) {}

PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept {
    if (this != &other) {
        releaseBlocking();
        state_ = std::move(other.state_);
    }
    return *this;
}

PdfDocument::~PdfDocument() { releaseBlocking(); }

void PdfDocument::releaseBlocking() noexcept {
    if (!state_) return;
    auto state = std::move(state_);
    engine().worker().runBlocking([state] { closeDocument(engine().ctx(), *state); });
}

QCoro::Task<PdfDocument> PdfDocument::open(QByteArray bytes) {
    auto state = std::make_shared<detail::PdfDocumentState>();
    state->bytes = std::move(bytes);
    struct Opened {
        OpenOutcome outcome;
        QString message;
    };
    // Named before it is awaited, as everywhere in this layer (GCC 12 coroutines: see
    // serial_worker.h).
    auto job = [state] {
        Opened o;
        fz_context* ctx = engine().ctx();
        pdf_document* doc = nullptr;
        int pageCount = 0;
        bool pageTreeLoaded = false;
        bool hasForm = false;
        o.outcome = openDocument(ctx, state->bytes, &doc, &pageCount, &pageTreeLoaded, &hasForm, &o.message);
        if (o.outcome == OpenOutcome::ok) {
            state->doc = doc;
            state->pageCount = std::max(0, pageCount);
            state->pageTreeLoaded = pageTreeLoaded;
            state->hasForm = hasForm;
            engine().openDocuments.fetch_add(1);
        }
        return o;
    };
    QCoro::Task<Opened> task = engine().worker().run(std::move(job));
    Opened opened = co_await std::move(task);
    switch (opened.outcome) {
    case OpenOutcome::ok:
        break;
    case OpenOutcome::needsPassword:
        throw PdfEngineException(PdfEngineException::Reason::needsPassword, QStringLiteral("the document needs a password"));
    case OpenOutcome::damaged:
        throw PdfEngineException(PdfEngineException::Reason::damaged, QStringLiteral("cannot open the document: ") + opened.message);
    }
    co_return PdfDocument(std::move(state));
}

int PdfDocument::pageCount() const { return state_ ? state_->pageCount : 0; }

bool PdfDocument::hasForm() const { return state_ && state_->hasForm; }

QCoro::Task<QList<int>> PdfDocument::annotatedPages() const {
    if (!state_) throw std::logic_error("PDF engine: the document is not open");
    return engine().worker().run([state = state_] {
        QList<int> pages;
        QString message;
        if (!collectAnnotatedPages(engine().ctx(), documentOf(*state), state->pageCount, &pages, &message))
            throw PdfEngineException(PdfEngineException::Reason::pageFailed, QStringLiteral("cannot read the annotation lists: ") + message);
        return pages;
    });
}

const QByteArray& PdfDocument::bytes() const {
    if (!state_) throw std::logic_error("PDF engine: the document is not open");
    return state_->bytes;
}

PdfPage PdfDocument::page(int index) const {
    if (!state_) throw std::logic_error("PDF engine: the document is not open");
    if (index < 0 || index >= state_->pageCount) throw std::out_of_range("PDF engine: no such page");
    return PdfPage(state_, index);
}

QCoro::Task<void> PdfDocument::release() {
    if (!state_) co_return;
    auto state = std::move(state_);
    QCoro::Task<void> task = engine().worker().run([state] { closeDocument(engine().ctx(), *state); });
    co_await std::move(task);
}

int PdfDocument::openCount() { return engine().openDocuments.load(); }

// --- PdfPage ---------------------------------------------------------------------------------

std::chrono::milliseconds PdfPage::setWorkLimit(std::chrono::milliseconds limit) {
    const Clock::rep before = workLimitTicks.exchange(std::chrono::duration_cast<Clock::duration>(limit).count());
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(before));
}

QCoro::Task<PdfPageInfo> PdfPage::info() const {
    return engine().worker().run([state = state_, index = index_] {
        PdfPageInfo info;
        QString message;
        if (!pageInfo(engine().ctx(), documentOf(*state), index, &info, &message))
            throw PdfEngineException(PdfEngineException::Reason::pageFailed, QStringLiteral("cannot read page %1: %2").arg(index + 1).arg(message));
        return info;
    });
}

QCoro::Task<PdfRawText> PdfPage::text(Progress progress) const {
    auto work = std::make_shared<PageWork>();
    QCoro::Task<PdfRawText> task = engine().worker().run([state = state_, index = index_, work] {
        fz_context* ctx = engine().ctx();
        fz_rect bounds;
        QString message;
        detail::GlyphInk ink;
        work->start();
        fz_stext_page* page = loadStructuredText(ctx, documentOf(*state), index, &bounds, &ink, &work->cookie, &message);
        if (page && work->stopped()) {
            fz_drop_stext_page(ctx, page);
            page = nullptr;
        }
        throwIfStopped(*work, index);
        if (!page)
            throw PdfEngineException(PdfEngineException::Reason::pageFailed, QStringLiteral("cannot read the text of page %1: %2").arg(index + 1).arg(message));
        std::unique_ptr<fz_stext_page, void (*)(fz_stext_page*)> owned(page, [](fz_stext_page* p) {
            fz_drop_stext_page(engine().ctx(), p);
        });
        return rawTextOf(ctx, page, bounds, ink);
    });
    return watched(std::move(task), std::move(work), std::move(progress));
}

QCoro::Task<QList<PdfPageLink>> PdfPage::links() const {
    return engine().worker().run([state = state_, index = index_] {
        QList<PdfPageLink> links;
        QString message;
        if (!collectLinks(engine().ctx(), documentOf(*state), index, &links, &message))
            throw PdfEngineException(PdfEngineException::Reason::pageFailed, QStringLiteral("cannot read the links of page %1: %2").arg(index + 1).arg(message));
        return links;
    });
}

QCoro::Task<PdfAnnotationShows> PdfPage::annotationText() const {
    return engine().worker().run([state = state_, index = index_] {
        PdfAnnotationShows shows;
        int drawsText = 0;
        QString message;
        if (!readAnnotationText(engine().ctx(), documentOf(*state), index, &drawsText, &shows.fieldValues, &message))
            throw PdfEngineException(PdfEngineException::Reason::pageFailed, QStringLiteral("cannot read the annotations of page %1: %2").arg(index + 1).arg(message));
        shows.drawsText = drawsText != 0;
        return shows;
    });
}

QCoro::Task<QImage> PdfPage::render(QSize pixelSize, Progress progress) const {
    return render(pixelSize, QSizeF(pixelSize), PdfGlyphEdges::smooth, std::move(progress));
}

QCoro::Task<QImage> PdfPage::render(QSize pixelSize, QSizeF drawSize, PdfGlyphEdges glyphs, Progress progress) const {
    return render(pixelSize, drawSize, QPointF(0, 0), glyphs, std::move(progress));
}

QCoro::Task<QImage> PdfPage::render(QSize pixelSize, QSizeF drawSize, QPointF origin, PdfGlyphEdges glyphs, Progress progress) const {
    auto work = std::make_shared<PageWork>();
    QCoro::Task<QImage> task = engine().worker().run([state = state_, index = index_, pixelSize, drawSize, origin, glyphs, work] {
        auto fail = [index](const QString& why) {
            return PdfEngineException(PdfEngineException::Reason::renderFailed, QStringLiteral("cannot render page %1: %2").arg(index + 1).arg(why));
        };
        if (pixelSize.width() <= 0 || pixelSize.height() <= 0) throw fail(QStringLiteral("empty picture size"));
        if (qint64(pixelSize.width()) * pixelSize.height() > kMaxRenderPixels) throw fail(QStringLiteral("picture too large"));
        if (!(drawSize.width() > 0) || !(drawSize.height() > 0)) throw fail(QStringLiteral("empty drawing size"));
        QImage image(pixelSize, QImage::Format_RGB888);
        if (image.isNull()) throw fail(QStringLiteral("out of memory"));
        adviseHugePages(image.bits(), size_t(image.sizeInBytes()));
        pdf_document* doc = documentOf(*state);
        unsigned char* samples = image.bits();
        QString message;
        work->start();
        const bool drawn = renderInto(engine().ctx(), doc, index, drawSize, origin, glyphs, image.width(), image.height(),
                                      int(image.bytesPerLine()), samples, &work->cookie, &message);
        throwIfStopped(*work, index);
        if (!drawn) throw fail(message);
        return image;
    });
    return watched(std::move(task), std::move(work), std::move(progress));
}

}  // namespace inkshade
