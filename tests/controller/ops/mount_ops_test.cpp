/*
 * Tests the mount calls of API. One test mounts a folder of the "data" remote through the real
 * daemon, finds it in mount/listmounts, reads a file through it and unmounts it twice. The other
 * tests point the selected connection at an HttpStub to check failure details and the JSON body
 * that is sent. They also check the mount option catalogue and the GET sent to the auth web
 * server. callLog().first() is read after each call as the entry that call wrote. The FUSE test
 * skips itself when /dev/fuse cannot be opened.
 */
#include "ops_fixture.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include "support/http_stub.h"

namespace {

// True only when /dev/fuse opens read-write. A missing device and a refused permission both count
// as unusable, and the descriptor is closed at once.
bool fuseUsable()
{
    const int fd = ::open("/dev/fuse", O_RDWR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace

using MountOpsTest = OpsTest;

TEST_F(MountOpsTest, MountListUnmount)
{
    // Skipping rather than failing keeps containers without FUSE green, since the mount itself
    // cannot succeed there.
    if (!fuseUsable())
        GTEST_SKIP() << "/dev/fuse cannot be opened here; mounting needs FUSE";
    const auto [name, abs] = folder();
    writeFile(abs + "/hello.txt", "hi");
    QTemporaryDir mountPoint;

    const QJsonObject mountOpt{{"AllowOther", false}, {"VolumeName", ""}};
    // A duration as a real number, as a form may hold it: sent as an integer.
    const QJsonObject vfsOpt{{"DirCacheTime", 300000000000.0}, {"CacheMode", 0}};
    // ASSERT, because the listing, wait and unmount below mean nothing once the mount has failed.
    ASSERT_TRUE(run(API::mount("data:" + name, mountPoint.path(), "mount", mountOpt, vfsOpt)));
    EXPECT_EQ(callLog().first().jobType(), "Mount");
    EXPECT_EQ(callLog().first().status(), OperationStatus::success);

    const QJsonArray mounts =
        daemon().call("mount/listmounts").json().value("mountPoints").toArray();
    // The mount counts as listed when any entry's MountPoint equals the temporary directory's
    // path. The |= keeps an earlier match when later entries differ.
    bool listed = false;
    for (const QJsonValue& m : mounts)
        listed |= m.toObject().value("MountPoint").toString() == mountPoint.path();
    EXPECT_TRUE(listed);
    // The mount becomes visible asynchronously. This polls for up to 5000 ms until hello.txt,
    // written before mounting, shows through the mount point.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(mountPoint.path() + "/hello.txt"); }, 5000));

    EXPECT_TRUE(run(API::unmount(mountPoint.path())));
    EXPECT_EQ(callLog().first().jobType(), "Unmount");

    // Unmounting again: rclone knows no such mount.
    EXPECT_FALSE(run(API::unmount(mountPoint.path())));
    // A failure that the daemon itself answers is logged as failed with details "500", and no
    // network error dialog is opened.
    EXPECT_EQ(callLog().first().status(), OperationStatus::failed);
    EXPECT_EQ(callLog().first().details(), "500");
    EXPECT_FALSE(dlg_util::isNetworkErrorDialogOpen);
}

TEST_F(MountOpsTest, MountFailuresAndBodies)
{
    HttpStub stub;
    // Two queued 500 answers: the first for the mount request, the second for
    // unmountAllActiveMounts below.
    stub.enqueue({.status = 500, .body = R"({"error": "no"})"});
    stub.enqueue({.status = 500});
    selectAddress(stub.url());
    EXPECT_FALSE(run(API::mount("a:", "/mnt/x", "", {{"VolumeName", "v"}}, {{"ReadAhead", 1.0e6}})));
    EXPECT_EQ(callLog().first().details(), "Status Code: 500");
    const QJsonObject body = QJsonDocument::fromJson(stub.requests()[0].body).object();
    EXPECT_EQ(body.value("fs"), "a:");
    EXPECT_EQ(body.value("mountPoint"), "/mnt/x");
    EXPECT_EQ(body.value("mountType"), "");
    EXPECT_EQ(body.value("mountOpt").toObject().value("VolumeName"), "v");
    // This checks the raw text rather than the parsed object, because the double 1.0e6 must go out
    // as the integer 1000000.
    EXPECT_TRUE(stub.requests()[0].body.contains("\"ReadAhead\":1000000"));

    EXPECT_FALSE(run(API::unmountAllActiveMounts()));
    EXPECT_EQ(callLog().first().details(), "Status Code: 500");

    // Against the real daemon, with nothing mounted, unmounting all succeeds.
    selectDaemon();
    EXPECT_TRUE(run(API::unmountAllActiveMounts()));
}

TEST_F(MountOpsTest, MountOptionCatalogue)
{
    const QJsonObject options = run(API::fetchMountOptions());
    EXPECT_TRUE(options.value("mount").isObject());
    EXPECT_TRUE(options.value("vfs").toObject().contains("DirCacheTime"));
    EXPECT_FALSE(options.value("mountTypes").toArray().isEmpty());

    HttpStub stub;
    // The options answer lacks "mountTypes" and the next queued answer is a 500. The result still
    // keeps the "mount" object and holds an empty "mountTypes" array.
    stub.enqueue({.body = R"({"mount": {"AllowOther": false}, "vfs": {}})"});
    stub.enqueue({.status = 500});
    selectAddress(stub.url());
    const QJsonObject partial = run(API::fetchMountOptions());
    EXPECT_TRUE(partial.value("mount").isObject());
    EXPECT_EQ(partial.value("mountTypes"), QJsonArray{});
}

TEST_F(MountOpsTest, AuthWebServerRequest)
{
    HttpStub stub;
    // Every request gets a 404 plain-text answer. The test only needs the request to arrive.
    stub.setDefault({.status = 404, .body = "gone", .contentType = "text/plain"});
    API::setAuthWebServerUrl(stub.url());
    run(API::getRequestOnAuthWebServer());
    // Exactly one GET is sent even though the answer is a 404.
    ASSERT_EQ(stub.requests().size(), 1);
    EXPECT_EQ(stub.requests()[0].method, "GET");
    // A free loopback port has no listener, so the connection is refused. The call must still
    // return without throwing.
    API::setAuthWebServerUrl(QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort()));
    run(API::getRequestOnAuthWebServer());  // refused: logged only
}
