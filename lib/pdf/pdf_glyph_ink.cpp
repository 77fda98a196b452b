#include "pdf/pdf_glyph_ink.h"

#include <algorithm>
#include <cmath>
#include <new>

// The device's callbacks are called from inside MuPDF: they hold no C++ object with a destructor
// across a MuPDF call (a MuPDF failure unwinds with longjmp) and let no C++ exception out.

namespace inkshade::detail {

namespace {

// Origins closer than this, in points, are the same place.
constexpr float kSamePlace = 0.01f;
// Cells of the lookup grid, in points.
constexpr double kCell = 0.125;

long long cellOf(float v) { return (long long)std::floor(double(v) / kCell); }

long long cellKey(long long cx, long long cy) { return cx * 0x9E3779B1LL ^ cy; }

fz_rect unite(fz_rect a, fz_rect b) {
    return fz_make_rect(std::fmin(a.x0, b.x0), std::fmin(a.y0, b.y0), std::fmax(a.x1, b.x1), std::fmax(a.y1, b.y1));
}

// Where a Type3 glyph puts ink: its procedure run into a bounding-box device. The bounds MuPDF
// keeps for such a glyph come from the glyph's declared box, which its drawing may leave.
fz_rect type3Ink(fz_context* ctx, fz_font* font, int gid, fz_matrix trm) {
    fz_rect drawn = fz_empty_rect;
    fz_device* bbox = fz_new_bbox_device(ctx, &drawn);
    fz_try(ctx) {
        fz_run_t3_glyph(ctx, font, gid, trm, bbox);
        fz_close_device(ctx, bbox);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, bbox);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return drawn;
}

struct InkDevice {
    fz_device super;
    fz_device* target;
    GlyphInk* ink;
};

// The ink of every glyph of `text`, each recorded at the origin the structured-text device gives
// its character: the glyph's origin for horizontal writing, the top of its advance for vertical.
void recordText(fz_context* ctx, GlyphInk* ink, const fz_text* text, fz_matrix ctm, const fz_stroke_state* stroke) {
    ink->beginText(text);
    for (const fz_text_span* span = text->head; span; span = span->next) {
        fz_matrix tm = span->trm;
        bool charStarted = false;
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& item = span->items[i];
            if (item.gid < 0) continue;
            tm.e = item.x;
            tm.f = item.y;
            const fz_matrix trm = fz_concat(tm, ctm);
            fz_rect box = fz_bound_glyph(ctx, span->font, item.gid, trm);
            if (span->font->t3procs || span->font->t3lists) {
                const fz_rect drawn = type3Ink(ctx, span->font, item.gid, trm);
                if (!fz_is_empty_rect(drawn)) box = unite(box, drawn);
            }
            if (stroke) box = fz_adjust_rect_for_stroke(ctx, box, stroke, ctm);
            if (item.ucs == -1) {
                // A further glyph of the character before it.
                if (charStarted) ink->extendLast(box);
                continue;
            }
            fz_point origin = fz_make_point(trm.e, trm.f);
            if (span->wmode) {
                const float advance = fz_advance_glyph(ctx, span->font, item.gid, 1);
                const fz_point dir = fz_transform_vector(fz_make_point(0, -1), trm);
                origin = fz_make_point(trm.e - advance * dir.x, trm.f - advance * dir.y);
            }
            ink->record(span->font, origin, box);
            charStarted = true;
        }
    }
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* color,
              float alpha, fz_color_params params) {
    auto* d = reinterpret_cast<InkDevice*>(dev);
    recordText(ctx, d->ink, text, ctm, nullptr);
    fz_fill_text(ctx, d->target, text, ctm, cs, color, alpha, params);
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    auto* d = reinterpret_cast<InkDevice*>(dev);
    recordText(ctx, d->ink, text, ctm, stroke);
    fz_stroke_text(ctx, d->target, text, stroke, ctm, cs, color, alpha, params);
}

void clipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    auto* d = reinterpret_cast<InkDevice*>(dev);
    recordText(ctx, d->ink, text, ctm, nullptr);
    fz_clip_text(ctx, d->target, text, ctm, scissor);
}

void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_rect scissor) {
    auto* d = reinterpret_cast<InkDevice*>(dev);
    recordText(ctx, d->ink, text, ctm, stroke);
    fz_clip_stroke_text(ctx, d->target, text, stroke, ctm, scissor);
}

// Text that is not drawn as text: invisible text, and the glyphs of a Type3 font that the engine
// draws by running their procedures (coloured or uncacheable ones), whose ink the device then gets
// as paths and pictures. Recorded all the same.
void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    auto* d = reinterpret_cast<InkDevice*>(dev);
    recordText(ctx, d->ink, text, ctm, nullptr);
    fz_ignore_text(ctx, d->target, text, ctm);
}

