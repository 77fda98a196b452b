#include "pdf/ocr/ocr_engine.h"

#include "pdf/ocr/embedded_text.h"
#include "pdf/pdf_engine.h"
#include "core/large_buffer.h"
#include "core/serial_worker.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace inkshade {

OcrException::OcrException(QString message) : Exception(QStringLiteral("OcrException"), std::move(message)) {}

QString OcrException::modelsMissing() { return QStringLiteral("OCR のモデルが見つかりません"); }
QString OcrException::cannotRender() { return QStringLiteral("ページを画像にできません"); }
QString OcrException::cannotReadBack() { return QStringLiteral("画像を取り出せません"); }

namespace {

constexpr double kReadScale = 3;    // pixels per point of the page read by OCR
constexpr double kRegionScale = 1;  // pixels per point of the page searched for text regions
constexpr int kLineHeight = 48;
constexpr int kMinLineWidth = 16;
constexpr int kMaxLineWidth = 2400;
constexpr std::array<double, 3> kDetMean{0.485, 0.456, 0.406};
constexpr std::array<double, 3> kDetDeviation{0.229, 0.224, 0.225};
constexpr std::array<double, 3> kRecMean{0.5, 0.5, 0.5};
constexpr std::array<double, 3> kRecDeviation{0.5, 0.5, 0.5};

// The character list's lines: split at LF, CR LF or CR, a final line end adding no entry.
QStringList dictionaryLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r') continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.append(text.mid(start));
    return lines;
}

// A side of a page at s pixels per point, truncated to whole pixels. A side beyond what an int
// holds (a damaged or hostile page size) becomes INT_MAX, which the PDF engine refuses to render.
int pixelsOf(double points, double s) {
    const double pixels = std::trunc(points * s);
    if (!(pixels > 0)) return 0;
    return pixels >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(pixels);
}

// The whole page at s pixels per point.
QCoro::Task<QImage> renderPage(const PdfPage& page, const PdfPageInfo& info, double s) {
    const QSize size(pixelsOf(info.width, s), pixelsOf(info.height, s));
    QImage picture;
    try {
        picture = co_await page.render(size);
    } catch (const PdfEngineException&) {
        throw OcrException(OcrException::cannotRender());
    }
    if (picture.isNull()) throw OcrException(OcrException::cannotRender());
    co_return picture;
}

// Rows of the normalized picture drawn by one task: a page-sized picture is drawn in bands at once.
constexpr int kBandRows = 256;

std::vector<float> normalize(const QImage& picture, int w, int h, const std::array<double, 3>& mean,
                             const std::array<double, 3>& deviation, const std::optional<OcrBox>& src) {
    // Each byte value maps to one float per channel; computed in double as written.
    std::array<std::array<float, 256>, 3> table;
    for (size_t c = 0; c < 3; ++c)
        for (int b = 0; b < 256; ++b) table[c][size_t(b)] = float((b / 255.0 - mean[c]) / deviation[c]);
    const QRectF source = src ? QRectF(src->left, src->top, src->right - src->left, src->bottom - src->top) : QRectF(picture.rect());
    const size_t plane = size_t(w) * size_t(h);
    std::vector<float> values = largeVector<float>(3 * plane);
    float* const red = values.data();
    float* const green = red + plane;
    float* const blue = green + plane;
    std::atomic<bool> failed = false;

    // Rows [first, first + rows): the picture is drawn scaled into (0, 0, w, h) of a canvas that
    // shows only these rows, then read back.
    auto band = [&](int first) {
        const int rows = std::min(kBandRows, h - first);
        // The page pictures are opaque, so premultiplied and straight RGBA hold the same bytes.
        QImage canvas(w, rows, QImage::Format_RGBA8888_Premultiplied);
        if (canvas.isNull()) {
            failed = true;
            return;
        }
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(0, -first);
            painter.drawImage(QRectF(0, 0, w, h), picture, source);
        }
        for (int y = 0; y < rows; ++y) {
            const uchar* row = canvas.constScanLine(y);
            const size_t base = size_t(first + y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                const uchar* px = row + 4 * x;
                red[base + size_t(x)] = table[0][px[0]];
                green[base + size_t(x)] = table[1][px[1]];
                blue[base + size_t(x)] = table[2][px[2]];
            }
        }
    };
    QList<int> bands;
    for (int first = 0; first < h; first += kBandRows) bands.append(first);
    if (bands.size() == 1)
        band(0);
    else
        QtConcurrent::blockingMap(bands, band);
    if (failed) throw OcrException(OcrException::cannotReadBack());
    return values;
}

}  // namespace

