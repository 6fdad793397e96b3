/*
 * Tests stored transfer groups (DbJobGroupInfo) and their per-file rows (DbTransferredItem)
 * against a fresh database per test. makeGroup and makeFile build fully populated records, and
 * store saves a group with generated files through saveWithTransferredItems. That call replaces
 * any stored group of the same name together with its files, undoes everything when any write
 * fails, and returns the group's row id. Reads go through the typed getters, and storage details
 * such as integer booleans or row counts are checked through the fixture's raw second connection.
 * Session scoping, ordering, cascading deletes and exact text round trips are each checked.
 */
#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"
#include "db_fixture.h"

namespace {

// Every group gets the same remotes, type, start time and sizes, so tests differ only by name and
// session. visible is true unless a test overrides it.
DbJobGroupInfo makeGroup(const QString& name, const QString& session)
{
    DbJobGroupInfo group;
    group.sessionId = session;
    group.jobGroupIdString = name;
    group.srcRemote = QStringLiteral("local:/src");
    group.dstRemote = QStringLiteral("data:/dst");
    group.setJobGroupTypeEnum(JobGroupType::copy);
    group.startTime = QStringLiteral("2024-05-01T12:00:00.000");
    group.totalBytes = 300;
    group.transferTime = 1.5;
    group.visible = true;
    return group;
}

// Start and completion share one timestamp, and size equals bytes, so each file reads as fully
// transferred.
DbTransferredItem makeFile(const QString& name, const QString& started)
{
    DbTransferredItem item;
    item.name = name;
    item.size = 100;
    item.bytes = 100;
    item.checked = false;
    item.started_at = started;
    item.completed_at = started;
    item.original_group_field = QStringLiteral("job/3");
    return item;
}

QStringList namesOf(const QList<DbTransferredItem>& items)
{
    QStringList out;
    for (const DbTransferredItem& item : items)
        out.append(item.name.valueOr(QString()));
    return out;
}

// File i starts at second i, so the third file starts at 12:00:02.000 and files sort in list
// order. The pattern gives a two-digit second only while i is below 10.
qint64 store(const DbJobGroupInfo& group, const QStringList& files)
{
    QList<DbTransferredItem> items;
    for (int i = 0; i < files.size(); ++i)
        items.append(makeFile(files[i], QStringLiteral("2024-05-01T12:00:0%1.000").arg(i)));
    return QCoro::waitFor(DbJobGroupInfo::saveWithTransferredItems(group, items));
}

}  // namespace

TEST_F(DbTest, GroupRoundTripAndReadBackTypes)
{
    DbJobGroupInfo group = makeGroup("job/1", Global::sessionId());
    group.visible = false;
    // insert writes the group alone. The file is linked to it by setting its jobGroupInfoId to the
    // returned id.
    const qint64 id = QCoro::waitFor(DbJobGroupInfo::insert(group));
    DbTransferredItem file = makeFile("a.txt", "2024-05-01T12:00:00.000");
    file.jobGroupInfoId = id;
    file.checked = true;
    QCoro::waitFor(DbTransferredItem::insert(file));

    const std::optional<DbJobGroupInfo> read = QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/1"));
    ASSERT_TRUE(read);
    // visible reads back as a bool, while the raw query below shows the column holds the integer
    // 0.
    EXPECT_EQ(read->visible.value(), false);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT visible FROM JobGroupInfo")), 0);
    EXPECT_EQ(read->transferTime.value(), 1.5);
    EXPECT_EQ(read->bytes.value(), 0);  // column default
    // The type is stored as the display text "Copy" and mapped back to the enum by
    // jobGroupTypeEnum.
    EXPECT_EQ(read->jobGroupType.value(), "Copy");
    EXPECT_EQ(read->jobGroupTypeEnum(), JobGroupType::copy);
    EXPECT_EQ(read->startTimeAsDateTime(), QDateTime(QDate(2024, 5, 1), QTime(12, 0)));

    const QList<DbTransferredItem> files = QCoro::waitFor(read->getTransferredItems());
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].checked.value(), true);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT checked FROM TransferredItem")), 1);
    EXPECT_EQ(files[0].startedAtAsDateTime(), QDateTime(QDate(2024, 5, 1), QTime(12, 0)));

    EXPECT_EQ(QCoro::waitFor(DbJobGroupInfo::getAll()).size(), 1);
    DbJobGroupInfo change;
    change.id = id;
    change.errors = 2;
    // update reports 1 for this one-row change. visible, which change never set, keeps its stored
    // false.
    EXPECT_EQ(QCoro::waitFor(DbJobGroupInfo::update(change)), 1);
    const DbJobGroupInfo changed = *QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/1"));
    EXPECT_EQ(changed.errors.value(), 2);
    EXPECT_EQ(changed.visible.value(), false);  // unset in the update, unchanged
}

