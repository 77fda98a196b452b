#pragma once
// The whole window (root view, main window, real model) over fake collaborators, at the size the
// host gives it, with helpers to bring the model into the states the tests look at.

#include "support/coro.h"
#include "ui/fake_app_services.h"
#include "ui/inkshade_app.h"
#include "ui/theme.h"
#include "ui/widget_test_support.h"
#include "ui/window_widgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

namespace inkshade::test {

class Scene {
public:
    Scene() {
        EXPECT_TRUE(dir.isValid());
        services = std::make_shared<FakeServices>();
        auto fakeDialogs = std::make_unique<FakeDialogs>();
        dialogs = fakeDialogs.get();
        app = std::make_unique<InkshadeApp>(QStringList(), services, std::move(fakeDialogs));
        app->resize(1280, 860);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        app->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(app.get()));
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() {
        app.reset();
        QCoreApplication::processEvents();
        // Names a QString cannot hold are removed by their bytes.
        for (const QByteArray& raw : rawFiles) std::remove(raw.constData());
    }

    AppModel& model() const { return app->model(); }
    ContentView& view() const { return app->contentView(); }

    // ---- files ----------------------------------------------------------------------------------

    QString textFile(const QString& name, const QString& text) const {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }
    // A copy of a fixture under the given name.
    QString fixtureCopy(const QString& name, const QString& fixture) const {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(INKSHADE_FIXTURES "/") + fixture, path));
        return path;
    }
    QString pdfFile(const QString& name) const { return fixtureCopy(name, QStringLiteral("pdf/truetype.pdf")); }
    // A one-page picture (its page is read by the fake OCR engine).
    QString pictureFile(const QString& name) const {
        const QString path = dir.filePath(name);
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString tiffFile(const QString& name) const { return fixtureCopy(name, QStringLiteral("picture/three_pages.tif")); }

    // ---- model states ---------------------------------------------------------------------------

    // Loads the files and waits for the analysis that follows.
    void load(const QStringList& paths) {
        runTask(model().load(paths));
        settle();
    }
    // Waits until nothing runs.
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!model().isBusy()); }, 10000));
        QCoreApplication::processEvents();
    }
    // One text document whose detection finds `names` groups (taken from a list of 12).
    void loadTextWithGroups(int names, const QString& fileName = QStringLiteral("memo.txt")) {
        services->names = someNames().mid(0, names);
        load({textFile(fileName, someNames().join(QStringLiteral("、")))});
        EXPECT_EQ(model().groups().size(), names);
    }
    static QStringList someNames() {
        return {"山田太郎", "佐藤花子", "鈴木一郎", "高橋次郎", "田中三郎", "伊藤四郎",
                "渡辺五郎", "中村六郎", "小林七子", "加藤八郎", "吉田九郎", "山本十子"};
    }
    // Decides the first groups, in order.
    void decide(int count, MaskDecision decision, int from = 0) {
        for (int i = from; i < from + count; ++i) model().setDecision(model().groups()[i]->key(), decision);
    }

    // ---- what the window shows -----------------------------------------------------------------

    QLabel* step(int number) const {
        return view().findChild<QLabel*>(QStringLiteral("step%1").arg(number));
    }
    QString hint() const { return view().findChild<ElidedLabel*>(QStringLiteral("bottomHint"))->text(); }
    Btn* openButton() const { return view().findChild<Btn*>(QStringLiteral("openButton")); }
    Btn* closeAllButton() const { return view().findChild<Btn*>(QStringLiteral("closeAllButton")); }
    ExportButton* exportButton() const { return view().findChild<ExportButton*>(QStringLiteral("exportButton")); }
    QWidget* fileBar() const { return view().findChild<QWidget*>(QStringLiteral("fileBar")); }
    QList<DocumentChip*> chips() const {
        QList<DocumentChip*> shown;
        for (DocumentChip* chip : view().findChildren<DocumentChip*>()) {
            if (chip->isVisibleTo(&view())) shown << chip;
        }
        std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        return shown;
    }
    NoticeBox* notice() const { return view().findChild<NoticeBox*>(QStringLiteral("notice")); }
    QImage grab() const { return grabImage(app.get()); }
    // Saves what the window (or the widget) shows when INKSHADE_UI_GRABS names a folder.
    void saveGrab(const QString& name, QWidget* widget = nullptr) const {
        test::saveGrab(widget ? widget : app.get(), name);
    }

    QTemporaryDir dir;
    QList<QByteArray> rawFiles;
    std::shared_ptr<FakeServices> services;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<InkshadeApp> app;
};

}  // namespace inkshade::test
