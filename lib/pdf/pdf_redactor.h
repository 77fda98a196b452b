#pragma once

// The redacted form of a PDF document: every page rendered to a picture, the occurrences of masked
// strings covered by black boxes (optionally carrying their tokens), the pictures written as the
// pages of a new PDF without any text, and that PDF opened again to make sure no text can be
// extracted from it. Whenever it cannot be sure that every occurrence is covered, it refuses to
// give output.

#include "core/enum_table.h"
#include "core/exception.h"
#include "core/model.h"
#include "core/progress.h"
#include "core/test_access.h"
#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"
#include "pdf/pdf_text_locator.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPainter;

namespace inkshade {

// Why a redaction was refused. Every value has a Japanese message for the user.
enum class PdfRedactError { renderFailed, verificationFailed, unsupportedRotation, coverageIncomplete, pageStraddling };

template <>
struct EnumTable<PdfRedactError> {
    static constexpr std::string_view type = "PdfRedactError";
    // Each value's name and its message.
    static constexpr std::array<EnumMessageEntry, 5> entries{{
        {"renderFailed", u"黒塗りPDFの生成に失敗しました"},
        {"verificationFailed", u"黒塗り検証に失敗しました（マスク対象文字列が抽出可能なため出力を中止）"},
        {"unsupportedRotation", u"回転ページを含むPDFの黒塗りは未対応です（塗り漏れの恐れがあるため出力を中止）"},
        {"coverageIncomplete", u"一部の検出箇所の位置を特定できませんでした（塗り漏れの恐れがあるため出力を中止）"},
        {"pageStraddling",
         u"ページ境界をまたぐ検出箇所があるため黒塗りできません（テキスト書き出しでは置換されます。塗り漏れ防止のためPDF出力を中止）"},
    }};
};
static_assert(enumCount<PdfRedactError> == indexOf(PdfRedactError::pageStraddling) + 1);

inline constexpr int kPdfRedactErrorCount = enumCount<PdfRedactError>;

// Carries a `PdfRedactError` to the application. Text form: "PdfRedactException: " and the
// reason's message (`message(error)`); `valueName` and `toString` give the reason's name.
class PdfRedactException : public ReasonException<PdfRedactError> {
public:
    explicit PdfRedactException(PdfRedactError error)
        : ReasonException(QStringLiteral("PdfRedactException"), error) {}
};

struct PdfRedactResult {
    // The redacted PDF: one picture per page, no text.
    QByteArray pdf;
    // Black rectangles drawn on all pages, each counted every time it is drawn.
    int boxCount = 0;
    // The PNG of every page in page order when they were asked for; empty otherwise.
    QList<QByteArray> pageImages;
    // Entries of the OCR page map that was passed in.
    int ocrPageCount = 0;
};

// What a redaction is asked for besides its document and groups.
struct PdfRedactOptions {
    // Write each group's token inside its boxes.
    bool drawTokens = false;
    // Keep the PNG of every page in the result.
    bool keepPageImages = false;
    // The pages whose text came wholly or partly from OCR, by page index from 0.
    QMap<int, PageText> ocrPages;
    // The pixel size of page 0; without it page 0 is rendered at `scale` like the others.
    std::optional<QSize> firstPageSize;
    // Pixels per point of the pages' pictures.
    double scale = 2;
    Progress progress;
};

// Stateless: only static operations.
class PdfRedactor {
public:
    PdfRedactor() = delete;

    // Redacts `document` (only read; it must stay open until the task completes). Every occurrence
    // of a surface of a group decided `mask` is covered unless an overlapping occurrence of an
    // undecided or kept surface on the same page is longer, or as long and earlier. Page 0 is
    // rendered at `firstPageSize` pixels when given, every other page at `scale` pixels per point.
    // Fails with `PdfRedactException`, with `Cancelled` (tested before each page), or with the
    // unchanged failure of the PDF engine or the PDF writer.
    static QCoro::Task<PdfRedactResult> redact(const PdfDocument& document, QList<EntityGroupPtr> groups,
                                               PdfRedactOptions options);

private:
    friend struct TestAccess<PdfRedactor>;

    // One page rendered with its boxes (and tokens) drawn: `boxCounter` is called once for every
    // rectangle filled. The picture is `pixelSize` when given, else the page's size in points
    // times `scale`, each side cut to an integer. Fails with `PdfRedactException`
    // (`renderFailed`) when the page cannot be rendered or its picture would hold more than
    // `PdfPicture::kMaxPixels` pixels.
    static QCoro::Task<QImage> _rasterize(bool drawTokens, QList<PdfTextHit> hits, std::function<void()> boxCounter,
                                          PdfPage page, std::optional<QSize> pixelSize,
                                          QHash<QString, QString> tokens, double scale);

    // Draws `token` in white, centred in `r` (canvas pixels), in the application's default font at
    // 0.65 of r's height (at most 12 × s); draws nothing when that size is under 4 × s or the
    // token is wider than r less 2 × s. `s` is the rendering's pixels per point (vertical).
    static void _drawToken(QPainter& canvas, const QString& token, const QRectF& r, double s);

    // Opens the written PDF again and fails with `PdfRedactException` (`verificationFailed`) when
    // it cannot be opened or read, or when its text contains a mask surface or any character
    // outside the whitespace set.
    static QCoro::Task<void> _verify(QByteArray pdf, QStringList maskSurfaces);

    // The picture as PNG bytes; empty when it cannot be encoded.
    static QByteArray _encodePng(const QImage& picture);
};

}  // namespace inkshade
