#pragma once

#include "host/update_feed.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <qcoro/qcorotask.h>

#include <memory>

class QNetworkAccessManager;

namespace inkshade::host {

// What a check for updates came to.
struct UpdateResult {
    enum class Outcome { ready, upToDate, failed };
    Outcome outcome = Outcome::failed;
    QVersionNumber version;  // the version that is ready
    QString filePath;        // where the verified file was written
    QString message;         // a sentence for the person
};

// Checks the feed for a newer version and downloads it. A downloaded file is only kept, and only
// reported as ready, once its length matches the feed and its Ed25519 signature verifies against
// the configured public key. Nothing downloaded is ever run or installed.
//
// Addresses must be HTTPS; plain HTTP is accepted only for loopback addresses (for tests). The
// same rule holds for every redirect.
class UpdateChecker {
public:
    // The largest feed and the largest update file that are read.
    static constexpr qint64 kMaxFeedBytes = 1 << 20;
    static constexpr qint64 kMaxUpdateBytes = qint64(512) << 20;

    UpdateChecker(QNetworkAccessManager& network, QUrl feed, QString publicKeyBase64, QVersionNumber running,
                  QString downloadDir);
    // A check still running stops at its next step without touching the checker again.
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    QCoro::Task<UpdateResult> check();

    // Whether an address may be fetched: HTTPS, or HTTP to a loopback address.
    static bool addressAllowed(const QUrl& url);

private:
    QNetworkAccessManager& network_;
    QUrl feed_;
    QString publicKeyBase64_;
    QVersionNumber running_;
    QString downloadDir_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace inkshade::host
