/*
 * Tests the Mount store against a fresh database per test, with makeMount building a definition
 * whose remote path can be left NULL. Beyond round trips, the cases check the default status,
 * exact lookups by the full mount configuration, and the rules for clearing or replacing lastError
 * on a status change. They also check how each operation reports failure: a missing table yields
 * fallback values and logged write failures, while a database that cannot open makes the call
 * throw.
 */
#include "db/mount.h"
#include "db_fixture.h"

namespace {

// Passing std::nullopt for path stores a NULL remote path. The mount point comes from the remote,
// so data gives /mnt/data.
Mount makeMount(const QString& remote, std::optional<QString> path = QStringLiteral("/photos"))
{
    Mount mount;
    mount.rcloneInfo = QStringLiteral("http://127.0.0.1:5572_(linux)");
    mount.remoteName = remote;
    if (path)
        mount.remotePath = *path;
    else
        mount.remotePath.setNull();
    mount.mountPoint = QStringLiteral("/mnt/") + remote;
    mount.autoMount = 1;
    return mount;
}

}  // namespace

TEST_F(DbTest, NewMountIsStoredAsConfigured)
{
    const qint64 id = QCoro::waitFor(Mount::insert(makeMount("data")));
    ASSERT_GT(id, 0);
    const std::optional<Mount> read = QCoro::waitFor(Mount::getMount(id));
    ASSERT_TRUE(read);
    // status was never set on insert yet reads configured. A NULL status, below, also becomes
    // configured.
    EXPECT_EQ(read->status.value(), "configured");
    EXPECT_EQ(read->networkMode.value(), 0);  // column default
    EXPECT_EQ(read->autoMount.value(), 1);

    Mount nullStatus = makeMount("other");
    nullStatus.status.setNull();
    const qint64 other = QCoro::waitFor(Mount::insert(nullStatus));
    EXPECT_EQ(QCoro::waitFor(Mount::getMount(other))->status.value(), "configured");
    EXPECT_FALSE(QCoro::waitFor(Mount::getMount(999)).has_value());
    EXPECT_EQ(QCoro::waitFor(Mount::getAll()).size(), 2);
}

TEST_F(DbTest, MountLookupByConfigIsExact)
{
    QCoro::waitFor(Mount::insert(makeMount("data")));
    const Mount probe = makeMount("data");
    // find varies only the remote path and mount point. The /Photos case shows the comparison is
    // case-sensitive.
    auto find = [&](std::optional<QString> path, const QString& point) {
        return QCoro::waitFor(Mount::findByMountConfig(*probe.rcloneInfo.value(), "data", path, point));
    };
    EXPECT_TRUE(find(QStringLiteral("/photos"), "/mnt/data"));
    EXPECT_FALSE(find(QStringLiteral("/Photos"), "/mnt/data"));
    EXPECT_FALSE(find(QStringLiteral("/photos"), "/mnt/other"));

    // NULL equals nothing, so a definition without a path can be stored twice.
    QCoro::waitFor(Mount::insert(makeMount("bare", std::nullopt)));
    EXPECT_FALSE(QCoro::waitFor(
        Mount::findByMountConfig(*probe.rcloneInfo.value(), "bare", std::nullopt, "/mnt/bare")));
}

TEST_F(DbTest, MountStatusRules)
{
    struct Case {
        const char* name;
        QString status;
        std::optional<QString> details;
        std::optional<QString> expectedError;  // nullopt: NULL
    } cases[] = {
        {"mounted clears the old error", "mounted", std::nullopt, std::nullopt},
        {"unmounted clears the old error", "unmounted", std::nullopt, std::nullopt},
        {"error with details replaces it", "error", QStringLiteral("Mount command failed"),
         QStringLiteral("Mount command failed")},
        {"error without details keeps it", "error", std::nullopt, QStringLiteral("old failure")},
        {"details are written for any status", "mounted", QStringLiteral("note"), QStringLiteral("note")},
    };
    // Each case inserts a fresh mount with lastError set, then changes its status. remoteName is
    // checked to show that updateStatus touches no other column.
    for (const Case& c : cases) {
        Mount mount = makeMount("data");
        mount.lastError = QStringLiteral("old failure");
        const qint64 id = QCoro::waitFor(Mount::insert(mount));
        EXPECT_TRUE(QCoro::waitFor(Mount::updateStatus(id, c.status, c.details))) << c.name;
        const Mount read = *QCoro::waitFor(Mount::getMount(id));
        EXPECT_EQ(read.status.value(), c.status) << c.name;
        EXPECT_EQ(read.lastError.value(), c.expectedError) << c.name;
        EXPECT_EQ(read.remoteName.value(), "data") << c.name;
    }
}

TEST_F(DbTest, MountEditAndDelete)
{
    const qint64 id = QCoro::waitFor(Mount::insert(makeMount("data")));
    Mount edit = makeMount("data");
    edit.id = id;
    edit.readOnly = 1;
    EXPECT_TRUE(QCoro::waitFor(Mount::update(edit)));
    EXPECT_EQ(QCoro::waitFor(Mount::getMount(id))->readOnly.value(), 1);
    // A mount without an id cannot be updated, so update returns false.
    EXPECT_FALSE(QCoro::waitFor(Mount::update(makeMount("no id"))));
    EXPECT_TRUE(QCoro::waitFor(Mount::remove(id)));
    EXPECT_TRUE(QCoro::waitFor(Mount::getAll()).isEmpty());
}

TEST_F(DbTest, BrokenMountTableGivesFallbacksAndLogsFailedWrites)
{
    openDatabase();
    // Dropping the table after the program has opened the file makes every mounts query fail while
    // the database itself stays usable.
    raw().exec("DROP TABLE mounts");
    EXPECT_TRUE(QCoro::waitFor(Mount::getAll()).isEmpty());
    EXPECT_FALSE(QCoro::waitFor(Mount::getMount(1)).has_value());
    EXPECT_FALSE(QCoro::waitFor(Mount::findByMountConfig("a", "b", QStringLiteral("c"), "d")).has_value());
    EXPECT_EQ(QCoro::waitFor(Mount::insert(makeMount("data"))), -1);
    EXPECT_FALSE(QCoro::waitFor(Mount::updateStatus(1, "mounted")));
    EXPECT_FALSE(QCoro::waitFor(Mount::remove(1)));
    // Reads return their fallbacks without logging. The three failed writes, insert, updateStatus
    // and remove, each log one line with this prefix.
    EXPECT_EQ(logCount("Saved mount: "), 3);
}

TEST_F(DbTest, MountOperationsPassOnADatabaseThatCannotOpen)
{
    // Here the file cannot be created, so the failure is thrown from the call instead of becoming
    // a fallback value.
    database_provider::setDatabaseFilePathOverride(dirPath() + "/missing/folder/talvora.db");
    EXPECT_FALSE(db_test::waitForFailure(Mount::getAll()).empty());
}

TEST_F(DbTest, MountText)
{
    Mount mount;
    mount.id = 4;
    mount.remoteName = QStringLiteral("data");
    // status is unset yet the text shows configured, the same value a stored row gets by default.
    EXPECT_EQ(mount.toString(), "Mount{id: id: 4, rcloneInfo: rcloneInfo: <unset>, remoteName: remoteName: data, "
                                "remotePath: remotePath: <unset>, mountPoint: mountPoint: <unset>, status: status: "
                                "configured, autoMount: autoMount: <unset>}");
}
