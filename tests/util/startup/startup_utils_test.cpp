/*
 * Tests three start-up helpers. The single-instance lock refuses a second holder until the first
 * is destroyed. The autostart entry is written under a temporary home and removed again. The
 * update feed gives the newest release that is newer than the current version, and it is fetched
 * only from a configured URL.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include "model/global.h"
#include "support/http_stub.h"
#include "support/temp_home.h"
#include "util/auto_updater.h"
#include "util/launch_at_startup.h"
#include "util/single_instance.h"

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstGoes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("talvora.lock");
    auto first = std::make_unique<SingleInstance>(path);
    EXPECT_TRUE(first->tryAcquire());
    SingleInstance second(path);
    EXPECT_FALSE(second.tryAcquire());
    first.reset();
    // The refused object can try again on the same path and succeeds once the first lock holder
    // has been destroyed.
    EXPECT_TRUE(second.tryAcquire());
}

TEST(LaunchAtStartup, WritesAndRemovesTheAutostartEntry)
{
    // TempHome moves the home directory, so the entry written by enable() lands under it, as the
    // startsWith check shows.
    TempHome home;
    LaunchAtStartup launch;
    launch.setup("Talvora", "/opt/my apps/talvora");
    EXPECT_FALSE(launch.isEnabled());
    ASSERT_TRUE(launch.enable());
    EXPECT_TRUE(launch.entryPath().startsWith(home.path()));
    EXPECT_TRUE(launch.isEnabled());
    QFile entry(launch.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The program path contains a space, so the Exec line must put it in double quotes.
    EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/my apps/talvora\""));
    ASSERT_TRUE(launch.disable());
    EXPECT_FALSE(launch.isEnabled());
}

TEST(LaunchAtStartup, EscapesSpecialCharacters)
{
    // Double quote, dollar sign, backtick and backslash each get a backslash in front, and the
    // whole path is wrapped in double quotes.
    EXPECT_EQ(LaunchAtStartup::execLine(R"(/a"b$c`d\e)"), R"("/a\"b\$c\`d\\e")");
}

namespace {
const QByteArray kFeed = R"(<?xml version="1.0"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle" version="2.0">
<channel>
  <item><title>Old</title><enclosure url="https://example.invalid/a" sparkle:version="0.9.0"/></item>
  <item><title>New</title><enclosure url="https://example.invalid/b" sparkle:version="2.1.0"/></item>
  <item><title>Mid</title><sparkle:version>1.5.0</sparkle:version></item>
</channel></rss>)";
}

TEST(AutoUpdater, PicksTheNewestNewerRelease)
{
    // The version can come from an enclosure attribute (0.9.0, 2.1.0) or from a child element
    // (1.5.0); the highest version above 1.0.0 wins, and its title is returned with it.
    const auto release = AutoUpdater::newestRelease(kFeed, "1.0.0");
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, "2.1.0");
    EXPECT_EQ(release->title, "New");
    // Nothing in the feed is newer than 3.0, and the feed text that cannot be parsed gives no
    // release instead of an error.
    EXPECT_FALSE(AutoUpdater::newestRelease(kFeed, "3.0").has_value());
    EXPECT_FALSE(AutoUpdater::newestRelease("<rss><broken", "1.0").has_value());
}

TEST(AutoUpdater, FetchesTheFeedFromItsHostOnly)
{
    // No host: nothing is fetched at all.
    EXPECT_EQ(AutoUpdater::configuredHost(), "");
    AutoUpdater updater;
    // With no host and no feed URL set, the check returns no release.
    EXPECT_FALSE(QCoro::waitFor(updater.checkForUpdates()).has_value());

    HttpStub stub;
    stub.setDefault({.status = 200, .body = kFeed, .contentType = "application/xml"});
    updater.setFeedURL(QUrl(stub.url() + AutoUpdater::kFeedPath));
    const auto release = QCoro::waitFor(updater.checkForUpdates());
    ASSERT_EQ(stub.requests().size(), 1);
    // The request path is AutoUpdater::kFeedPath appended to the stub's address.
    EXPECT_EQ(stub.requests()[0].path, "/appcast/appcast-win.xml");
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, "2.1.0");
}
