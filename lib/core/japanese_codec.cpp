/*
 * Decodes Shift_JIS and EUC-JP with the included lookup tables, each in one forward pass. ASCII
 * and half-width katakana are computed directly. A two-byte code becomes a row and a cell index
 * into a flat table. Any byte outside the accepted ranges, or any table entry with no mapping,
 * ends the call with no text.
 */
#include "core/japanese_codec.h"

#include <array>
#include <cstdint>

namespace inkshade {

namespace {

#include "core/japanese_codec_tables.inc"

constexpr char16_t kUnmapped = 0xFFFD;
constexpr int kShiftJisCells = 188;
constexpr int kEucJpCells = 94;

// `x` lies in [lo, hi].
constexpr bool within(unsigned x, unsigned lo, unsigned hi) { return x - lo <= hi - lo; }

// A1 gives U+FF61 and DF gives U+FF9F; callers check that range first.
constexpr char16_t halfWidthKatakana(unsigned b) { return static_cast<char16_t>(0xFF61 + (b - 0xA1)); }

// One output buffer sized for the worst case (one code unit per byte), written through a raw
// pointer and cut to what was written at the end.
class Output {
public:
    // This buffer cannot overflow: each decoded unit consumes at least one input byte, so there
    // are never more units than `byteCount`.
    explicit Output(qsizetype byteCount) : text_(byteCount, Qt::Uninitialized) {
        begin_ = reinterpret_cast<char16_t*>(text_.data());
        out_ = begin_;
    }
    void put(char16_t unit) { *out_++ = unit; }
    QString take() {
        text_.truncate(out_ - begin_);
        // Japanese text is mostly two bytes per unit: give the unused half back.
        if (text_.capacity() - text_.size() > 4096) text_.squeeze();
        return std::move(text_);
    }

private:
    QString text_;
    char16_t* begin_;
    char16_t* out_;
};

}  // namespace

std::optional<QString> decodeShiftJis(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* const end = p + bytes.size();
    Output out(bytes.size());
    while (p < end) {
        const unsigned b = *p;
        if (b < 0x80) {
            out.put(static_cast<char16_t>(b));
            ++p;
            continue;
        }
        if (within(b, 0xA1, 0xDF)) {
            out.put(halfWidthKatakana(b));
            ++p;
            continue;
        }
        unsigned row;
        if (within(b, 0x81, 0x9F)) {
            // Lead bytes 81-9F give rows 0-30 and E0-FC give rows 31-59, so the table's rows run
            // without a gap.
            row = b - 0x81;
        } else if (within(b, 0xE0, 0xFC)) {
            row = b - 0xC1;
        } else {
            return std::nullopt;  // 0x80, 0xA0, 0xFD-0xFF
        }
        if (end - p < 2) return std::nullopt;
        const unsigned t = p[1];
        unsigned cell;
        // Trail bytes 40-7E give cells 0-62 and 80-FC give cells 63-187, skipping 7F. For example,
        // 81 80 reads entry 63 of row 0.
        if (within(t, 0x40, 0x7E)) {
            cell = t - 0x40;
        } else if (within(t, 0x80, 0xFC)) {
            cell = t - 0x41;
        } else {
            return std::nullopt;
        }
        const char16_t unit = kShiftJisTable[row * kShiftJisCells + cell];
        // Codes that fall inside the valid ranges but have no character are marked in the table by
        // kUnmapped.
        if (unit == kUnmapped) return std::nullopt;
        out.put(unit);
        p += 2;
    }
    return out.take();
}

std::optional<QString> decodeEucJp(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* const end = p + bytes.size();
    Output out(bytes.size());
    while (p < end) {
        const unsigned b = *p;
        if (b < 0x80) {
            out.put(static_cast<char16_t>(b));
            ++p;
            continue;
        }
        // Every non-ASCII form takes two bytes, so a lone high byte at the end fails before its
        // kind is checked.
        if (end - p < 2) return std::nullopt;
        const unsigned next = p[1];
        if (within(b, 0xA1, 0xFE)) {
            if (!within(next, 0xA1, 0xFE)) return std::nullopt;
            // The table is a 94 by 94 grid: A1 A1 reads entry 0 and A2 A1 reads entry 94.
            const char16_t unit = kEucJpTable[(b - 0xA1) * kEucJpCells + (next - 0xA1)];
            if (unit == kUnmapped) return std::nullopt;
            out.put(unit);
        } else if (b == 0x8E) {
            if (!within(next, 0xA1, 0xDF)) return std::nullopt;
            out.put(halfWidthKatakana(next));
        } else {
            return std::nullopt;  // 0x8F (JIS X 0212), 0x80-0x8D, 0x90-0xA0, 0xFF
        }
        p += 2;
    }
    return out.take();
}

}  // namespace inkshade
