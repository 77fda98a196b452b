#pragma once

#include "core/exception.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace inkshade {

// An application asset that cannot be read, or whose content is not what its reader expects.
class AssetException : public Exception {
public:
    explicit AssetException(const QString& message)
        : Exception(QStringLiteral("AssetException: ") + message), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Reads application assets by key ("assets/ner/labels.json") under a root directory: the
// directory that holds `assets/` in the build tree or the installed tree. Files are read off the
// calling thread.
class AssetLoader {
public:
    // The root the build was configured with.
    AssetLoader();
    explicit AssetLoader(QString root) : root_(std::move(root)) {}

    const QString& root() const { return root_; }

    // The asset's bytes; `AssetException` when it cannot be read.
    QCoro::Task<QByteArray> loadBytes(QString key) const;
    // The asset decoded as UTF-8.
    QCoro::Task<QString> loadText(QString key) const;

private:
    QString root_;
};

}  // namespace inkshade
