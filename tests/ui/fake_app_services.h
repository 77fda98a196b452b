#pragma once
// The application model's collaborators for the widget tests: the real file access, decoding,
// picture wrapping and PDF intake, with a pipeline that detects a fixed list of names, an OCR
// engine that finds no pictures and reads a fixed line, a redactor that returns fixed bytes, a
// recorded clipboard, and gates that hold chosen steps open so the window can be seen while the
// model is busy.

#include "app/app_services.h"
#include "support/test_bridge.h"
#include "ui/dialogs.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <deque>
#include <functional>

namespace inkshade::test {

// Holds awaiting steps until it is opened.
class Gate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return open_; }
    void open() {
        open_ = true;
        emit opened();
    }
    QCoro::Task<void> pass() {
        if (!open_) co_await qCoro(this, &Gate::opened);
    }

signals:
    void opened();

private:
    bool open_ = false;
};

class FakePipeline final : public DetectionPipeline {
public:
    explicit FakePipeline(QStringList names) : names_(std::move(names)) {}
    QCoro::Task<QList<DetectedEntity>> detect(QString text, bool, QList<Span>, Progress) override {
        QList<DetectedEntity> found;
        for (const QString& name : names_) {
            for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + name.size())) {
                found.append(DetectedEntity(name, Span{at, at + name.size()}, EntityKind::person, 0.9,
                                            DetectorSource::ner));
            }
        }
        std::sort(found.begin(), found.end(),
                  [](const DetectedEntity& a, const DetectedEntity& b) { return a.span().start < b.span().start; });
        co_return found;
    }
    QCoro::Task<void> dispose() override { co_return; }

private:
    QStringList names_;
};

class FakeReader final : public PageReader {
public:
    explicit FakeReader(Gate* gate) : gate_(gate) {}
    QCoro::Task<QList<PageRect>> detectTextRegions(PdfPage) override {
        if (gate_) co_await gate_->pass();
        co_return QList<PageRect>{};
    }
    QCoro::Task<PageText> read(PdfPage, Progress, std::optional<QList<PageRect>>) override {
        const QString text = QStringLiteral("写真の中の山田太郎");
        co_return PageText(text, QList<PageRect>(text.size(), PageRect{10, 20, 20, 10}));
    }
    QCoro::Task<void> dispose() override { co_return; }

private:
    Gate* gate_;
};

class FakeServices final : public AppServices {
public:
    // The names every document's detection finds.
    QStringList names = {QStringLiteral("山田太郎"), QStringLiteral("佐藤花子"), QStringLiteral("鈴木一郎")};
    // When set, every file read waits for it; so does the OCR engine's region search.
    Gate* readGate = nullptr;
    Gate* ocrGate = nullptr;
    QStringList clipboard;
    int redactions = 0;
    QStringList reads;

    QCoro::Task<std::unique_ptr<DetectionPipeline>> createPipeline() override {
        co_return std::make_unique<FakePipeline>(names);
    }
    QCoro::Task<std::unique_ptr<PageReader>> createPageReader() override {
        co_return std::make_unique<FakeReader>(ocrGate);
    }
    QCoro::Task<QByteArray> readFile(QString path) override {
        reads << path;
        if (readGate) co_await readGate->pass();
        QCoro::Task<QByteArray> reading = real_->readFile(path);
        co_return co_await std::move(reading);
    }
    QCoro::Task<void> writeFile(QString path, QByteArray bytes) override {
        return real_->writeFile(std::move(path), std::move(bytes));
    }
    QCoro::Task<std::optional<QString>> decodeText(QByteArray bytes) override {
        return real_->decodeText(std::move(bytes));
    }
    QCoro::Task<WrappedPicture> wrapImageInPdf(QByteArray bytes) override {
        return real_->wrapImageInPdf(std::move(bytes));
    }
    QCoro::Task<PdfLoadResult> loadPdf(QByteArray bytes, ReadEmbedded readEmbedded, ReadByOcr readByOcr,
                                       Progress progress) override {
        return real_->loadPdf(std::move(bytes), std::move(readEmbedded), std::move(readByOcr), std::move(progress));
    }
    QCoro::Task<bool> hasTextBearingAnnotations(QByteArray bytes, const PdfDocument& document) override {
        return real_->hasTextBearingAnnotations(std::move(bytes), document);
    }
    QCoro::Task<PdfRedactResult> redact(const PdfDocument&, bool, QList<EntityGroupPtr>, bool keepPageImages,
                                        QMap<int, PageText>, std::optional<QSize>, double, Progress) override {
        ++redactions;
        PdfRedactResult result;
        result.pdf = QByteArrayLiteral("%PDF-redacted");
        if (keepPageImages) result.pageImages = {QByteArrayLiteral("PNG-redacted")};
        co_return result;
    }
    void setClipboardText(const QString& text) override { clipboard << text; }

private:
    std::shared_ptr<AppServices> real_ = AppServices::standard(test::bridge());
};

// Answers the screens' questions from queues, and records what was asked.
class FakeDialogs final : public Dialogs {
public:
    struct Asked {
        QString kind;  // "open", "save", "folder", "check"
        QString first;  // the filter label, the suggested name, the confirm label
        QString second;  // the extensions joined by ",", the save group, the message
    };
    std::deque<QStringList> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<bool> checkAnswers;
    QList<Asked> asked;

    QCoro::Task<QStringList> openFiles(QWidget*, FileGroup group) override {
        asked.append({QStringLiteral("open"), group.label, group.extensions.join(QLatin1Char(','))});
        co_return take(openAnswers, QStringList());
    }
    QCoro::Task<std::optional<QString>> saveFile(QWidget*, QString suggestedName, FileGroup group) override {
        asked.append({QStringLiteral("save"), suggestedName, group.label + QLatin1Char(':') + group.extensions.join(',')});
        co_return take(saveAnswers, std::optional<QString>());
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, QString confirmLabel) override {
        asked.append({QStringLiteral("folder"), confirmLabel, QString()});
        co_return take(folderAnswers, std::optional<QString>());
    }
    QCoro::Task<bool> finalCheck(QWidget*, QString confirmLabel, QString message) override {
        asked.append({QStringLiteral("check"), confirmLabel, message});
        co_return take(checkAnswers, false);
    }

private:
    template <typename T>
    static T take(std::deque<T>& queue, T otherwise) {
        if (queue.empty()) return otherwise;
        T answer = std::move(queue.front());
        queue.pop_front();
        return answer;
    }
};

}  // namespace inkshade::test
