#include "core/asset_loader.h"

#include "core/progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace inkshade {

namespace {

[[noreturn]] void throwUnreadable(const QString& key) { throw AssetException(QStringLiteral("cannot read ") + key); }

}  // namespace

namespace {

// An installed application keeps its assets under <prefix>/share/inkshade beside <prefix>/bin; a
// build reads them from the source tree it was configured with.
QString defaultRoot() {
    if (QCoreApplication::instance()) {
        const QDir installed(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/inkshade"));
        if (installed.exists(QStringLiteral("assets"))) return installed.absolutePath();
    }
    return QStringLiteral(INKSHADE_ASSET_ROOT);
}

}  // namespace

AssetLoader::AssetLoader() : root_(defaultRoot()) {}

QCoro::Task<QByteArray> AssetLoader::loadBytes(QString key) const {
    const QString path = QDir(root_).filePath(key);
    struct Read {
        QByteArray bytes;
        bool ok = false;
    };
    // Started outside the co_await (GCC 12 coroutines: see serial_worker.h).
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

const QStringList& AssetLoader::prefixes() {
    static const QStringList list{QString(), QStringLiteral("packages/inkshade/")};
    return list;
}

QCoro::Task<std::optional<QString>> AssetLoader::probePrefix(TextLoader load, QString key) {
    for (const QString& prefix : prefixes()) {
        try {
            co_await load(prefix + key);
            co_return prefix;
        } catch (const Cancelled&) {
            throw;
        } catch (const Exception&) {
            // Not under this prefix: try the next one.
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AssetLoader::probePrefix(QString key) const {
    TextLoader load = [self = *this](QString k) { return self.loadText(std::move(k)); };
    // Named before it is awaited (GCC 12 coroutines: see serial_worker.h).
    auto probe = probePrefix(std::move(load), std::move(key));
    co_return co_await std::move(probe);
}

QCoro::Task<std::optional<QString>> AssetLoader::keptPrefix(QString key) const {
    static QHash<QString, QString> kept;  // by probed key
    if (const auto it = kept.constFind(key); it != kept.constEnd()) co_return *it;
    std::optional<QString> found = co_await probePrefix(key);
    if (found) kept.insert(key, *found);
    co_return found;
}

}  // namespace inkshade
