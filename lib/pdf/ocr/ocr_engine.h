#pragma once

#include "core/asset_loader.h"
#include "core/exception.h"
#include "core/inference_bridge.h"
#include "core/inference_session.h"
#include "core/ocr/ocr_boxes.h"
#include "core/progress.h"
#include "core/test_access.h"
#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace inkshade {


// A page that OCR could not read. Text form: "OcrException: " and the message.
class OcrException : public Exception {
public:
    explicit OcrException(QString message);

    // The messages.
    static QString modelsMissing();   // no asset prefix lets the character list load
    static QString cannotRender();    // the PDF engine gives no rendering of the page
    static QString cannotReadBack();  // a scaled picture cannot be read back
};

// One recognized line: its text and one rectangle per UTF-16 unit of it, in page points.
struct OcrLine {
    QList<PageRect> rects;
    QString text;
};

// Reads the text of PDF pages from renderings: the detection model finds text regions, the
// recognition model reads each region as one line, and every recognized character gets a rectangle
// on the page. Owns its two inference sessions; `dispose` closes them, and an engine destroyed
// without `dispose` closes them in the background. Calls for different pages may interleave:
// nothing but the sessions and the dictionary is kept between calls. Every tensor of a model run is
// released when the run ends, failures included; pictures are values that end with the operation.
class OcrEngine {
public:
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    static const QString kDetectorKey;    // "assets/ocr/det.onnx"
    static const QString kRecognizerKey;  // "assets/ocr/japan_rec.onnx"
    static const QString kDictionaryKey;  // "assets/ocr/japan_dict.txt"

    // Safety margin of every recognized character's rectangle on each side, in heights of its line
    // box. The recognizer places a character only to within about one time step (a sixth of the
    // line's height) and the detector's box can be tighter than large glyphs: on Japanese lines
    // drawn in six faces from 8 to 32 points, clean and scanned, ink of a character lay up to 0.17
    // line heights beyond the boundary with its neighbour, 0.19 before the box's left edge and 0.2
    // above its top.
    static constexpr double kInkMargin = 0.2;

    // Opens both models on `bridge` and reads the character list under the asset prefix. When a
    // step fails after a session was opened, the sessions already opened are closed before the
    // failure passes on.
    static QCoro::Task<std::unique_ptr<OcrEngine>> fromAssets(AssetLoader assets, InferenceBridge& bridge);

    // The text regions of the page, found on a rendering at 1 pixel per point, in page points.
    QCoro::Task<QList<PageRect>> detectTextRegions(PdfPage page);
    // The page's text read from a rendering at 3 pixels per point, one line per detected box, lines
    // joined by "\n" with the zero rectangle. With `knownChars`, only the boxes that overlap none of
    // them are read. Tests for cancellation at the start and before every line.
    QCoro::Task<PageText> _read(PdfPage page, Progress progress,
                                std::optional<QList<PageRect>> knownChars = std::nullopt);

    // Closes the detection session, then the recognition session.
    QCoro::Task<void> dispose();

    const InferenceSession& detSession() const { return detSession_; }
    const InferenceSession& recSession() const { return recSession_; }

    // Class k of the recognizer is entry k: "<blank>", the character list, " ".
    const QStringList& dictionary() const { return dictionary_; }

private:
    friend struct TestAccess<OcrEngine>;

    // "" or "packages/inkshade/": the first under which the character list loads, found once per
    // process and kept; a failed probe keeps nothing. Fails with `OcrException` (modelsMissing) when
    // neither loads.
    static QCoro::Task<QString> _assetPrefix(AssetLoader assets = AssetLoader());
    // The probe itself, without the kept prefix.
    static QCoro::Task<QString> _probeAssetPrefix(AssetLoader assets);
    // The session options of every model: the CPU provider alone.
    static InferenceOptions _options();

    // Text boxes in the picture's pixels, in reading order.
    QCoro::Task<QList<OcrBox>> _detect(QImage picture);
    // The line in one box of a page rendered at 3 pixels per point, or none when the box is too
    // small or nothing is recognized in it. The characters' rectangles tile the box from its left
    // edge to its right edge (boundaries halfway between recognized characters) and have its
    // height, each grown on every side by `kInkMargin` so that it covers the ink of its glyph.
    QCoro::Task<std::optional<OcrLine>> _recognizeLine(QImage picture, OcrBox box, double pageHeight);
    // The picture (or its box `src`) scaled into w x h with bilinear filtering, as three planes of
    // w * h values (red, green, blue), each (byte / 255 - mean) / deviation.
    static QCoro::Task<std::vector<float>> _normalized(QImage picture, int w, int h, std::array<double, 3> mean,
                                                       std::array<double, 3> deviation,
                                                       std::optional<OcrBox> src = std::nullopt);
    // A box of a page rendered at s pixels per point, in page points.
    static PageRect _toPdfRect(const OcrBox& box, double s, double pageHeight);

    // One model run: the values as a float tensor of the shape under the session's first input name;
    // completes with the first output's values, flattened. Every tensor of the run is released
    // before it completes or fails.
    static QCoro::Task<std::vector<double>> _run(const InferenceSession& session, std::vector<float> values,
                                                 std::vector<std::int64_t> shape);

    // The character list's lines: split at LF, CR LF or CR, a final line end adding no entry.
    static QStringList _dictionaryLines(const QString& text);

    OcrEngine(InferenceSession detSession, InferenceSession recSession, QStringList dictionary);

    InferenceSession detSession_;
    InferenceSession recSession_;
    QStringList dictionary_;
};

}  // namespace inkshade