TEST_F(DbTest, GroupDerivedFieldsOfOddStoredValues)
{
    DbJobGroupInfo group;
    // With no type set, the enum is nullopt. A lowercase text that matches no display text maps to
    // none instead.
    EXPECT_EQ(group.jobGroupTypeEnum(), std::nullopt);
    group.jobGroupType = QStringLiteral("copy");  // not a display text
    EXPECT_EQ(group.jobGroupTypeEnum(), JobGroupType::none);
    group.setJobGroupTypeEnum(JobGroupType::newFolder);
    EXPECT_EQ(group.jobGroupTypeEnum(), JobGroupType::newFolder);
    group.startTime = QStringLiteral("yesterday");
    // An unparsable start time gives nullopt rather than an invalid date.
    EXPECT_EQ(group.startTimeAsDateTime(), std::nullopt);
    group.setStartTimeAsDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, 9, 10, 11)));
    // The setter writes milliseconds as three digits, so 11 ms becomes .011.
    EXPECT_EQ(group.startTime.value(), "2024-05-01T08:09:10.011");
    DbTransferredItem item;
    EXPECT_EQ(item.completedAtAsDateTime(), std::nullopt);
}

TEST_F(DbTest, GroupWithoutIdHasNoFilesWithoutAQuery)
{
    // The override points into a folder that does not exist, so any query would fail. The empty
    // result therefore shows that a group with no id returns before touching the database.
    database_provider::setDatabaseFilePathOverride(dirPath() + "/missing/folder/talvora.db");
    EXPECT_TRUE(QCoro::waitFor(DbJobGroupInfo{}.getTransferredItems()).isEmpty());
}

TEST_F(DbTest, DeletingAGroupCascadesToItsFilesOnly)
{
    const qint64 one = store(makeGroup("job/1", "A"), {"a", "b"});
    const qint64 two = store(makeGroup("job/2", "A"), {"c"});
    // Deletion matches on both name and session, so session B matches nothing and all three files
    // remain.
    QCoro::waitFor(DbJobGroupInfo::deleteByJobGroupIdString("job/1", "B"));  // other session: nothing
    EXPECT_EQ(count("TransferredItem"), 3);
    QCoro::waitFor(DbJobGroupInfo::deleteByJobGroupIdString("job/1", "A"));
    // Removing job/1 also removed its two files, while job/2 and its file c stay.
    EXPECT_EQ(count("JobGroupInfo"), 1);
    EXPECT_TRUE(QCoro::waitFor(DbTransferredItem::getAllByJobGroupInfoDbId(one)).isEmpty());
    EXPECT_EQ(namesOf(QCoro::waitFor(DbTransferredItem::getAllByJobGroupInfoDbId(two))), QStringList{"c"});
}

TEST_F(DbTest, AGroupNameHoldsOneStoredGroupAcrossSessions)
{
    // Saving job/3 again from session B replaces the stored group. One row remains, its session
    // becomes B, and A's two files are gone.
    store(makeGroup("job/3", "A"), {"a1", "a2"});
    const qint64 b = store(makeGroup("job/3", "B"), {"b1"});
    EXPECT_EQ(count("JobGroupInfo"), 1);
    EXPECT_EQ(std::get<QString>(raw().queryValue("SELECT sessionId FROM JobGroupInfo")), "B");
    EXPECT_EQ(count("TransferredItem"), 1);
    EXPECT_EQ(namesOf(QCoro::waitFor(DbTransferredItem::getAllByJobGroupInfoDbId(b))), QStringList{"b1"});
}