void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params) {
    fz_fill_image(ctx, reinterpret_cast<InkDevice*>(dev)->target, image, ctm, alpha, params);
}

void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs, const float* color,
                   float alpha, fz_color_params params) {
    fz_fill_image_mask(ctx, reinterpret_cast<InkDevice*>(dev)->target, image, ctm, cs, color, alpha, params);
}

}  // namespace

bool GlyphInk::samePlace(const Record& r, const fz_font* font, fz_point origin) {
    return r.font == font && std::fabs(r.origin.x - origin.x) <= kSamePlace && std::fabs(r.origin.y - origin.y) <= kSamePlace;
}

void GlyphInk::beginText(const fz_text* text) {
    if (text == lastText_) {
        repeating_ = lastTextStart_;
        return;
    }
    lastText_ = text;
    lastTextStart_ = records_.size();
    repeating_.reset();
}

void GlyphInk::record(const fz_font* font, fz_point origin, fz_rect ink) {
    if (repeating_) {
        // (A new text at the address of the last one is not a repetition: it parts at its first
        // glyph somewhere else.)
        if (*repeating_ < records_.size() && samePlace(records_[*repeating_], font, origin)) {
            Record& r = records_[(*repeating_)++];
            r.ink = unite(r.ink, ink);
            return;
        }
        repeating_.reset();
    }
    try {
        records_.push_back(Record{font, origin, ink});
        cells_.clear();
    } catch (const std::bad_alloc&) {
        failed_ = true;
    }
}

void GlyphInk::extendLast(fz_rect ink) {
    const size_t last = repeating_ ? *repeating_ : records_.size();
    if (last > 0 && last <= records_.size()) records_[last - 1].ink = unite(records_[last - 1].ink, ink);
}

std::optional<fz_rect> GlyphInk::at(const fz_font* font, fz_point origin) const {
    if (cursor_ < records_.size() && samePlace(records_[cursor_], font, origin)) {
        fz_rect ink = records_[cursor_++].ink;
        // The same glyph drawn again in the same place straight after (the structured text keeps
        // one character of it).
        while (cursor_ < records_.size() && samePlace(records_[cursor_], font, origin)) ink = unite(ink, records_[cursor_++].ink);
        return ink;
    }
    return search(font, origin);
}

std::optional<fz_rect> GlyphInk::search(const fz_font* font, fz_point origin) const {
    if (cells_.empty() && !records_.empty()) {
        try {
            cells_.reserve(records_.size());
            for (size_t i = 0; i < records_.size(); ++i)
                cells_.emplace_back(cellKey(cellOf(records_[i].origin.x), cellOf(records_[i].origin.y)), i);
        } catch (const std::bad_alloc&) {
            cells_.clear();
            // Without the index every record is looked at.
            std::optional<fz_rect> found;
            for (const Record& r : records_)
                if (samePlace(r, font, origin)) found = found ? unite(*found, r.ink) : r.ink;
            return found;
        }
        std::sort(cells_.begin(), cells_.end());
    }
    std::optional<fz_rect> found;
    size_t after = 0;
    // The cells within reach of the origin: one, or two along an axis when it lies near an edge.
    for (long long x = cellOf(origin.x - kSamePlace); x <= cellOf(origin.x + kSamePlace); ++x) {
        for (long long y = cellOf(origin.y - kSamePlace); y <= cellOf(origin.y + kSamePlace); ++y) {
            const long long key = cellKey(x, y);
            auto it = std::lower_bound(cells_.begin(), cells_.end(), std::pair<long long, size_t>(key, 0));
            for (; it != cells_.end() && it->first == key; ++it) {
                const Record& r = records_[it->second];
                if (!samePlace(r, font, origin)) continue;
                found = found ? unite(*found, r.ink) : r.ink;
                after = std::max(after, it->second + 1);
            }
        }
    }
    if (found) cursor_ = after;
    return found;
}

fz_device* newGlyphInkDevice(fz_context* ctx, fz_device* target, GlyphInk* ink) {
    InkDevice* dev = fz_new_derived_device(ctx, InkDevice);
    dev->target = target;
    dev->ink = ink;
    dev->super.fill_text = fillText;
    dev->super.stroke_text = strokeText;
    dev->super.clip_text = clipText;
    dev->super.clip_stroke_text = clipStrokeText;
    dev->super.ignore_text = ignoreText;
    dev->super.fill_image = fillImage;
    dev->super.fill_image_mask = fillImageMask;
    return &dev->super;
}

}  // namespace inkshade::detail