namespace {

// Runs the work on the application's thread pool.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> onPool(F work) {
    return runOnPool(QThreadPool::globalInstance(), std::move(work));
}

}  // namespace

// Not a coroutine itself: it takes arrays (GCC 12 coroutines: see serial_worker.h).
QCoro::Task<std::vector<float>> OcrEngine::_normalized(QImage picture, int w, int h, std::array<double, 3> mean,
                                                      std::array<double, 3> deviation, std::optional<OcrBox> src) {
    // Drawing and reading back a page-sized picture takes a while: it runs on the thread pool.
    return onPool([picture = std::move(picture), w, h, mean, deviation, src] {
        return normalize(picture, w, h, mean, deviation, src);
    });
}

PageRect OcrEngine::_toPdfRect(const OcrBox& box, double s, double pageHeight) {
    return PageRect{box.left / s, pageHeight - box.top / s, box.right / s, pageHeight - box.bottom / s};
}

QStringList OcrEngine::_dictionaryLines(const QString& text) { return dictionaryLines(text); }

QCoro::Task<QList<OcrBox>> OcrEngine::_detect(QImage picture) {
    const int W = picture.width();
    const int H = picture.height();
    const int tw = std::max(32, W / 32 * 32);
    const int th = std::max(32, H / 32 * 32);
    std::vector<float> input = co_await _normalized(std::move(picture), tw, th, kDetMean, kDetDeviation);
    // The shape is built outside the co_await (GCC 12 coroutines: see serial_worker.h).
    std::vector<std::int64_t> shape{1, 3, th, tw};
    const std::vector<double> output = co_await _run(detSession_, std::move(input), std::move(shape));
    // Named before it is awaited (GCC 12 coroutines: see serial_worker.h).
    auto boxesOf = [&output, W, H, tw, th] {
        std::vector<float> map = largeVector<float>(size_t(tw) * size_t(th));
        const size_t n = std::min(map.size(), output.size());
        for (size_t i = 0; i < n; ++i) map[i] = float(output[i]);
        return OcrBoxes::fromProbabilityMap(map, tw, th, W, H, double(W) / tw, double(H) / th);
    };
    auto boxing = onPool(std::move(boxesOf));
    co_return co_await std::move(boxing);
}

QCoro::Task<std::optional<OcrLine>> OcrEngine::_recognizeLine(QImage picture, OcrBox box, double pageHeight) {
    const std::int64_t bw = std::int64_t(box.right) - box.left;
    const std::int64_t bh = std::int64_t(box.bottom) - box.top;
    if (bw <= 3 || bh <= 3) co_return std::nullopt;
    const int tw = int(std::clamp<std::int64_t>(bw * kLineHeight / bh, kMinLineWidth, kMaxLineWidth));
    std::vector<float> input = co_await _normalized(std::move(picture), tw, kLineHeight, kRecMean, kRecDeviation, box);
    std::vector<std::int64_t> shape{1, 3, kLineHeight, tw};
    const std::vector<double> output = co_await _run(recSession_, std::move(input), std::move(shape));
    const int classes = int(dictionary_.size());
    const int steps = int(output.size() / size_t(classes));
    if (steps == 0) co_return std::nullopt;
    const QList<OcrChar> chars = OcrBoxes::decodeCtc(output, classes, dictionary_, steps, tw);
    if (chars.isEmpty()) co_return std::nullopt;
    OcrLine line;
    const double ratio = double(bw) / tw;
    const double top = pageHeight - box.top / kReadScale;
    const double bottom = pageHeight - box.bottom / kReadScale;
    const double margin = kInkMargin * (top - bottom);
    for (const OcrChar& c : chars) {
        line.text += c.text;
        line.rects.append(PageRect{(c.x0 * ratio + box.left) / kReadScale - margin, top + margin,
                                   (c.x1 * ratio + box.left) / kReadScale + margin, bottom - margin});
    }
    co_return line;
}

QCoro::Task<QList<PageRect>> OcrEngine::detectTextRegions(PdfPage page) {
    const PdfPageInfo info = co_await page.info();
    QImage picture = co_await renderPage(page, info, kRegionScale);
    const QList<OcrBox> boxes = co_await _detect(std::move(picture));
    QList<PageRect> regions;
    regions.reserve(boxes.size());
    for (const OcrBox& box : boxes) regions.append(_toPdfRect(box, kRegionScale, info.height));
    co_return regions;
}

