/*
 * Tests the update checker end to end against a local HTTP server. The checker fetches the feed,
 * picks its newest offer, downloads the file and checks it against the announced length and a
 * libsodium Ed25519 signature; only a file that passes every check stays in the download folder.
 * Further tests cover which addresses are allowed, how the feed is parsed, and how AppDelegate
 * limits and reports automatic checks.
 */
#include "host/app_delegate.h"
#include "host/update_checker.h"

#include "support/coro.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sodium.h>

namespace inkshade::host {
namespace {

// A minimal HTTP/1.0 server on 127.0.0.1 that answers fixed paths and counts requests.
class LocalServer {
public:
    // The reply for one path; a path with no Answer gets 404 with the body "not found".
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    // listen with no port given picks a free one on loopback, which url reads back later. Each
    // socket is answered on readyRead and freed with deleteLater once it disconnects.
    LocalServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Joins the chosen port and the given path; the path must start with a slash.
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    void set(const QString& path, Answer answer) { answers_[path] = std::move(answer); }
    int requests() const { return requests_; }

private:
    // Bytes can arrive over several readyRead calls, so they are gathered per socket until the
    // blank line that ends the headers, and only then is the request counted. The path is the
    // second space-separated word of the request line, or empty if that word is missing. Every
    // reply states Content-Length and closes the connection.
    void answer(QTcpSocket* socket) {
        QByteArray& pending = buffers_[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n")) return;
        ++requests_;
        const QList<QByteArray> line = pending.left(pending.indexOf("\r\n")).split(' ');
        const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
        buffers_.remove(socket);
        const Answer a = answers_.value(path, Answer{404, "not found"});
        QByteArray response = "HTTP/1.0 " + QByteArray::number(a.status) + " X\r\nContent-Length: " +
                              QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QString, Answer> answers_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    int requests_ = 0;
};

// Each instance holds a fresh Ed25519 key pair. The test makes two, so that a signature from the
// second can be checked against the first one's public key.
struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair() {
        // sodium_init returns 0 on its first success and 1 when already set up, so both pass; a
        // negative value means the library is unusable.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    QString publicBase64() const {
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64());
    }
    // Returns the detached signature, crypto_sign_BYTES long, over the whole data.
    QByteArray sign(const QByteArray& data) const {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()), sk);
        return sig;
    }
};

// Builds a one-item RSS feed whose enclosure carries the version, the download address, the
// announced length in bytes and the base64 signature. The version fills both the title and
// sparkle:version.
QByteArray feedOf(const QString& version, const QString& url, qint64 length, const QByteArray& signature) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
               "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><title>Inkshade</title>"
               "<item><title>%1</title><enclosure url=\"%2\" sparkle:version=\"%1\" length=\"%3\" "
               "type=\"application/octet-stream\" sparkle:edSignature=\"%4\"/></item></channel></rss>")
        .arg(version, url)
        .arg(length)
        .arg(QString::fromLatin1(signature.toBase64()))
        .toUtf8();
}

