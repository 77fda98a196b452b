/*
 * Reads a PDF's streams straight from its bytes and inflates them through zlib piece by piece.
 * forEachRaw cuts the file at "stream" and "endstream" keywords without parsing any object.
 * inflate drives zlib through a 64 KB output buffer and hands each piece to a sink that may stop
 * it. inflatedContains is built on inflate and carries the tail of each piece into the next, so a
 * match split across two pieces is still found.
 */
#include "pdf/pdf_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace inkshade {

void PdfStreams::forEachRaw(const QByteArray& pdf, const std::function<bool(QByteArrayView raw)>& visit) {
    const qsizetype n = pdf.size();
    qsizetype p = 0;
    for (;;) {
        const qsizetype k = pdf.indexOf("stream", p);
        if (k == -1) return;
        p = k + 6;
        if (k > 0 && pdf[k - 1] == 'd') continue;  // the end of "endstream"
        // One optional CR, then one optional LF, are skipped, so both CRLF and LF line ends after
        // the keyword are left out of the stream's bytes.
        if (p < n && pdf[p] == '\r') ++p;
        if (p < n && pdf[p] == '\n') ++p;
        const qsizetype e = pdf.indexOf("endstream", p);
        if (e == -1) return;
        if (!visit(QByteArrayView(pdf.constData() + p, e - p))) return;
        p = e + 9;
    }
}

bool PdfStreams::inflate(QByteArrayView input, const std::function<bool(QByteArrayView piece)>& sink) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    char out[64 * 1024];
    qsizetype remaining = input.size();
    const char* next = input.data();
    int status = Z_OK;
    while (status == Z_OK) {
        if (z.avail_in == 0 && remaining > 0) {
            // avail_in is a uInt, so long input is fed in chunks of at most 2^30 bytes, each one
            // only after zlib has used up the last.
            const uInt chunk = uInt(std::min<qsizetype>(remaining, 1 << 30));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
            z.avail_in = chunk;
            next += chunk;
            remaining -= chunk;
        }
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        status = ::inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof out - z.avail_out);
        if (status != Z_OK && status != Z_STREAM_END) break;  // damaged, or not zlib at all
        if (produced > 0 && !sink(QByteArrayView(out, produced))) {
            status = Z_OK;  // stopped by the sink: not inflated to its end
            break;
        }
        if (status == Z_OK && produced == 0 && z.avail_in == 0 && remaining == 0) break;  // input ended early
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

bool PdfStreams::inflatedContains(QByteArrayView input, QByteArrayView needle) {
    QByteArray window;  // the tail of the previous piece, so that a match across pieces is found
    const qsizetype keep = needle.size() - 1;
    bool found = false;
    inflate(input, [&](QByteArrayView piece) {
        window.append(piece);
        found = window.indexOf(needle) >= 0;
        // Only the last needle size − 1 bytes can start a match that ends in the next piece: with
        // a 5-byte needle, 4 bytes are kept.
        if (window.size() > keep) window.remove(0, window.size() - keep);
        return !found;
    });
    return found;
}

}  // namespace inkshade
