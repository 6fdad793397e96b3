/*
 * Tests exporting jobs to a JSON file in the temp folder and importing them back. Import checks
 * every entry before it stores any of them, and gives the stored jobs new ids. It also rewrites
 * the parentId and anotherAddTargetList links to those new ids, and gives repeated parent titles a
 * numbered suffix. importFailure turns the exceptions an import throws into text, so the tests can
 * check which key or value was refused and that nothing was stored.
 */
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "controller/syncjobs/syncjobs_fixture.h"
#include "util/job_util.h"

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

// Why an import failed, empty when it succeeded. Caught inside a coroutine:
// QCoro::waitFor on a task that throws never returns.
QCoro::Task<QString> importFailure(const QString& given)
{
    // The argument is copied into the coroutine frame. A reference parameter could dangle once the
    // coroutine suspends at co_await.
    const QString path = given;
    try {
        co_await job_util::importJobsFromFile(path);
    } catch (const job_util::JobImportError& e) {
        co_return QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        co_return QStringLiteral("not an import error: ") + QString::fromUtf8(e.what());
    }
    // Reached only when the import finished, so an empty string means success.
    co_return QString();
}

class JobUtilTest : public SyncJobsTest {
protected:
    // A parent with two children, as the wizard saves them.
    QList<Job> savedFamily()
    {
        // The parent is saved first so that each child can record its id in parentId.
        Job parent = saved(makeJob("family", Job::kTypeSync, "p", "q"));
        Job first = makeJob("family", Job::kTypeSync, "p", "r");
        first.isChildJob = QStringLiteral("true");
        first.parentId = QString::number(*parent.id.value());
        first = saved(first);
        Job second = first;
        // Unsetting the copied id makes the insert create a new row instead of reusing the first
        // child's id.
        second.id.unset();
        second.dstPath = QStringLiteral("s");
        second = saved(second);
        // The parent lists its children's ids as text of the form "[a,b]". The list can be written
        // only after both children are saved, so the parent row is updated afterwards.
        parent.anotherAddTargetList =
            QStringLiteral("[%1,%2]").arg(*first.id.value()).arg(*second.id.value());
        QCoro::waitFor(Job::update(parent));
        return {parent, first, second};
    }

