/*
 * Tests the Job store against a fresh database per test. makeJob builds a sync job with fixed
 * remotes, paths and config, varying only the title and connection name, and insert waits on
 * Job::insert for the new id. The tests check that missing rows read as empty records and that
 * insert and update write only the fields that are set. They also cover name uniqueness, child
 * jobs listed by a JSON array of ids on the parent, connection renames and removals, the JSON and
 * text forms, and that saveWithChildren writes a parent and its children in one step or not at
 * all.
 */
#include <QJsonDocument>

#include "db/history.h"
#include "db/job.h"
#include "db_fixture.h"

namespace {

// The default connection name is used when a test does not care which connection owns the job.
Job makeJob(const QString& title, const QString& connection = "Embedded Rclone")
{
    Job job;
    job.title = title;
    job.type = Job::kTypeSync;
    job.srcRemote = QStringLiteral("local");
    job.srcPath = QStringLiteral("/src");
    job.dstRemote = QStringLiteral("data");
    job.dstPath = QStringLiteral("/dst");
    job.configJson = QStringLiteral(R"({"createEmptyDir":true})");
    job.connectionName = connection;
    return job;
}

qint64 insert(const Job& job)
{
    return QCoro::waitFor(Job::insert(job));
}

}  // namespace

TEST_F(DbTest, MissingJobIsARecordWithNoFieldSet)
{
    // There is no row with id 42, so get returns a record whose id is neither set nor holding a
    // value, equal to a default Job.
    const Job job = QCoro::waitFor(Job::get(42));
    EXPECT_FALSE(job.id.isSet());
    EXPECT_TRUE(job.id.isNull());
    EXPECT_EQ(job, Job{});
}

TEST_F(DbTest, JobWritesOnlyItsSetFields)
{
    Job job = makeJob("backup");
    // setNull marks the field as set to NULL, so it is written and reads back as set but null.
    job.lastExecution.setNull();
    const qint64 id = insert(job);
    Job read = QCoro::waitFor(Job::get(id));
    EXPECT_EQ(read.id.value(), id);
    EXPECT_EQ(read.title.value(), "backup");
    EXPECT_TRUE(read.lastExecution.isSet());
    EXPECT_TRUE(read.lastExecution.isNull());
    EXPECT_TRUE(read.created.isNull());  // never set: left at NULL

    // change carries only id and lastExecution, so update changes that column alone.
    Job change;
    change.id = id;
    change.lastExecution = QStringLiteral("2024-05-01 12:00:00");
    QCoro::waitFor(Job::update(change));
    read = QCoro::waitFor(Job::get(id));
    EXPECT_EQ(read.lastExecution.value(), "2024-05-01 12:00:00");
    EXPECT_EQ(read.title.value(), "backup");  // unset in the update, unchanged
    EXPECT_EQ(read.dstPath.value(), "/dst");

    // Values are bound, so quotes are data.
    Job odd = makeJob("it's \"quoted\"; DROP TABLE job; --");
    const qint64 oddId = insert(odd);
    EXPECT_EQ(QCoro::waitFor(Job::get(oddId)).title.value(), odd.title.value());
}

TEST_F(DbTest, JobNameCheck)
{
    // With an id, isJobNameUnique ignores the row of that id. With nullopt, every row counts.
    const qint64 five = insert(makeJob("nightly"));
    struct Case {
        QString title;
        std::optional<qint64> id;
        bool unique;
    } cases[] = {
        {"nightly", five, true},       // its own row does not count
        {"nightly", five + 1, false},  // another job has it
        {"nightly", std::nullopt, false},
        {"weekly", std::nullopt, true},
        {"NIGHTLY", std::nullopt, true},  // exact text
    };
    for (const Case& c : cases)
        EXPECT_EQ(QCoro::waitFor(Job::isJobNameUnique(c.title, c.id)), c.unique) << c.title.toStdString();
}

