/*
 * Tests mount_util on three levels: the pure builders that turn a saved Mount row into rclone
 * mount, VFS and fs values; reconcile, which compares saved rows with the daemon's live mount
 * list; and the full mount, list and unmount path against an HTTP stub or a real rclone daemon
 * over FUSE. The fixture points the database at a temporary file and zeroes the tray update delay.
 * TearDown restores these settings and also clears the selected connection, so each test starts
 * from reset providers. Helpers read /proc/self/mounts to see kernel mounts and lazily unmount
 * leftovers, so a failing test leaves no mount behind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <fcntl.h>
#include <unistd.h>

#include "controller/connection_controller.h"
#include "db/database_provider.h"
#include "db/mount.h"
#include "support/http_stub.h"
#include "support/rclone_daemon.h"
#include "support/run_task.h"
#include "support/select_connection.h"
#include "util/mount_util.h"
#include "util/provider.h"
#include "view/tray.h"

using namespace std::chrono_literals;
using mount_util::LiveMount;

namespace {

using test_support::run;

// Builds a row the way a user would save it, with the command type fixed to "mount"; a nullopt
// path leaves remotePath unset instead of empty, so callers can test the unset case.
Mount savedMount(const QString& info, const QString& remote, std::optional<QString> path, const QString& point,
                 const QString& status = "configured")
{
    Mount m;
    m.rcloneInfo = info;
    m.remoteName = remote;
    if (path)
        m.remotePath = *path;
    m.mountPoint = point;
    m.mountCmdType = "mount";
    m.status = status;
    return m;
}

// Compares the absolute path with the second space-separated field of each /proc/self/mounts line,
// which is the mount point; an unreadable file counts as not mounted.
bool isMountedAt(const QString& point)
{
    QFile mounts("/proc/self/mounts");
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QString canonical = QDir(point).absolutePath();
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() > 1 && QString::fromUtf8(parts[1]) == canonical)
            return true;
    }
    return false;
}

// Uses a lazy unmount (-z) so a busy point is still detached; the exit code is ignored because
// this only runs as cleanup.
void forceUnmount(const QString& point)
{
    if (isMountedAt(point))
        QProcess::execute("fusermount", {"-u", "-z", point});
}

// Returns an empty string when FUSE mounts can work, otherwise the reason shown in the skip
// message; both /dev/fuse opening read-write and fusermount -V exiting with 0 are required.
QString fuseUnavailableReason()
{
    const int fd = ::open("/dev/fuse", O_RDWR);
    if (fd < 0)
        return "/dev/fuse cannot be opened here";
    ::close(fd);
    if (QProcess::execute("fusermount", {"-V"}) != 0)
        return "fusermount is not installed";
    return {};
}

class MountUtilTest : public ::testing::Test {
protected:
    // Providers are reset before the database override so they reopen the temporary file; a zero
    // tray delay lets the tray rebuild after a status change run at once.
    void SetUp() override
    {
        provider::resetAll();
        ASSERT_TRUE(_dbDir.isValid());
        database_provider::setDatabaseFilePathOverride(_dbDir.filePath("talvora.db"));
        mount_util::setTrayUpdateDelay(0ms);
    }
    // Undoes the global state SetUp and the tests touched, including the 1000 ms tray delay,
    // because these settings live in singletons that later tests share.
    void TearDown() override
    {
        tray::resetForTests();
        ConnectionController::instance().setSelectedConnection(std::nullopt);
        provider::resetAll();
        database_provider::setDatabaseFilePathOverride({});
        mount_util::setTrayUpdateDelay(1000ms);
    }

    // Selects a connection to the given daemon URL through the shared controller and returns its
    // selectedConnectionInfo string, which saved rows store as rcloneInfo; an account is used only
    // when a user name is given.
    QString select(const QString& url, const QString& user = {}, const QString& password = {})
    {
        ConnectionInfo::Fields f;
        f.displayName = "test";
        f.remoteAddress = url;
        f.userName = user;
        f.password = password;
        f.useAccount = !user.isEmpty();
        f.os = "linux";
        EXPECT_TRUE(test_support::selectConnection(ConnectionInfo(f)).has_value());
        return ConnectionController::instance().selectedConnectionInfo();
    }
    // Reads the row back from the database; an unset status yields an empty string.
    QString statusOf(qint64 id) { return run(Mount::getMount(id))->status.valueOr(""); }

    QTemporaryDir _dbDir;
};

}  // namespace

// Default rows get cache mode off, max size -1 and fixed durations; invalid or empty strings such
// as "abc" or "" fall back to those same defaults, while a numeric string like "300000000000" is
// used as given. allowNonEmpty and vfsFilePerms appear in neither object.
TEST(MountRequest, BuildsTheOptionObjectsFromTheSavedMount)
{
    Mount defaults;
    EXPECT_EQ(mount_util::mountOptions(defaults),
              (QJsonObject{{"VolumeName", ""}, {"NetworkMode", false}, {"AllowOther", false}}));
    EXPECT_EQ(mount_util::vfsOptions(defaults),
              (QJsonObject{{"CacheMode", "off"},
                           {"CacheMaxSize", -1},
                           {"CacheMaxAge", qint64(3600000000000)},
                           {"DirCacheTime", qint64(60000000000)},
                           {"ReadOnly", false}}));

    Mount m;
    m.volumeName = "Vol";
    m.networkMode = 2;  // only 1 sets a flag
    m.allowOther = 1;
    m.readOnly = 1;
    m.vfsCacheMode = "writes";
    m.vfsCacheMaxSize = "abc";
    m.vfsCacheMaxAge = "";
    m.vfsDirCacheTime = "300000000000";
    m.allowNonEmpty = 1;
    m.vfsFilePerms = "0644";
    EXPECT_EQ(mount_util::mountOptions(m),
              (QJsonObject{{"VolumeName", "Vol"}, {"NetworkMode", false}, {"AllowOther", true}}));
    const QJsonObject vfs = mount_util::vfsOptions(m);
    EXPECT_EQ(vfs, (QJsonObject{{"CacheMode", "writes"},
                                {"CacheMaxSize", -1},
                                {"CacheMaxAge", qint64(3600000000000)},
                                {"DirCacheTime", qint64(300000000000)},
                                {"ReadOnly", true}}));
    // Integers, not reals: rclone refuses 3.6e+12 for a duration.
    EXPECT_TRUE(QJsonDocument(vfs).toJson(QJsonDocument::Compact).contains("\"CacheMaxAge\":3600000000000"));

    // fsOf joins remote name and path with a colon; with no path only "gdrive:" remains.
    Mount fs;
    fs.remoteName = "gdrive";
    fs.remotePath = "/Photos";
    EXPECT_EQ(mount_util::fsOf(fs), "gdrive:/Photos");
    fs.remotePath.unset();
    EXPECT_EQ(mount_util::fsOf(fs), "gdrive:");
}

// Each case pairs a saved row (remote gdrive, point /m) with one live entry: the point must match
// exactly, a leading slash on the path and {…} suffixes on the remote are ignored, and path case
// matters.
TEST(MountReconcile, MatchesLiveMountsByPointAndFs)
{
    const struct {
        std::optional<QString> remotePath;
        QString liveFs;
        QString livePoint;
        bool expected;
    } cases[] = {
        {"/", "gdrive:", "/m", true},
        {"/", "gdrive:/", "/m", true},
        {std::nullopt, "gdrive:", "/m", true},
        {"/Photos", "gdrive:Photos", "/m", true},
        {"/Photos", "gdrive:/Photos", "/m", true},
        {"Photos", "gdrive:/Photos", "/m", true},
        {"/Photos", "gdrive{x1}:Photos", "/m", true},
        {"/Photos", "gdrive:Photos", "/other", false},
        {"/Photos", "gdrive:photos", "/m", false},
        {"/Photos", "other:Photos", "/m", false},
        // Local-disk mounts are listed by their bare path.
        {"/srv/photos", "/srv/photos", "/m", true},
        {"/srv/photos", "/srv/other", "/m", false},
    };
    for (const auto& c : cases) {
        const Mount m = savedMount("i", "gdrive", c.remotePath, "/m");
        EXPECT_EQ(mount_util::matches(m, LiveMount{c.liveFs, c.livePoint}), c.expected)
            << c.remotePath.value_or("<none>").toStdString() << " vs " << c.liveFs.toStdString() << " at "
            << c.livePoint.toStdString();
    }
    // Every brace group is dropped, on the remote name and on the path alike.
    EXPECT_EQ(mount_util::stripFsSuffixes("gdrive{a1b2c}:Photos{x}"), "gdrive:Photos");
}

TEST(MountReconcile, RecomputesStatusesOfTheSelectedConnection)
{
    // Rows 1 and 2 share /m1 but belong to connections A and B, row 3 is A's configured Photos
    // mount, row 4 is A's errored s3 mount and row 5 belongs to "N/A"; only Photos at /m2 is live.
    QList<Mount> all{savedMount("A", "gdrive", "/", "/m1", "mounted"),
                     savedMount("B", "gdrive", "/", "/m1", "mounted"),
                     savedMount("A", "gdrive", "/Photos", "/m2", "configured"),
                     savedMount("A", "s3", "/b", "/m3", "error"), savedMount("N/A", "x", "/", "/m4", "mounted")};
    // Ids start at 1 so the changed list can name rows by number.
    for (int i = 0; i < all.size(); ++i)
        all[i].id = i + 1;
    const QList<LiveMount> live{{"gdrive:/Photos", "/m2"}};

    QList<Mount> changed;
    // Only connection A's rows 1, 3 and 4 are kept, in order: row 1 is not live and becomes
    // unmounted, row 3 is live and becomes mounted, and row 4 keeps its error.
    const QList<Mount> kept = mount_util::reconcile(all, live, "A", &changed);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].status.valueOr(""), "unmounted");
    EXPECT_EQ(kept[1].status.valueOr(""), "mounted");
    EXPECT_EQ(kept[2].status.valueOr(""), "error");
    QStringList changedIds;
    for (const Mount& m : changed)
        changedIds << QString::number(*m.id.value()) + "=" + m.status.valueOr("");
    // The other connections' mounted rows go to unmounted as well.
    EXPECT_EQ(changedIds, (QStringList{"1=unmounted", "2=unmounted", "3=mounted", "5=unmounted"}));

    // No selection: only the "N/A" rows.
    EXPECT_EQ(mount_util::reconcile(all, live, "N/A").size(), 1);

    // A live list that could not be read changes nothing.
    changed.clear();
    // nullopt stands for a live list that could not be read.
    const QList<Mount> unchanged = mount_util::reconcile(all, std::nullopt, "A", &changed);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(unchanged[0].status.valueOr(""), "mounted");
}

// Each call lacks one required part (command type, remote name, mount point, or the point to
// unmount) and must fail before any HTTP request goes out.
TEST_F(MountUtilTest, RequestsWithoutTheirPartsAreNotSent)
{
    HttpStub stub;
    select(stub.url());
    Mount noType = savedMount("i", "gdrive", "/", "/m");
    noType.mountCmdType.unset();
    EXPECT_FALSE(run(mount_util::mountRemote(noType)));
    EXPECT_FALSE(run(mount_util::mountRemote(savedMount("i", "", "/", "/m"))));
    EXPECT_FALSE(run(mount_util::mountRemote(savedMount("i", "gdrive", "/", ""))));
    EXPECT_FALSE(run(mount_util::unmountRemote(QString())));
    EXPECT_FALSE(run(mount_util::unmountRemote(std::nullopt)));
    // Only the selection's own version check reached the daemon.
    for (const auto& request : stub.requests())
        EXPECT_EQ(request.path, "/core/version");
}

TEST_F(MountUtilTest, AnUnreadableLiveListKeepsStoredStatuses)
{
    // The stub answers every request with HTTP 500, so listmounts fails; the stored "mounted"
    // status must then be returned and left in the database, and the last request shows the list
    // was actually asked for.
    HttpStub stub;
    HttpStub::Response broken;
    broken.status = 500;
    stub.setDefault(broken);
    const QString info = select(stub.url());
    const qint64 id = run(Mount::insert(savedMount(info, "data", "/", "/m", "mounted")));
    ASSERT_GT(id, 0);

    const QList<Mount> listed = run(mount_util::configuredMounts());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].status.valueOr(""), "mounted");
    EXPECT_EQ(statusOf(id), "mounted");
    ASSERT_FALSE(stub.requests().isEmpty());
    EXPECT_EQ(stub.requests().last().path, "/mount/listmounts");
}

TEST_F(MountUtilTest, MountsReconcilesAndUnmountsThroughFuse)
{
    // Needs working FUSE and a real rclone daemon; the test is skipped otherwise.
    const QString reason = fuseUnavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << "FUSE mounts are not possible: " << reason.toStdString();

    QTemporaryDir mountRoot;
    const QString pointA = mountRoot.filePath("a");
    const QString pointB = mountRoot.filePath("b");
    QDir().mkpath(pointA);
    QDir().mkpath(pointB);
    // Unmounts both points at scope exit, even after a failed ASSERT returns early, so no mount
    // outlives the test.
    struct Cleanup {
        QStringList points;
        ~Cleanup()
        {
            for (const QString& p : points)
                forceUnmount(p);
        }
    } cleanup{{pointA, pointB}};

    // Held in a unique_ptr so it can be stopped partway through while a second daemon takes over.
    auto first = std::make_unique<RcloneDaemon>();
    QString folderAbs;
    // folderAbs receives the folder's absolute path; both rows mount it, and hello.txt written
    // there proves that a mount shows real content.
    const QString folder = first->newFolder(&folderAbs);
    QFile file(folderAbs + "/hello.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hi");
    file.close();

    const QString info = select(first->url(), first->user(), first->password());
    Mount a = savedMount(info, "local", folderAbs, pointA);
    a.vfsCacheMode = "off";
    a.id = run(Mount::insert(a));
    Mount b = savedMount(info, "local", folderAbs, pointB);
    b.id = run(Mount::insert(b));

    // The tray rebuild after each change writes the new status.
    tray::resetForTests();
    // With the tray built, currentMenu exposes the entries the test checks below.
    run(tray::setupTray(nullptr));
    ASSERT_TRUE(run(mount_util::mountRemote(a)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pointA + "/hello.txt"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(*a.id.value()) == "mounted"; }, 10000));
    // Expects six top-level entries with a five-child submenu at index 3 whose first child is
    // checked while only row a is mounted.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto menu = tray::currentMenu();
            return menu.size() == 6 && menu[3].children.size() == 5 && menu[3].children[0].checked;
        },
        10000));
    EXPECT_FALSE(tray::currentMenu()[3].children[1].checked);

    ASSERT_TRUE(run(mount_util::mountRemote(b, true)));
    // With both rows mounted, both list as mounted.
    QList<Mount> listed = run(mount_util::configuredMounts());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].status.valueOr(""), "mounted");
    EXPECT_EQ(listed[1].status.valueOr(""), "mounted");

    // The daemon goes away and comes back (here on another port, so the
    // saved rows follow it): its live list is empty, the rows become
    // unmounted, and mounting works again.
    first->stop();
    // Stopping the daemon must also take its FUSE mounts down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isMountedAt(pointA) && !isMountedAt(pointB); }, 10000))
        << "the stopped daemon left its mounts behind";
    RcloneDaemon second;
    const QString secondInfo = select(second.url(), second.user(), second.password());
    // The stored rows still say mounted; pointing their rcloneInfo at the new daemon makes them
    // rows of the selected connection, whose empty live list turns them unmounted.
    for (Mount* m : {&a, &b}) {
        *m = *run(Mount::getMount(*m->id.value()));
        EXPECT_EQ(m->status.valueOr(""), "mounted");
        m->rcloneInfo = secondInfo;
        ASSERT_TRUE(run(Mount::update(*m)));
    }
    listed = run(mount_util::configuredMounts());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].status.valueOr(""), "unmounted");
    EXPECT_EQ(listed[1].status.valueOr(""), "unmounted");
    EXPECT_EQ(statusOf(*a.id.value()), "unmounted");

    // Mounting works again through the second daemon and the listing reflects it.
    ASSERT_TRUE(run(mount_util::mountRemote(a)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isMountedAt(pointA); }, 10000));
    listed = run(mount_util::configuredMounts());
    EXPECT_EQ(listed[0].status.valueOr(""), "mounted");

    // One point is unmounted directly and the other through unmountAllRemotes; both rows then list
    // as unmounted.
    EXPECT_TRUE(run(mount_util::unmountRemote(pointA)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isMountedAt(pointA); }, 10000));
    ASSERT_TRUE(run(mount_util::mountRemote(b)));
    EXPECT_TRUE(run(mount_util::unmountAllRemotes()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isMountedAt(pointB); }, 10000));
    listed = run(mount_util::configuredMounts());
    EXPECT_EQ(listed[0].status.valueOr(""), "unmounted");
    EXPECT_EQ(listed[1].status.valueOr(""), "unmounted");
}
