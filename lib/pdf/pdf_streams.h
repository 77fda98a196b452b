#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace inkshade {

// The streams of a PDF file read straight from its bytes, without the PDF engine: for the checks
// that look at what a file holds (form fields in compressed object streams, text left in a
// written file).
class PdfStreams {
public:
    PdfStreams() = delete;

    // Calls `visit` with the bytes of every stream of the file, in file order: what stands between
    // a "stream" keyword (and the line end after it) and the next "endstream". Stops when `visit`
    // answers false, or at a stream that has no end.
    static void forEachRaw(const QByteArray& pdf, const std::function<bool(QByteArrayView raw)>& visit);

    // Inflates `input` as one zlib stream, handing `sink` the output piece by piece (never more than
    // 64 KB at a time, so a stream that inflates to a great size is never held whole) until it
    // answers false. Whether the stream inflated to its end; false for data that is not a zlib
    // stream, is damaged or ends early. Bytes after the end of the compressed data are ignored.
    static bool inflate(QByteArrayView input, const std::function<bool(QByteArrayView piece)>& sink);

    // Whether `input`, inflated as above, holds `needle` (also across two pieces).
    static bool inflatedContains(QByteArrayView input, QByteArrayView needle);
};

}  // namespace inkshade
