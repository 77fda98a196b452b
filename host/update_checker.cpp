/*
 * Checks a signed update feed and downloads the newest offer. The key is decoded first, then the
 * feed is fetched and parsed and the newest version above the running one is picked. Its file is
 * fetched up to the advertised length, checked against the offer's Ed25519 signature with
 * libsodium and written into the download folder. Each fetch and each redirect must use HTTPS or
 * loopback HTTP. A shared alive flag, cleared by the destructor, makes `check()` end with a
 * failure when the checker is destroyed during a wait.
 */
#include "host/update_checker.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QRegularExpression>

#include <qcoro/qcoronetworkreply.h>
#include <sodium.h>

#include <memory>

namespace inkshade::host {
namespace {

constexpr int kTransferTimeoutMs = 30000;

UpdateResult failed(const QString& reason) {
    UpdateResult result;
    result.outcome = UpdateResult::Outcome::failed;
    result.message = QStringLiteral("アップデートを確認できませんでした: ") + reason;
    return result;
}

struct Fetched {
    QByteArray body;
    QString error;  // empty on success
};

// Fetches `url`, reading at most `limit` bytes; more than that is a failure.
QCoro::Task<Fetched> fetch(QNetworkAccessManager& network, QUrl url, qint64 limit) {
    Fetched fetched;
    if (!UpdateChecker::addressAllowed(url)) {
        fetched.error = QStringLiteral("安全でないアドレスです");
        co_return fetched;
    }
    QNetworkRequest request(url);
    // With this policy each redirect is followed only after `redirectAllowed` is emitted, so the
    // handler below decides every hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    // The deleter calls deleteLater on every return path, so the reply is freed from the event
    // loop after the coroutine is done with it.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network.get(request),
                                                                  [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* raw = reply.get();
    // Shared with the progress handler, so that a size abort can be told apart from other errors
    // after the reply finishes.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw](const QUrl& target) {
        if (UpdateChecker::addressAllowed(target)) emit raw->redirectAllowed();
        else raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, limit, tooLarge](qint64 received, qint64 total) {
        // Qt reports total as -1 when the size is unknown, and then only the received count can
        // reach the limit; with a limit of 1000 and a declared length of 1200, the fetch aborts
        // before the body arrives.
        if (received > limit || total > limit) {
            *tooLarge = true;
            raw->abort();
        }
    });
    auto finished = qCoro(raw).waitForFinished();
    co_await std::move(finished);
    if (*tooLarge) {
        fetched.error = QStringLiteral("ファイルが大きすぎます");
        co_return fetched;
    }
    if (raw->error() != QNetworkReply::NoError) {
        fetched.error = QStringLiteral("サーバーに接続できませんでした (%1)").arg(raw->errorString());
        co_return fetched;
    }
    fetched.body = raw->readAll();
    // A body over the limit that still finished is rejected here as well.
    if (fetched.body.size() > limit) fetched.error = QStringLiteral("ファイルが大きすぎます");
    co_return fetched;
}

bool signatureValid(const QByteArray& file, const QByteArray& signature, const QByteArray& publicKey) {
    // Inputs of the wrong size are rejected before libsodium reads its fixed-length buffers.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(file.constData()),
                                       static_cast<unsigned long long>(file.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

// A file name for the update: the last segment of its address when it is a plain name, else a
// fixed one. The name never leaves the download folder.
QString fileNameFor(const UpdateOffer& offer) {
    const QString last = QFileInfo(offer.url.path()).fileName();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    // A name such as `..` or a hidden file starts with a dot and gets the fixed name; an address
    // ending in `/Inkshade-2.0.dmg` keeps `Inkshade-2.0.dmg`, and one whose last segment has
    // spaces or non-ASCII characters gets `inkshade-<version>.update`.
    if (plain.match(last).hasMatch() && !last.startsWith(u'.')) return last;
    return QStringLiteral("inkshade-%1.update").arg(offer.version.toString());
}

}  // namespace

UpdateChecker::UpdateChecker(QNetworkAccessManager& network, QUrl feed, QString publicKeyBase64,
                             QVersionNumber running, QString downloadDir)
    : network_(network),
      feed_(std::move(feed)),
      publicKeyBase64_(std::move(publicKeyBase64)),
      running_(std::move(running)),
      downloadDir_(std::move(downloadDir)) {}

UpdateChecker::~UpdateChecker() { *alive_ = false; }

bool UpdateChecker::addressAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return false;
    if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<UpdateResult> UpdateChecker::check() {
    // Everything used after the first wait is copied here: the checker may be gone by then.
    const std::shared_ptr<bool> alive = alive_;
    QNetworkAccessManager& network = network_;
    const QVersionNumber running = running_;
    const QString downloadDir = downloadDir_;
    const QString stopped = QStringLiteral("中断されました");
    // `sodium_init` may be called on every check; a negative result means libsodium cannot be
    // used.
    if (sodium_init() < 0) co_return failed(QStringLiteral("署名を確かめられません"));
    // With this option malformed base64 gives no value, which becomes an empty key and then fails
    // the size test.
    const auto decodedKey = QByteArray::fromBase64Encoding(publicKeyBase64_.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray key = decodedKey ? *decodedKey : QByteArray();
    if (key.size() != crypto_sign_PUBLICKEYBYTES) co_return failed(QStringLiteral("公開鍵が正しくありません"));

    auto feedFetch = fetch(network, feed_, kMaxFeedBytes);
    Fetched feed = co_await std::move(feedFetch);
    // Checked after each wait: once the checker is gone only the copies above may be used, never
    // its members.
    if (!*alive) co_return failed(stopped);
    if (!feed.error.isEmpty()) co_return failed(feed.error);
    const auto offers = UpdateFeed::parse(feed.body);
    if (!offers) co_return failed(QStringLiteral("フィードを読めませんでした"));
    const auto offer = UpdateFeed::newest(*offers, running);
    if (!offer) {
        UpdateResult result;
        result.outcome = UpdateResult::Outcome::upToDate;
        result.message = QStringLiteral("お使いのバージョン %1 が最新です。").arg(running.toString());
        co_return result;
    }
    // The advertised length is both the cap for the download, itself bounded by `kMaxUpdateBytes`,
    // and the exact size the file must have.
    if (offer->length > kMaxUpdateBytes) co_return failed(QStringLiteral("ファイルが大きすぎます"));

    auto fileFetch = fetch(network, offer->url, offer->length);
    Fetched file = co_await std::move(fileFetch);
    if (!*alive) co_return failed(stopped);
    if (!file.error.isEmpty()) co_return failed(file.error);
    if (file.body.size() != offer->length) co_return failed(QStringLiteral("ファイルの大きさがフィードと合いません"));
    // Nothing is written to disk unless the downloaded bytes match the signature.
    if (!signatureValid(file.body, offer->signature, key)) co_return failed(QStringLiteral("署名が正しくありません"));

    if (!QDir().mkpath(downloadDir)) co_return failed(QStringLiteral("ファイルを保存できませんでした"));
    const QString path = QDir(downloadDir).filePath(fileNameFor(*offer));
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial file at `path`.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.body) != file.body.size() || !out.commit())
        co_return failed(QStringLiteral("ファイルを保存できませんでした"));

    UpdateResult result;
    result.outcome = UpdateResult::Outcome::ready;
    result.version = offer->version;
    result.filePath = path;
    result.message = QStringLiteral("Inkshade %1 の準備ができました。\nファイル: %2").arg(offer->version.toString(), path);
    co_return result;
}

}  // namespace inkshade::host