// Lists the names of the entries directly inside dir, folders and hidden files included, without
// descending; a directory that does not exist gives an empty list.
QStringList filesUnder(const QString& dir) {
    QStringList files;
    QDir root(dir);
    for (const QFileInfo& info : root.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        files << info.fileName();
    return files;
}

// Each case changes one thing about the feed, the file or the network; every value except none
// spoils the update.
enum class Fault { none, badSignature, wrongLength, olderVersion, malformedFeed, missingFeed, missingFile,
                   unreachable, plainHttpElsewhere, signedByAnotherKey };

struct CheckCase {
    const char* name;
    Fault fault;
    UpdateResult::Outcome outcome;
};

TEST(UpdateChecker, OnlyASignedNewerUpdateOfTheAnnouncedLengthIsKept) {
    const CheckCase cases[] = {
        {"good update", Fault::none, UpdateResult::Outcome::ready},
        {"bad signature", Fault::badSignature, UpdateResult::Outcome::failed},
        {"signed by another key", Fault::signedByAnotherKey, UpdateResult::Outcome::failed},
        {"wrong length", Fault::wrongLength, UpdateResult::Outcome::failed},
        {"older version", Fault::olderVersion, UpdateResult::Outcome::upToDate},
        {"malformed feed", Fault::malformedFeed, UpdateResult::Outcome::failed},
        {"feed not found", Fault::missingFeed, UpdateResult::Outcome::failed},
        {"file not found", Fault::missingFile, UpdateResult::Outcome::failed},
        {"unreachable server", Fault::unreachable, UpdateResult::Outcome::failed},
        {"plain http to another host", Fault::plainHttpElsewhere, UpdateResult::Outcome::failed},
    };
    const KeyPair keys;
    const KeyPair otherKeys;
    // Sixteen bytes repeated 1000 times give a 16000-byte update, so the wrongLength case
    // announces 15999.
    const QByteArray update = QByteArray("INKSHADE-UPDATE ").repeated(1000);
    for (const CheckCase& c : cases) {
        LocalServer server;
        QTemporaryDir dir;
        const QString downloads = dir.filePath(QStringLiteral("downloads"));
        // The plainHttpElsewhere case points the download at plain http on a non-loopback host,
        // which the checker must refuse.
        const QString fileUrl = c.fault == Fault::plainHttpElsewhere
                                    ? QStringLiteral("http://192.0.2.1/inkshade-2.0.tar.gz")
                                    : server.url(QStringLiteral("/inkshade-2.0.tar.gz"));
        QByteArray signature = c.fault == Fault::signedByAnotherKey ? otherKeys.sign(update) : keys.sign(update);
        // Flipping the low bit of one byte keeps the signature's size and encoding valid, but
        // verification must then fail.
        if (c.fault == Fault::badSignature) signature[3] = char(signature[3] ^ 1);
        const qint64 length = c.fault == Fault::wrongLength ? update.size() - 1 : update.size();
        const QString version = c.fault == Fault::olderVersion ? QStringLiteral("0.9") : QStringLiteral("2.0");
        QByteArray feed = feedOf(version, fileUrl, length, signature);
        // Cutting the feed in half leaves the XML unterminated.
        if (c.fault == Fault::malformedFeed) feed = feed.left(feed.size() / 2);
        if (c.fault != Fault::missingFeed) server.set(QStringLiteral("/feed.xml"), {200, feed});
        if (c.fault != Fault::missingFile) server.set(QStringLiteral("/inkshade-2.0.tar.gz"), {200, update});
        QString feedUrl = server.url(QStringLiteral("/feed.xml"));
        if (c.fault == Fault::unreachable) feedUrl = QStringLiteral("http://127.0.0.1:1/feed.xml");

        QNetworkAccessManager network;
        // The running version is 1.0, so the feed's 2.0 is newer and 0.9 is older.
        UpdateChecker checker(network, QUrl(feedUrl), keys.publicBase64(), QVersionNumber(1, 0), downloads);
        const UpdateResult result = runTask(checker.check());
        EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.message.toStdString();
        EXPECT_FALSE(result.message.isEmpty()) << c.name;
        // Only the downloads entry may exist in the temporary directory. After a failure, the
        // download folder must also be empty or absent.
        QStringList written = filesUnder(dir.path());
        written.removeAll(QStringLiteral("downloads"));
        EXPECT_TRUE(written.isEmpty()) << c.name;  // nothing outside the download folder
        if (c.outcome == UpdateResult::Outcome::ready) {
            EXPECT_EQ(result.version, QVersionNumber(2, 0));
            EXPECT_EQ(filesUnder(downloads), QStringList{QStringLiteral("inkshade-2.0.tar.gz")});
            QFile file(result.filePath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(file.readAll(), update);
            EXPECT_TRUE(result.message.contains(result.filePath));
        } else {
            EXPECT_TRUE(filesUnder(downloads).isEmpty()) << c.name;
        }
    }
}

// Plain http is accepted only for loopback hosts: the whole 127 range, IPv6 ::1 and the name
// localhost. Every other scheme and a relative address are refused.
TEST(UpdateChecker, AddressesMustBeHttpsOrLoopbackHttp) {
    const std::pair<const char*, bool> cases[] = {
        {"https://updates.example.invalid/feed.xml", true},
        {"http://127.0.0.1:8080/feed.xml", true},
        {"http://127.5.6.7/feed.xml", true},
        {"http://localhost/feed.xml", true},
        {"http://[::1]/feed.xml", true},
        {"http://updates.example.invalid/feed.xml", false},
        {"http://10.0.0.1/feed.xml", false},
        {"ftp://127.0.0.1/feed.xml", false},
        {"file:///etc/passwd", false},
        {"feed.xml", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(UpdateChecker::addressAllowed(QUrl(url)), allowed) << url;
}

TEST(UpdateChecker, FeedPicksTheNewestVersionAboveTheRunningOne) {
    // A version can be an enclosure attribute or a child element of the item. The item with a
    // non-numeric length is dropped, which leaves three offers.
    const QByteArray xml =
        "<rss xmlns:sparkle=\"s\"><channel>"
        "<item><enclosure url=\"https://x.invalid/a\" sparkle:version=\"1.5\" length=\"3\" sparkle:edSignature=\"AAAA\"/></item>"
        "<item><sparkle:version>2.1</sparkle:version><enclosure url=\"https://x.invalid/b\" length=\"3\" sparkle:edSignature=\"AAAA\"/></item>"
        "<item><enclosure url=\"https://x.invalid/c\" sparkle:version=\"3.0\" length=\"x\" sparkle:edSignature=\"AAAA\"/></item>"
        "<item><enclosure url=\"https://x.invalid/d\" sparkle:version=\"2.0\" length=\"3\" sparkle:edSignature=\"AAAA\"/></item>"
        "</channel></rss>";
    const auto offers = UpdateFeed::parse(xml);
    ASSERT_TRUE(offers);
    EXPECT_EQ(offers->size(), 3u);  // the item with a bad length is left out
    const auto newest = UpdateFeed::newest(*offers, QVersionNumber(1, 0));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, QVersionNumber(2, 1));
    // With 2.1 running nothing is strictly newer, so newest gives no offer; markup that is not a
    // feed makes parse fail.
    EXPECT_FALSE(UpdateFeed::newest(*offers, QVersionNumber(2, 1)));
    EXPECT_FALSE(UpdateFeed::parse("<html><body>not a feed</body></html>"));
}

TEST(AppDelegate, AutomaticCheckRunsAtMostOnceADayAndTellsOnlyReadyUpdates) {
    LocalServer server;
    // A 500 reply makes every check against this feed fail.
    server.set(QStringLiteral("/feed.xml"), {500, "oops"});
    QTemporaryDir dir;
    QSettings state(dir.filePath(QStringLiteral("state.ini")), QSettings::IniFormat);
    int told = 0;
    const KeyPair keys;
    AppDelegate delegate({server.url(QStringLiteral("/feed.xml")), keys.publicBase64()}, state,
                         dir.filePath(QStringLiteral("downloads")), [&told](const QString&, const QString&) { ++told; });
    delegate.applicationWillFinishLaunching(nullptr);  // no menu: the updater runs without its item
    ASSERT_TRUE(delegate.hasUpdater());
    runTask(delegate.checkAutomatically());  // the launch check already ran today: nothing fetched
    // Waits up to five seconds for the launch check's request; exactly one request shows that the
    // later automatic check fetched nothing.
    EXPECT_TRUE(QTest::qWaitFor([&server] { return server.requests() >= 1; }, 5000));
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(told, 0);  // the failure of an automatic check is silent
    // The last-check time stored under kLastCheckKey must be a valid date-time after the check.
    EXPECT_TRUE(state.value(QLatin1String(AppDelegate::kLastCheckKey)).toDateTime().isValid());
    // An explicit check against the failing feed returns failed and, unlike the automatic one,
    // calls the notify callback.
    const UpdateResult asked = runTask(delegate.checkForUpdates());
    EXPECT_EQ(asked.outcome, UpdateResult::Outcome::failed);
    EXPECT_EQ(told, 1);  // the person asked: the failure is told
}

}  // namespace
}  // namespace inkshade::host