QCoro::Task<PageText> OcrEngine::_read(PdfPage page, Progress progress,
                                       std::optional<QList<PageRect>> knownChars) {
    progress.throwIfCancelled();
    const PdfPageInfo info = co_await page.info();
    const QImage picture = co_await renderPage(page, info, kReadScale);
    QList<OcrBox> boxes = co_await _detect(picture);
    if (knownChars) {
        QList<OcrBox> kept;
        for (const OcrBox& box : boxes)
            if (EmbeddedText::isOrphan(_toPdfRect(box, kReadScale, info.height), *knownChars)) kept.append(box);
        boxes = std::move(kept);
    }
    progress.report(0.4);
    QString text;
    QList<PageRect> rects;
    const qsizetype n = boxes.size();
    for (qsizetype i = 0; i < n; ++i) {
        progress.throwIfCancelled();
        progress.report(0.4 + 0.6 * double(i) / double(n));
        std::optional<OcrLine> line = co_await _recognizeLine(picture, boxes[i], info.height);
        if (!line) continue;
        if (!text.isEmpty()) {
            text += u'\n';
            rects.append(PageRect{});
        }
        text += line->text;
        rects.append(line->rects);
    }
    co_return PageText(std::move(text), std::move(rects));
}

// --- models ------------------------------------------------------------------------------------

const QString OcrEngine::kDetectorKey = QStringLiteral("assets/ocr/det.onnx");
const QString OcrEngine::kRecognizerKey = QStringLiteral("assets/ocr/japan_rec.onnx");
const QString OcrEngine::kDictionaryKey = QStringLiteral("assets/ocr/japan_dict.txt");

namespace {

// Made outside the coroutines (GCC 12 coroutines: see serial_worker.h).
[[noreturn]] void throwModelsMissing() { throw OcrException(OcrException::modelsMissing()); }
[[noreturn]] void throwNoInput() { throw InferenceException(QStringLiteral("the model has no input")); }
[[noreturn]] void throwNoOutput() { throw InferenceException(QStringLiteral("the model gave no output")); }
QStringList dictionaryOf(const QString& text) {
    QStringList dictionary{QStringLiteral("<blank>")};
    dictionary.append(dictionaryLines(text));
    dictionary.append(QStringLiteral(" "));
    return dictionary;
}

}  // namespace

OcrEngine::OcrEngine(InferenceSession detSession, InferenceSession recSession, QStringList dictionary)
    : detSession_(std::move(detSession)), recSession_(std::move(recSession)), dictionary_(std::move(dictionary)) {}

InferenceOptions OcrEngine::_options() { return InferenceOptions::cpu(); }

QCoro::Task<QString> OcrEngine::_probeAssetPrefix(AssetLoader assets) {
    const std::optional<QString> prefix = co_await assets.probePrefix(kDictionaryKey);
    if (!prefix) throwModelsMissing();
    co_return *prefix;
}

QCoro::Task<QString> OcrEngine::_assetPrefix(AssetLoader assets) {
    const std::optional<QString> prefix = co_await assets.keptPrefix(kDictionaryKey);
    if (!prefix) throwModelsMissing();
    co_return *prefix;
}

QCoro::Task<std::unique_ptr<OcrEngine>> OcrEngine::fromAssets(AssetLoader assets, InferenceBridge& bridge) {
    const QString prefix = co_await _assetPrefix(assets);
    // Each session closes itself when a later step fails.
    QByteArray detModel = co_await assets.loadBytes(prefix + kDetectorKey);
    InferenceSession det = co_await InferenceSession::open(bridge, std::move(detModel), _options());
    QByteArray recModel = co_await assets.loadBytes(prefix + kRecognizerKey);
    InferenceSession rec = co_await InferenceSession::open(bridge, std::move(recModel), _options());
    QStringList dictionary = dictionaryOf(co_await assets.loadText(prefix + kDictionaryKey));
    co_return std::unique_ptr<OcrEngine>(new OcrEngine(std::move(det), std::move(rec), std::move(dictionary)));
}

QCoro::Task<std::vector<double>> OcrEngine::_run(const InferenceSession& session, std::vector<float> values,
                                                 std::vector<std::int64_t> shape) {
    if (session.inputNames().isEmpty()) throwNoInput();
    if (session.outputNames().isEmpty()) throwNoOutput();
    // One call makes the input tensor, runs the session and reads the first output in the model's
    // order; the tensors are gone when it completes, whether it succeeded or failed.
    std::map<QString, TensorValues> inputs;
    inputs.emplace(session.inputNames().first(), TensorValues{std::move(values), std::move(shape)});
    QCoro::Task<std::optional<std::vector<double>>> running = session.infer(std::move(inputs), session.outputNames().first());
    std::optional<std::vector<double>> result = co_await std::move(running);
    if (!result) throwNoOutput();
    co_return std::move(*result);
}

QCoro::Task<void> OcrEngine::dispose() {
    co_await detSession_.close();
    co_await recSession_.close();
}

}  // namespace inkshade