TEST_F(DbTest, ChildJobs)
{
    const qint64 a = insert(makeJob("multi"));
    const qint64 b = insert(makeJob("multi"));
    Job parent = makeJob("multi");
    // The ids are written in reverse insertion order, b before a, so the result order shows the
    // list is followed rather than row order.
    parent.anotherAddTargetList = QStringLiteral("[%1,%2,999]").arg(b).arg(a);

    const QList<Job> children = QCoro::waitFor(Job::getChildJobs(parent));
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[0].id.value(), b);  // list order
    EXPECT_EQ(children[1].id.value(), a);
    EXPECT_FALSE(children[2].id.isSet());  // deleted child: an empty record in its place

    // None of these gives children: an empty array, empty text, invalid JSON, a non-integer
    // number, and an object instead of an array.
    const QStringList noChildren{"[]", "", "not json", "[1.5]", R"({"a":1})"};
    for (const QString& list : noChildren) {
        parent.anotherAddTargetList = list;
        EXPECT_TRUE(QCoro::waitFor(Job::getChildJobs(parent)).isEmpty()) << list.toStdString();
    }
    parent.anotherAddTargetList.setNull();
    EXPECT_TRUE(QCoro::waitFor(Job::getChildJobs(parent)).isEmpty());
    // Passing no parent at all also yields an empty list.
    EXPECT_TRUE(QCoro::waitFor(Job::getChildJobs(std::nullopt)).isEmpty());
}

TEST_F(DbTest, ChildRowsAreDeletedOnlyForTheirParent)
{
    // Two child rows with parents 7 and 8, plus a non-child row that is later pointed at parent 7.
    Job child = makeJob("multi");
    child.isChildJob = QStringLiteral("true");
    child.parentId = QStringLiteral("7");
    insert(child);
    child.parentId = QStringLiteral("8");
    insert(child);
    const qint64 loose = insert(makeJob("multi"));
    QCoro::waitFor(Job::updateParentId(loose, 7));  // not a child row: stays

    // Only the child row of parent 7 goes. Parent 8's child and the non-child row with parentId 7
    // remain, in insertion order.
    QCoro::waitFor(Job::deleteChildJobs(7));
    const QList<Job> left = QCoro::waitFor(Job::getAll());
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].parentId.value(), "8");
    EXPECT_EQ(left[1].parentId.value(), "7");
}

TEST_F(DbTest, ConnectionRenameMovesItsJobsAndRemovalDeletesThem)
{
    insert(makeJob("a", "Home"));
    Job child = makeJob("a", "Home");
    child.isChildJob = QStringLiteral("true");
    insert(child);
    insert(makeJob("b", "Office"));
    // A run for job 1 lets the test show that deleting jobs by connection leaves history alone.
    History run;
    run.jobId = 1;
    QCoro::waitFor(History::insert(run));

    // The rename moves both the plain job and the child job of Home, and leaves Office untouched.
    QCoro::waitFor(Job::updateConnectionName("Home", "Home NAS"));
    QStringList names;
    for (const Job& job : QCoro::waitFor(Job::getAll()))
        names.append(job.connectionName.value().value());
    EXPECT_EQ(names, (QStringList{"Home NAS", "Home NAS", "Office"}));

    // Both Home NAS jobs are deleted, leaving only Office.
    QCoro::waitFor(Job::deleteJobByConnectionName("Home NAS"));
    EXPECT_EQ(count("job"), 1);
    EXPECT_EQ(count("history"), 1);  // runs stay
}

TEST_F(DbTest, JobJsonAndTextForms)
{
    const qint64 id = insert(makeJob("export me"));
    const Job read = QCoro::waitFor(Job::get(id));
    const QJsonObject json = read.toJson();
    // Both a stored and an empty Job give 15 keys. The id and the integer type are JSON numbers,
    // and a field never set, like lastExecution, becomes JSON null.
    EXPECT_EQ(json.size(), 15);
    EXPECT_EQ(json["id"].toInteger(), id);
    EXPECT_TRUE(json["id"].isDouble());
    EXPECT_TRUE(json["type"].isDouble());
    EXPECT_TRUE(json["lastExecution"].isNull());
    // configJson stays a string holding the JSON text, not a nested object.
    EXPECT_EQ(json["configJson"].toString(), R"({"createEmptyDir":true})");

    EXPECT_EQ(Job{}.toJson().size(), 15);
    for (const QJsonValue& value : Job{}.toJson())
        EXPECT_TRUE(value.isNull());

    Job text;
    text.id = 3;
    text.title = QStringLiteral("t");
    text.created.setNull();
    // The text lists only some fields and tells unset from null: created was set to NULL and shows
    // null, while type shows unset.
    EXPECT_EQ(text.toString(), "Job{id: id: 3, title: title: t, type: type: <unset>, lastUpdated: lastUpdated: "
                               "<unset>, created: created: null}");
}