    static QString writeTemp(const QByteArray& content)
    {
        // A fixed file name: each call truncates the file and replaces whatever an earlier call
        // wrote.
        const QString path = Global::tempFolder() + "/import.json";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
};

TEST_F(JobUtilTest, ExportImportRoundTripRemapsLinks)
{
    const QList<Job> family = savedFamily();
    // With no name given, the file gets a generated name that starts with "rclone_jobs_".
    const QString path = QCoro::waitFor(job_util::exportJobsToTempFile(family, {}));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(Global::tempFolder()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("rclone_jobs_"));

    // Importing the same file twice gives the parent the titles "family (1)" and then "family
    // (2)". The children keep "family", and their links point at the new ids of that round.
    for (int round = 0; round < 2; ++round) {
        const QList<Job> imported = QCoro::waitFor(job_util::importJobsFromFile(path));
        ASSERT_EQ(imported.size(), 3);
        const Job& parent = imported[0];
        EXPECT_EQ(s(parent.title.valueOr("")), round == 0 ? "family (1)" : "family (2)");
        EXPECT_EQ(s(imported[1].title.valueOr("")), "family") << "children keep their title";
        const QString parentId = QString::number(*parent.id.value());
        EXPECT_EQ(s(imported[1].parentId.valueOr("")), s(parentId));
        EXPECT_EQ(s(imported[2].parentId.valueOr("")), s(parentId));
        const Job stored = QCoro::waitFor(Job::get(*parent.id.value()));
        EXPECT_EQ(s(stored.anotherAddTargetList.valueOr("")),
                  s(QStringLiteral("[%1,%2]").arg(*imported[1].id.value()).arg(*imported[2].id.value())));
        EXPECT_EQ(s(stored.configJson.valueOr("")), s(family[0].configJson.valueOr("")));
    }
    // Three saved jobs plus three for each of the two imports make nine rows.
    EXPECT_EQ(QCoro::waitFor(Job::getAll()).size(), 9);
}

TEST_F(JobUtilTest, ExportRefusesPathsInTheName)
{
    // A name with a slash, a backslash or ".." is refused, and an empty path comes back.
    for (const QString name : {"../x.json", "a/b.json", "..", "a\\b.json"})
        EXPECT_TRUE(QCoro::waitFor(job_util::exportJobsToTempFile({}, name)).isEmpty()) << s(name);
    const QString path = QCoro::waitFor(job_util::exportJobsToTempFile({}, "mine.json"));
    EXPECT_EQ(s(QFileInfo(path).fileName()), "mine.json");
}

TEST_F(JobUtilTest, BadFilesImportNothing)
{
    const QJsonObject good = makeJob("good", Job::kTypeSync, "a", "b").toJson();
    // Builds a two-entry file in which only the second entry differs from a valid job, by the one
    // key given.
    const auto withValue = [&](const QString& key, const QJsonValue& value) {
        QJsonObject bad = makeJob("bad", Job::kTypeSync, "a", "b").toJson();
        bad.insert(key, value);
        return QJsonDocument(QJsonArray{good, bad}).toJson();
    };
    // Each pair is a file's content and a piece of text the failure message must contain.
    const QList<QPair<QByteArray, QString>> files{
        {"not json", "not JSON"},
        {"{}", "not a list of jobs"},
        {QJsonDocument(QJsonArray{good, 5}).toJson(), "not a job map"},
        {withValue("type", "7"), "\"type\""},
        {withValue("type", 3), "\"type\""},
        {withValue("id", 1.5), "\"id\""},
        {withValue("title", 12), "\"title\""},
        {withValue("srcRemote", "--config=/tmp/x"), "srcRemote"},
        {withValue("dstRemote", "-x"), "dstRemote"},
        {withValue("srcPath", "a\nb"), "control characters"},
        {withValue("configJson", "[1]"), "configJson"},
        {withValue("configJson", R"({"source":"-x"})"), "source"},
        {withValue("configJson", R"({"target":"--dry-run"})"), "target"},
        {withValue("isChildJob", "maybe"), "isChildJob"},
        {withValue("anotherAddTargetList", "[\"a\"]"), "anotherAddTargetList"},
    };
    for (const auto& [content, why] : files) {
        const QString path = writeTemp(content);
        const QString failure = QCoro::waitFor(importFailure(path));
        EXPECT_TRUE(failure.contains(why)) << content.toStdString() << " -> " << s(failure);
        // One bad entry keeps the good entry from being stored as well, so an import lands whole
        // or not at all.
        EXPECT_TRUE(QCoro::waitFor(Job::getAll()).isEmpty()) << "nothing stored for " << content.toStdString();
    }
    // A file that does not exist fails with "cannot read" rather than a parse error.
    EXPECT_TRUE(QCoro::waitFor(importFailure(Global::tempFolder() + "/missing.json")).contains("cannot read"));
    // The good entry alone imports: the refusals above were the bad entry's.
    const QString path = writeTemp(QJsonDocument(QJsonArray{good}).toJson());
    EXPECT_TRUE(QCoro::waitFor(importFailure(path)).isEmpty());
    EXPECT_EQ(QCoro::waitFor(Job::getAll()).size(), 1);
}

TEST_F(JobUtilTest, OrphansAndMissingValues)
{
    // The orphan is a child whose parent id 99 is absent from the file. The lonely job lists a
    // target id 42 that is also absent, and has no created value.
    QJsonObject orphan = makeJob("orphan", Job::kTypeSync, "a", "b").toJson();
    orphan.insert("id", 7);
    orphan.insert("isChildJob", "true");
    orphan.insert("parentId", "99");
    QJsonObject lonely = makeJob("lonely", Job::kTypeSync, "a", "b").toJson();
    lonely.insert("id", 8);
    lonely.insert("anotherAddTargetList", "[42]");
    lonely.remove("created");
    const QString path = writeTemp(QJsonDocument(QJsonArray{orphan, lonely}).toJson());
    const QList<Job> imported = QCoro::waitFor(job_util::importJobsFromFile(path));
    ASSERT_EQ(imported.size(), 2);
    // The lonely job, which is not a child, comes back first even though the file lists it second.
    EXPECT_EQ(s(imported[0].title.valueOr("")), "lonely");
    // A missing created value is filled in on import.
    EXPECT_FALSE(imported[0].created.valueOr("").isEmpty());
    // A link to an id the file does not contain is stored as null rather than kept.
    EXPECT_TRUE(QCoro::waitFor(Job::get(*imported[0].id.value())).anotherAddTargetList.isNull());
    EXPECT_TRUE(QCoro::waitFor(Job::get(*imported[1].id.value())).parentId.isNull());
}

}  // namespace
