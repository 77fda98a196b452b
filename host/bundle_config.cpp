/*
 * Reads the update feed address and signing key from an INI file and decides whether updates are
 * offered. A missing file, a read error or a value that is not plain text all leave the field
 * empty, so the caller only sees updates as not configured.
 */
#include "host/bundle_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace inkshade::host {
namespace {

// A value counts only when it is a text; INI lists (a value with commas) and groups do not.
QString textValue(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    // A comma in an INI value makes QSettings return a string list, which fails this test and
    // counts as empty.
    if (value.typeId() != QMetaType::QString) return {};
    return value.toString().trimmed();
}

}  // namespace

BundleConfig BundleConfig::read(const QString& path) {
    BundleConfig config;
    if (!QFileInfo(path).isFile()) return config;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return config;
    config.feedUrl = textValue(settings, QStringLiteral("SUFeedURL"));
    config.publicKey = textValue(settings, QStringLiteral("SUPublicEDKey"));
    return config;
}

QString BundleConfig::defaultPath() {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = QDir(dir).filePath(QStringLiteral("inkshade.ini"));
    if (QFileInfo::exists(beside)) return beside;
    // This path is returned even when no file exists there; `read()` then gives an empty
    // configuration.
    return QDir(dir).filePath(QStringLiteral("../share/inkshade/inkshade.ini"));
}

bool BundleConfig::updatesConfigured() const {
    if (feedUrl.isEmpty()) return false;
    return !publicKey.isEmpty();
}

}  // namespace inkshade::host
