#pragma once

#include <QByteArray>
#include <QUrl>
#include <QVersionNumber>

#include <optional>
#include <vector>

namespace inkshade::host {

// One downloadable version announced by the update feed.
struct UpdateOffer {
    QVersionNumber version;
    QUrl url;
    qint64 length = 0;     // the file's size in bytes, as announced
    QByteArray signature;  // Ed25519 signature of the whole file (decoded from base64)
};

// The update feed: an RSS document whose items carry an enclosure with the file's URL, its
// version (`sparkle:version`, on the enclosure or as an element of the item), its length and its
// Ed25519 signature (`sparkle:edSignature`, base64).
class UpdateFeed {
public:
    // Every complete item of the feed; nothing when the feed is not well-formed RSS. Items that lack
    // a part, or whose parts do not parse, are left out.
    static std::optional<std::vector<UpdateOffer>> parse(const QByteArray& xml);
    // The newest offer above `running`, if any.
    static std::optional<UpdateOffer> newest(const std::vector<UpdateOffer>& offers, const QVersionNumber& running);
};

}  // namespace inkshade::host
