/*
 * Checks that BundleConfig::read reports updates as configured only when the ini file gives both
 * SUFeedURL and SUPublicEDKey one non-blank text value. Each case writes its text into a fresh
 * temporary directory, reads it back, and for the configured cases checks that the values come
 * back trimmed.
 */
#include "host/bundle_config.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace inkshade::host {
namespace {

struct ConfigCase {
    const char* name;
    const char* ini;  // nullptr: no file at all
    bool configured;
};

TEST(BundleConfig, UpdatesAreConfiguredOnlyWhenBothKeysHoldText) {
    const ConfigCase cases[] = {
        {"missing file", nullptr, false},
        {"empty file", "", false},
        {"feed only", "SUFeedURL=https://example.invalid/feed.xml\n", false},
        {"key only", "SUPublicEDKey=AAAA\n", false},
        {"blank feed", "SUFeedURL=\nSUPublicEDKey=AAAA\n", false},
        {"spaces-only feed", "SUFeedURL=\"   \"\nSUPublicEDKey=AAAA\n", false},
        {"spaces-only key", "SUFeedURL=https://example.invalid/feed.xml\nSUPublicEDKey=\"  \\t \"\n", false},
        {"feed is a list, not a text", "SUFeedURL=https://a.invalid, https://b.invalid\nSUPublicEDKey=AAAA\n", false},
        {"key is a list, not a text", "SUFeedURL=https://example.invalid/feed.xml\nSUPublicEDKey=a, b\n", false},
        {"both keys", "SUFeedURL=https://example.invalid/feed.xml\nSUPublicEDKey=AAAA\n", true},
        {"both keys with surrounding spaces", "SUFeedURL=\"  https://example.invalid/f \"\nSUPublicEDKey=\" AAAA \"\n", true},
    };
    for (const ConfigCase& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("inkshade.ini"));
        // A null ini skips writing, so read gets a path with no file behind it; an empty string
        // still creates an empty file.
        if (c.ini) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.ini);
        }
        const BundleConfig config = BundleConfig::read(path);
        EXPECT_EQ(config.updatesConfigured(), c.configured) << c.name;
        if (c.configured) {
            // Comparing feedUrl with its own trimmed form shows that read strips the quoted
            // surrounding spaces of the last case; publicKey must equal the bare value in both
            // configured cases.
            EXPECT_EQ(config.feedUrl, config.feedUrl.trimmed()) << c.name;
            EXPECT_EQ(config.publicKey, QStringLiteral("AAAA")) << c.name;
        }
    }
}

}  // namespace
}  // namespace inkshade::host
