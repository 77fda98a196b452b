#pragma once

// For the files of the PDF engine layer only: where the glyphs of a page put their ink. A device
// placed in front of the structured-text device passes every text call on to it and records, for
// every glyph drawn, the bounds of its transformed outline (grown by the stroke for stroked text),
// keyed by the glyph's origin as the structured-text device records it for its character. A
// character's box built from its origin, advance and font size misses ink whenever the glyph leaves
// its em square or the text matrix condenses, stretches or shears it; its ink bounds do not.

#include "pdf/pdf_engine_internal.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace inkshade::detail {

class GlyphInk {
public:
    // The union of the ink of the glyphs drawn in `font` at `origin` (the character's origin as the
    // structured-text device gives it), or none when no glyph was drawn there. Fastest when asked in
    // the order the glyphs were drawn, which is the order of the structured text's characters.
    std::optional<fz_rect> at(const fz_font* font, fz_point origin) const;

    // Whether recording ran out of memory: the records are then incomplete.
    bool failed() const { return failed_; }

    // (Called by the device.) A text drawn again right after itself (filled, then stroked or used as
    // a clip), which the structured text takes once, adds its ink to the records it made.
    void beginText(const fz_text* text);
    void record(const fz_font* font, fz_point origin, fz_rect ink);
    void extendLast(fz_rect ink);

private:
    struct Record {
        const fz_font* font;
        fz_point origin;
        fz_rect ink;
    };
    static bool samePlace(const Record& r, const fz_font* font, fz_point origin);
    std::optional<fz_rect> search(const fz_font* font, fz_point origin) const;

    std::vector<Record> records_;
    // (cell key, record index) sorted by key, made on the first lookup out of order.
    mutable std::vector<std::pair<long long, size_t>> cells_;
    mutable size_t cursor_ = 0;  // the record the next lookup in order will find
    const fz_text* lastText_ = nullptr;
    size_t lastTextStart_ = 0;
    std::optional<size_t> repeating_;  // while a text is recorded again: its next record
    bool failed_ = false;
};

// A device that records the ink of the glyphs drawn through it into `ink` and passes every text and
// image call on to `target` (which it neither closes nor drops). Every text call is recorded:
// filled, stroked, clipping and invisible text (MuPDF passes the glyphs of Type3 fonts that it draws
// itself as invisible text).
fz_device* newGlyphInkDevice(fz_context* ctx, fz_device* target, GlyphInk* ink);

}  // namespace inkshade::detail
