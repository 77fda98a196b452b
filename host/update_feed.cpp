/*
 * Turns an RSS update feed into update offers and picks the newest offer above the running
 * version. parse reads the XML once with a streaming reader. It gathers each item's version,
 * enclosure URL, length and base64 signature as raw strings, then converts them through offerOf
 * when the item closes. Items that fail to convert are dropped without failing the feed. newest
 * then scans the offers for the greatest version strictly above the running one.
 */
#include "host/update_feed.h"

#include <QXmlStreamReader>

namespace inkshade::host {
namespace {

// Parts stay raw text until the item ends, so whichever version source comes last wins: the
// enclosure attribute or the child element.
struct ItemParts {
    QString version;
    QString url;
    QString length;
    QString signature;
};

// Each part is trimmed and must parse, and the first failure yields nullopt: a non-null version, a
// valid absolute URL, a positive length, and a signature that decodes as base64 with decoding
// errors aborting.
std::optional<UpdateOffer> offerOf(const ItemParts& parts) {
    UpdateOffer offer;
    offer.version = QVersionNumber::fromString(parts.version.trimmed());
    if (offer.version.isNull()) return std::nullopt;
    offer.url = QUrl(parts.url.trimmed(), QUrl::StrictMode);
    if (!offer.url.isValid() || offer.url.isRelative()) return std::nullopt;
    bool ok = false;
    // toLongLong fails on non-digits or overflow, and a parsed length of 0 or -5 is refused as
    // well.
    offer.length = parts.length.trimmed().toLongLong(&ok);
    if (!ok || offer.length <= 0) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts.signature.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    offer.signature = *decoded;
    return offer;
}

}  // namespace

std::optional<std::vector<UpdateOffer>> UpdateFeed::parse(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    std::vector<UpdateOffer> offers;
    bool sawRss = false;
    std::optional<ItemParts> item;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.qualifiedName();
            // Names are compared with their prefix as written, so only literal "rss", "item",
            // "enclosure" and "sparkle:" names are recognized.
            if (name == u"rss") sawRss = true;
            if (name == u"item") {
                item.emplace();
            } else if (item && name == u"enclosure") {
                const QXmlStreamAttributes attributes = reader.attributes();
                item->url = attributes.value(QLatin1String("url")).toString();
                item->length = attributes.value(QLatin1String("length")).toString();
                item->signature = attributes.value(QLatin1String("sparkle:edSignature")).toString();
                if (attributes.hasAttribute(QLatin1String("sparkle:version")))
                    item->version = attributes.value(QLatin1String("sparkle:version")).toString();
            } else if (item && name == u"sparkle:version") {
                item->version = reader.readElementText();
            }
        } else if (reader.isEndElement() && reader.qualifiedName() == u"item" && item) {
            if (auto offer = offerOf(*item)) offers.push_back(std::move(*offer));
            item.reset();
        }
    }
    // An XML error anywhere fails the whole parse, even after items were collected, and so does a
    // well-formed document with no rss element.
    if (reader.hasError() || !sawRss) return std::nullopt;
    return offers;
}

std::optional<UpdateOffer> UpdateFeed::newest(const std::vector<UpdateOffer>& offers, const QVersionNumber& running) {
    std::optional<UpdateOffer> best;
    for (const UpdateOffer& offer : offers) {
        // Only versions strictly above running count; with running 1.2 and offers 1.1, 1.3 and
        // 1.2.5, the result is 1.3.
        if (QVersionNumber::compare(offer.version, running) <= 0) continue;
        if (!best || QVersionNumber::compare(offer.version, best->version) > 0) best = offer;
    }
    return best;
}

}  // namespace inkshade::host
