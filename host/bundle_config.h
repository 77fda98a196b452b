#pragma once

#include <QString>

namespace inkshade::host {

// The installed application's configuration: an INI file beside the executable in a build, or
// under the install prefix's share folder once installed. It names the update feed and the key
// that signs updates; nothing else is read from it.
struct BundleConfig {
    QString feedUrl;    // SUFeedURL, trimmed; empty when missing, blank or not a text
    QString publicKey;  // SUPublicEDKey (base64 of an Ed25519 public key), likewise

    // Reads the file at `path`; a missing or unreadable file gives an empty configuration.
    static BundleConfig read(const QString& path);
    // Where the application's configuration file is: beside the executable when it exists there,
    // otherwise the installed share folder.
    static QString defaultPath();

    // True when the feed is named and, then, the key too. The key is not looked at when the feed
    // is missing.
    bool updatesConfigured() const;
};

}  // namespace inkshade::host
