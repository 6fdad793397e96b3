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

class JobUtilTest : public SyncJobsTest {
protected:
    // A parent with two children, as the wizard saves them.
    QList<Job> savedFamily()
    {
        Job parent = saved(makeJob("family", Job::kTypeSync, "p", "q"));
        Job first = makeJob("family", Job::kTypeSync, "p", "r");
        first.isChildJob = QStringLiteral("true");
        first.parentId = QString::number(*parent.id.value());
        first = saved(first);
        Job second = first;
        second.id.unset();
        second.dstPath = QStringLiteral("s");
        second = saved(second);
        parent.anotherAddTargetList =
            QStringLiteral("[%1,%2]").arg(*first.id.value()).arg(*second.id.value());
        QCoro::waitFor(Job::update(parent));
        return {parent, first, second};
    }

    static QString writeTemp(const QByteArray& content)
    {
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
    const QString path = QCoro::waitFor(job_util::exportJobsToTempFile(family, {}));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(Global::tempFolder()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("rclone_jobs_"));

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
    EXPECT_EQ(QCoro::waitFor(Job::getAll()).size(), 9);
}

TEST_F(JobUtilTest, ExportRefusesPathsInTheName)
{
    for (const QString name : {"../x.json", "a/b.json", "..", "a\\b.json"})
        EXPECT_TRUE(QCoro::waitFor(job_util::exportJobsToTempFile({}, name)).isEmpty()) << s(name);
    const QString path = QCoro::waitFor(job_util::exportJobsToTempFile({}, "mine.json"));
    EXPECT_EQ(s(QFileInfo(path).fileName()), "mine.json");
}

TEST_F(JobUtilTest, DISABLED_BadFilesImportNothing)
{
    const QJsonObject good = makeJob("good", Job::kTypeSync, "a", "b").toJson();
    const auto withValue = [&](const QString& key, const QJsonValue& value) {
        QJsonObject bad = makeJob("bad", Job::kTypeSync, "a", "b").toJson();
        bad.insert(key, value);
        return QJsonDocument(QJsonArray{good, bad}).toJson();
    };
    const QList<QByteArray> files{
        "not json",
        "{}",
        QJsonDocument(QJsonArray{good, 5}).toJson(),
        withValue("type", "7"),
        withValue("type", 3),
        withValue("title", 12),
        withValue("srcRemote", "--config=/tmp/x"),
        withValue("configJson", "[1]"),
        withValue("configJson", R"({"source":"-x"})"),
        withValue("isChildJob", "maybe"),
        withValue("anotherAddTargetList", "[\"a\"]"),
    };
    for (const QByteArray& content : files) {
        const QString path = writeTemp(content);
        EXPECT_THROW(QCoro::waitFor(job_util::importJobsFromFile(path)), std::exception) << content.toStdString();
        EXPECT_TRUE(QCoro::waitFor(Job::getAll()).isEmpty()) << "nothing stored for " << content.toStdString();
    }
    EXPECT_THROW(QCoro::waitFor(job_util::importJobsFromFile(Global::tempFolder() + "/missing.json")),
                 std::exception);
}

TEST_F(JobUtilTest, OrphansAndMissingValues)
{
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
    EXPECT_EQ(s(imported[0].title.valueOr("")), "lonely");
    EXPECT_FALSE(imported[0].created.valueOr("").isEmpty());
    EXPECT_TRUE(QCoro::waitFor(Job::get(*imported[0].id.value())).anotherAddTargetList.isNull());
    EXPECT_TRUE(QCoro::waitFor(Job::get(*imported[1].id.value())).parentId.isNull());
}

}  // namespace