TEST_F(DbTest, GroupLookupIsScopedToThisSession)
{
    // The lookup only sees groups of Global::sessionId(), so a group saved under another session
    // is not found.
    store(makeGroup("job/5", "someone-else"), {});
    EXPECT_FALSE(QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/5")));
    store(makeGroup("job/6", Global::sessionId()), {});
    EXPECT_TRUE(QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/6")));
}

TEST_F(DbTest, SavingAGroupAgainInOneSessionUpdatesItAndReplacesItsFiles)
{
    const qint64 first = store(makeGroup("job/4", "A"), {"old1", "old2"});
    DbJobGroupInfo again = makeGroup("job/4", "A");
    again.errors = 1;
    const qint64 second = store(again, {"new"});
    // The same name and session keep the row id. The new errors value lands, and the old files are
    // replaced by the one new file.
    EXPECT_EQ(first, second);
    EXPECT_EQ(count("JobGroupInfo"), 1);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT errors FROM JobGroupInfo")), 1);
    EXPECT_EQ(namesOf(QCoro::waitFor(DbTransferredItem::getAllByJobGroupInfoDbId(first))), QStringList{"new"});
}

TEST_F(DbTest, FailedGroupSaveLeavesNothingHalfWritten)
{
    store(makeGroup("job/7", "A"), {"kept"});
    // The trigger makes the second file fail after the first has already been inserted within the
    // same save.
    failInsertsWhere("TransferredItem", "name", "boom");
    QList<DbTransferredItem> items{makeFile("fine", "2024-05-01T12:00:00.000"), makeFile("boom", "2024-05-01T12:00:01.000")};
    DbJobGroupInfo again = makeGroup("job/7", "A");
    again.errors = 9;
    // Both saves throw: one replacing job/7 and one creating job/8.
    EXPECT_FALSE(db_test::waitForFailure(DbJobGroupInfo::saveWithTransferredItems(again, items)).empty());
    EXPECT_FALSE(db_test::waitForFailure(DbJobGroupInfo::saveWithTransferredItems(makeGroup("job/8", "A"), items)).empty());

    EXPECT_EQ(count("JobGroupInfo"), 1);
    // errors is still 0 and only the original file remains, so the failed replacement was undone
    // as a whole, including the removal of the old file.
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT errors FROM JobGroupInfo")), 0);
    EXPECT_EQ(std::get<QString>(raw().queryValue("SELECT name FROM TransferredItem")), "kept");
    EXPECT_EQ(count("TransferredItem"), 1);
}

TEST_F(DbTest, GroupsComeNewestFirstAndFilesOldestFirst)
{
    store(makeGroup("job/1", "A"), {});
    store(makeGroup("job/2", "A"), {});
    QStringList names;
    for (const DbJobGroupInfo& g : QCoro::waitFor(DbJobGroupInfo::getAll()))
        names.append(*g.jobGroupIdString.value());
    // job/2 was stored last and comes first.
    EXPECT_EQ(names, (QStringList{"job/2", "job/1"}));

    QList<DbTransferredItem> items{makeFile("late", "2024-05-01T12:00:09.000"), makeFile("early", "2024-05-01T12:00:01.000")};
    DbTransferredItem undated = makeFile("undated", QString());
    // A NULL start sorts before any text, so undated comes first, followed by files in start-time
    // order regardless of insertion order.
    undated.started_at.setNull();
    items.append(undated);
    const qint64 id = QCoro::waitFor(DbJobGroupInfo::saveWithTransferredItems(makeGroup("job/9", "A"), items));
    EXPECT_EQ(namesOf(QCoro::waitFor(DbTransferredItem::getAllByJobGroupInfoDbId(id))),
              (QStringList{"undated", "early", "late"}));
}

TEST_F(DbTest, DeletingAllGroupsEmptiesBothTables)
{
    // deleteAll on empty tables must complete without throwing.
    QCoro::waitFor(DbJobGroupInfo::deleteAll());  // empty tables: fine
    store(makeGroup("job/1", "A"), {"a"});
    store(makeGroup("job/2", "B"), {"b", "c"});
    // Deleting the files of a group id that has none reports 0 rows.
    EXPECT_EQ(QCoro::waitFor(DbTransferredItem::deleteAllByJobGroupInfoDbId(999)), 0);
    QCoro::waitFor(DbJobGroupInfo::deleteAll());
    EXPECT_EQ(count("JobGroupInfo"), 0);
    EXPECT_EQ(count("TransferredItem"), 0);

    store(makeGroup("job/3", "A"), {"d", "e"});
    // deleteAll on TransferredItem reports the 2 rows it removed.
    EXPECT_EQ(QCoro::waitFor(DbTransferredItem::deleteAll()), 2);
}

TEST_F(DbTest, ManyFilesKeepEveryTextExactly)
{
    // Texts that repeat, change every row, are empty or absent, and are not
    // ASCII, in a group long enough for the reader to stop comparing a column
    // whose texts keep changing.
    const QString loneSurrogate = QStringLiteral("half") + QChar(0xD800) + QStringLiteral(".txt");
    // 300 rows with times from 12:00:00 to 12:04:59: minutes are i / 60 and seconds i % 60, so row
    // 150 is 12:02:30. error cycles through NULL, empty and text; the text is fixed below row 100
    // and differs per row from there on. Rows 200 and up use a different original_group_field.
    QList<DbTransferredItem> items;
    for (int i = 0; i < 300; ++i) {
        DbTransferredItem item = makeFile(QStringLiteral("dir/f%1.txt").arg(i),
                                          QStringLiteral("2024-05-01T12:%1:%2.000")
                                              .arg(i / 60, 2, 10, QLatin1Char('0'))
                                              .arg(i % 60, 2, 10, QLatin1Char('0')));
        if (i % 3 == 0)
            item.error.setNull();
        else if (i % 3 == 1)
            item.error = QString();
        else
            item.error = i < 100 ? QStringLiteral("same failure") : QStringLiteral("failure %1").arg(i);
        // Row 150 holds non-ASCII characters and a trailing space.
        if (i == 150)
            item.name = QStringLiteral("caf\u00e9/\u4e2d\u6587 ") + QString::fromUtf8("\xF0\x9F\x98\x80");
        // Row 151 holds the lone surrogate, which has no valid UTF-8 form, so it cannot be stored
        // unchanged.
        if (i == 151)
            item.name = loneSurrogate;
        item.original_group_field = i < 200 ? QStringLiteral("job/3") : QStringLiteral("global_stats");
        items.append(item);
    }
    const qint64 id = QCoro::waitFor(DbJobGroupInfo::saveWithTransferredItems(makeGroup("job/3", "A"), items));
    const QList<DbTransferredItem> loaded = QCoro::waitFor(DbTransferredItem::getAllByJobGroupInfoDbId(id));
    ASSERT_EQ(loaded.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        DbTransferredItem expected = items[i];
        // The store assigns id and jobGroupInfoId, so these are copied in before the whole-record
        // comparison.
        expected.id = loaded[i].id;
        expected.jobGroupInfoId = id;
        // A lone surrogate is stored as QString::toUtf8() writes it.
        if (i == 151)
            expected.name = QString::fromUtf8(loneSurrogate.toUtf8());
        EXPECT_EQ(loaded[i], expected) << "row " << i;
    }
    // Rows where i % 3 == 0 are NULL and rows where i % 3 == 1 are empty, 100 of each out of 300.
    // This shows that NULL and empty text stay distinct in the column.
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT COUNT(*) FROM TransferredItem WHERE error IS NULL")), 100);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT COUNT(*) FROM TransferredItem WHERE error = ''")), 100);
    // The raw handle sees the same stored text that the program's reader returned for row 151.
    EXPECT_EQ(std::get<QString>(raw().queryValue("SELECT name FROM TransferredItem WHERE id = ?", {*loaded[151].id.value()})),
              QString::fromUtf8(loneSurrogate.toUtf8()));
}