TEST_F(DbTest, SavingAJobWithChildrenLandsWhole)
{
    // Add mode.
    const qint64 parentId = QCoro::waitFor(Job::saveWithChildren(
        makeJob("fan-out"), {{makeJob("fan-out"), std::nullopt}, {makeJob("fan-out"), std::nullopt}}));
    // In add mode the parent has no id, and each child pair holds a job and nullopt for no old id.
    // The parent is stored with isChildJob "false", and each child with "true" and the parent's id
    // as text.
    Job parent = QCoro::waitFor(Job::get(parentId));
    EXPECT_EQ(parent.isChildJob.value(), "false");
    const QList<Job> children = QCoro::waitFor(Job::getChildJobs(parent));
    ASSERT_EQ(children.size(), 2);
    for (const Job& child : children) {
        EXPECT_EQ(child.isChildJob.value(), "true");
        EXPECT_EQ(child.parentId.value(), QString::number(parentId));
    }

    // Edit mode: old children go, the history of a kept destination follows it.
    const qint64 keptOldId = *children[0].id.value();
    History run;
    run.jobId = keptOldId;
    QCoro::waitFor(History::insert(run));
    Job edited = makeJob("fan-out renamed");
    edited.id = parentId;
    Job extra = makeJob("fan-out renamed");
    extra.dstPath = QStringLiteral("/elsewhere");
    // The edit passes one child paired with keptOldId. Both old children go, the parent is
    // renamed, and the new child inherits the old child's run, leaving just the parent and one
    // child.
    QCoro::waitFor(Job::saveWithChildren(edited, {{extra, keptOldId}}));

    parent = QCoro::waitFor(Job::get(parentId));
    EXPECT_EQ(parent.title.value(), "fan-out renamed");
    const QList<Job> after = QCoro::waitFor(Job::getChildJobs(parent));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(count("job"), 2);
    EXPECT_EQ(QCoro::waitFor(History::getHistoryOfJob(*after[0].id.value())).size(), 1);
}

TEST_F(DbTest, FailedSaveOfAJobWithChildrenLeavesNothingHalfWritten)
{
    const qint64 parentId = QCoro::waitFor(Job::saveWithChildren(makeJob("keep"), {{makeJob("keep"), std::nullopt}}));
    const QList<Job> before = QCoro::waitFor(Job::getAll());
    // Any job row whose dstPath is boom fails to insert, so each save below fails on its second
    // child after the first is written.
    failInsertsWhere("job", "dstPath", "boom");

    Job edited = makeJob("changed");
    edited.id = parentId;
    Job good = makeJob("changed");
    Job bad = makeJob("changed");
    bad.dstPath = QStringLiteral("boom");
    EXPECT_FALSE(db_test::waitForFailure(Job::saveWithChildren(edited, {{good, std::nullopt}, {bad, std::nullopt}})).empty());
    // The parent's edit, the removal of old children and the good child are all undone, so the
    // table matches the snapshot.
    EXPECT_EQ(QCoro::waitFor(Job::getAll()), before);

    // Add mode: no parent, no orphaned child.
    EXPECT_FALSE(db_test::waitForFailure(Job::saveWithChildren(makeJob("new"), {{good, std::nullopt}, {bad, std::nullopt}})).empty());
    EXPECT_EQ(QCoro::waitFor(Job::getAll()), before);
}

TEST_F(DbTest, DeletingAJobLeavesItsChildrenAndHistory)
{
    const qint64 parentId = QCoro::waitFor(Job::saveWithChildren(makeJob("p"), {{makeJob("p"), std::nullopt}}));
    History run;
    run.jobId = parentId;
    QCoro::waitFor(History::insert(run));
    // Removing the parent by id leaves its child and its run, so remove does not cascade.
    QCoro::waitFor(Job::remove(parentId));
    EXPECT_EQ(count("job"), 1);
    EXPECT_EQ(count("history"), 1);
}
