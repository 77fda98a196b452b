#include "core/asset_loader.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace inkshade {

namespace {

[[noreturn]] void throwUnreadable(const QString& key) { throw AssetException(QStringLiteral("cannot read ") + key); }

}  // namespace

AssetLoader::AssetLoader() : root_(QStringLiteral(INKSHADE_ASSET_ROOT)) {}

QCoro::Task<QByteArray> AssetLoader::loadBytes(QString key) const {
    const QString path = QDir(root_).filePath(key);
    struct Read {
        QByteArray bytes;
        bool ok = false;
    };
    // Started outside the co_await: GCC 12 destroys the captures of a lambda written inside one twice.
    QFuture<Read> future = QtConcurrent::run([path] {
        QFile file(path);
        Read r;
        if (file.open(QIODevice::ReadOnly)) {
            r.bytes = file.readAll();
            r.ok = file.error() == QFileDevice::NoError;
        }
        return r;
    });
    Read read = co_await future;
    if (!read.ok) throwUnreadable(key);
    co_return read.bytes;
}

QCoro::Task<QString> AssetLoader::loadText(QString key) const {
    co_return QString::fromUtf8(co_await loadBytes(std::move(key)));
}

}  // namespace inkshade
