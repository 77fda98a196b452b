#pragma once

#include "core/exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace inkshade {

// An application asset that cannot be read, or whose content is not what its reader expects.
class AssetException : public Exception {
public:
    explicit AssetException(QString message) : Exception(QStringLiteral("AssetException"), std::move(message)) {}
};

// Reads application assets by key ("assets/ner/labels.json") under a root directory: the
// directory that holds `assets/` in the build tree or the installed tree. Files are read off the
// calling thread.
class AssetLoader {
public:
    // The installed tree (<prefix>/share/inkshade beside <prefix>/bin) when there is one, else the
    // source tree the build was configured with.
    AssetLoader();
    explicit AssetLoader(QString root) : root_(std::move(root)) {}

    const QString& root() const { return root_; }

    // The asset's bytes; `AssetException` when it cannot be read.
    QCoro::Task<QByteArray> loadBytes(QString key) const;
    // The asset decoded as UTF-8.
    QCoro::Task<QString> loadText(QString key) const;

    // Loads an asset's text by key; fails with an `Exception` when it cannot.
    using TextLoader = std::function<QCoro::Task<QString>(QString key)>;

    // Where assets may lie under a root: "" (the build or installed tree), then
    // "packages/inkshade/" (the packaged tree).
    static const QStringList& prefixes();
    // The first of `prefixes()` under which `key` loads through `load`; none when it loads under
    // none of them. `Cancelled` passes on.
    static QCoro::Task<std::optional<QString>> probePrefix(TextLoader load, QString key);
    // The same through this loader.
    QCoro::Task<std::optional<QString>> probePrefix(QString key) const;
    // The prefix under which `key` loads, probed through this loader on the first call for that key
    // and kept for the process; a probe that finds none keeps nothing. User-interface thread only.
    QCoro::Task<std::optional<QString>> keptPrefix(QString key) const;

private:
    QString root_;
};

}  // namespace inkshade
