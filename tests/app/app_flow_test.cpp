// The whole flow with the real collaborators and the fixture models: a PDF with a text layer, a
// scanned page, a picture and a Shift_JIS text file opened together, analysed, every group
// masked, the current document redacted, and every document exported. No written PDF may hold
// extractable text, and no masked surface may remain in any masked text.

#include "app/app_model.h"

#include "app/fake_services.h"
#include "core/surface_matcher.h"
#include "pdf/ocr/ocr_engine.h"
#include "pdf/picture_test_support.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

using namespace inkshade;
using namespace inkshade::testing;

namespace {

QByteArray fixtureFile(const QString& path) {
    QFile file(QStringLiteral(INKSHADE_FIXTURES "/") + path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// An asset root with the real text detector and the fixture recognizer that reads every line as
// "山田太郎様".
class OcrAssets {
public:
    OcrAssets() {
        QDir(dir_.path()).mkpath(QStringLiteral("assets/ocr"));
        link(QStringLiteral(INKSHADE_SOURCE_DIR "/assets/ocr/det.onnx"), OcrEngine::kDetectorKey);
        link(QStringLiteral(INKSHADE_FIXTURES "/ocr/rec_const.onnx"), OcrEngine::kRecognizerKey);
        link(QStringLiteral(INKSHADE_FIXTURES "/ocr/dict_const.txt"), OcrEngine::kDictionaryKey);
    }
    AssetLoader loader() const { return AssetLoader(dir_.path()); }

private:
    void link(const QString& target, const QString& key) {
        EXPECT_TRUE(QFile::link(target, QDir(dir_.path()).filePath(key))) << key.toStdString();
    }
    QTemporaryDir dir_;
};

// A photographed page: dark lines of text on white.
QByteArray picturePage() {
    QImage image(1200, 900, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(56);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(80, 200, QStringLiteral("山田太郎様へのご案内"));
    p.drawText(80, 400, QStringLiteral("東京都千代田区丸の内一丁目"));
    p.end();
    return encodePicture(image, "PNG");
}

QStringList maskedSurfaces(const AppModel& model) {
    QStringList out;
    for (const EntityGroupPtr& g : model.groups()) {
        if (g->decision == MaskDecision::mask) out.append(g->surfaces.items());
    }
    return out;
}

}  // namespace

TEST(AppFlow, OpenAnalyseMaskRedactAndExportWithRealComponents) {
    OcrAssets ocr;
    auto services = AppServices::standard(test::bridge(), AssetLoader(QStringLiteral(INKSHADE_FIXTURES "/ner/tagging")),
                                          ocr.loader());
    AppModel model(services);
    TestFolder in;
    TestFolder out;
    TestFolder texts;
    const QStringList paths{
        in.write("contract.pdf", textPdf({"Contact: taro@example.com (office)", "Tel 03-1234-5678 (desk)"})),
        in.write("scan.pdf", fixtureFile("ocr/scanned.pdf")),
        in.write("photo.png", picturePage()),
        in.write("notice.txt", fixtureFile("text/sample.cp932.txt")),
    };
    runTask(model.load(paths));
    ASSERT_EQ(model.documents().size(), 4) << model.toast().value_or("").toStdString();
    EXPECT_EQ(model.toast(), std::optional<QString>("4ファイルを読み込みました（全4ファイル）"));
    EXPECT_TRUE(model.documents()[3]->text.startsWith(QStringLiteral("個人情報の取り扱いに関するお知らせ")));
    EXPECT_EQ(model.ocrPages(), (DocumentPages{{"scan.pdf", {1}}, {"photo.png", {1}}}));
    EXPECT_TRUE(model.documents()[2]->isImage);

    ASSERT_TRUE(waitUntil([&] { return !model.analysisPending(); }, 120000));
    for (const LoadedDocumentPtr& d : model.documents()) EXPECT_TRUE(d->analyzed) << d->name.toStdString();
    ASSERT_FALSE(model.groups().isEmpty()) << model.toast().value_or("").toStdString();

    // What OCR read is masked too: a hand-made group for the name on the scanned pages.
    model.setPendingSelection(QStringLiteral("山田太郎"));
    model.addManualSelection();
    model.maskAll();
    ASSERT_TRUE(model.canExport());
    const QStringList masked = maskedSurfaces(model);
    EXPECT_TRUE(masked.contains(QStringLiteral("taro@example.com")));

    // The current document's redacted output, as the masked view makes it.
    model.setPreviewMode(PreviewMode::masked);
    runTask(model.ensureRedacted());
    const LoadedDocumentPtr current = model.currentDocument();
    ASSERT_TRUE(current->redactedPdf.has_value()) << model.toast().value_or("").toStdString();
    EXPECT_TRUE(model.toast()->startsWith("黒塗り ")) << model.toast()->toStdString();
    EXPECT_TRUE(model.toast()->endsWith("箇所・検証OK（マスク対象文字列の抽出0件）")) << model.toast()->toStdString();

    runTask(model.exportAll(true, out.root()));
    EXPECT_EQ(model.toast(), std::optional<QString>("4ファイルを書き出しました"));
    const QStringList written = QDir(out.root()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(written, (QStringList{"contract_masked.pdf", "notice_masked.txt", "photo_masked.png", "scan_masked.pdf"}));
    for (const QString& name : written) {
        QFile file(out.path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (name.endsWith(".pdf")) {
            PdfDocument pdf = runTask(PdfDocument::open(bytes));
            const QString text = runTask(PdfLoader::extractText(pdf));
            EXPECT_TRUE(isBlank(text)) << name.toStdString() << ": " << text.toStdString();
            runTask(pdf.release());
        } else if (name.endsWith(".png")) {
            EXPECT_FALSE(decodePicture(bytes, false).isNull());
        } else {
            const QString text = QString::fromUtf8(bytes);
            for (const QString& s : masked) EXPECT_FALSE(SurfaceMatcher::contains(s, text)) << s.toStdString();
        }
    }

    // Every document's masked text: no masked surface is left in any of them.
    runTask(model.exportAll(false, texts.root()));
    const QStringList textFiles = QDir(texts.root()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(textFiles.size(), 4);
    for (const QString& name : textFiles) {
        QFile file(texts.path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const QString& s : masked) EXPECT_FALSE(SurfaceMatcher::contains(s, text)) << name.toStdString() << ": " << s.toStdString();
    }

    runTask(model.closeAll());
    model.dispose();
}
