/*
 * Tests the JSON-file preference store. Typed values written by one instance read back in another,
 * and a value of another type reads as absent. The file has mode 0600, a corrupt file is kept
 * aside, damaged entries are skipped, and writes go through a lock file. Each test puts its store
 * in a config subfolder of a new QTemporaryDir; the subfolder does not exist yet, so creating it
 * is part of what is tested. ConcurrentProcessesLoseNothing starts this binary again, filtered to
 * PreferencesChild.WriteKeys, and passes the file and a key prefix through the environment;
 * without them that helper skips itself.
 */
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "model/global.h"
#include "support/log_check.h"
#include "util/shared_preferences.h"

namespace {

// A child copy of this test binary writes its keys into the file named here.
constexpr const char* kChildFileEnv = "TALVORA_PREFS_CHILD_FILE";
// Prefix of the keys a child writes, so each writer's keys stay distinct.
constexpr const char* kChildPrefixEnv = "TALVORA_PREFS_CHILD_PREFIX";
// Every writer, the parent included, sets this many keys, so the merged file should hold 3 * 60
// keys plus one.
constexpr int kKeysPerWriter = 60;

using test_support::logContains;

// Starts a copy of this binary that runs only the child test; the caller waits for the returned
// process and deletes it.
QProcess* startWriter(const QString& file, const QString& prefix)
{
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFileEnv, file);
    env.insert(kChildPrefixEnv, prefix);
    process->setProcessEnvironment(env);
    process->setProgram(QCoreApplication::applicationFilePath());
    process->setArguments({"--gtest_filter=PreferencesChild.WriteKeys"});
    process->start();
    return process;
}

}  // namespace

// Runs only as the child of ConcurrentProcessesLoseNothing.
TEST(PreferencesChild, WriteKeys)
{
    const QString file = qEnvironmentVariable(kChildFileEnv);
    if (file.isEmpty())
        GTEST_SKIP() << "helper of a concurrency test";
    const QString prefix = qEnvironmentVariable(kChildPrefixEnv);
    SharedPreferences prefs(file);
    // Each setInt is a separate write; a write that drops another process's keys shows up as a
    // missing key in the parent.
    for (int i = 0; i < kKeysPerWriter; ++i)
        ASSERT_TRUE(prefs.setInt(prefix + QString::number(i), i));
}

class SharedPreferencesTest : public ::testing::Test {
protected:
    // The config subfolder is absent at first, so the store must create it on the first write.
    QString path() const { return _dir.filePath("config/preferences.json"); }
    QTemporaryDir _dir;
};

TEST_F(SharedPreferencesTest, EmptyStoreHoldsNothingAndCreatesNoFile)
{
    SharedPreferences prefs(path());
    EXPECT_TRUE(prefs.keys().isEmpty());
    EXPECT_FALSE(prefs.getBool("qelto.launchAtLogin").has_value());
    EXPECT_FALSE(prefs.getString("x").has_value());
    // Reads alone never create the file.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(SharedPreferencesTest, EveryTypeReadsBackInANewInstance)
{
    // argb is above 2^31 and int64Max is the upper limit; integralReal is a double with no
    // fraction that must stay a double; the text and list contain quotes, backslashes and text
    // that looks like JSON.
    const QList<std::pair<QString, QVariant>> values{
        {"bool", QVariant(true)},
        {"argb", QVariant(qint64(0xFF2196F3))},
        {"int64Max", QVariant(std::numeric_limits<qint64>::max())},
        {"negative", QVariant(qint64(-5))},
        {"real", QVariant(0.1)},
        {"integralReal", QVariant(2.0)},
        {"text", QVariant(QStringLiteral("한국어 \"quoted\" \\ text"))},
        {"emptyText", QVariant(QString())},
        {"list", QVariant(QStringList{"a", "", "{\"json\": 1}"})},
        {"emptyList", QVariant(QStringList{})},
    };
    {
        SharedPreferences prefs(path());
        for (const auto& [key, value] : values)
            ASSERT_TRUE(prefs.setValue(key, value)) << key.toStdString();
    }
    SharedPreferences reopened(path());
    for (const auto& [key, value] : values) {
        const QVariant read = reopened.get(key);
        // The QVariant type must survive, not just the value: 2.0 reading back as an int would
        // fail here.
        EXPECT_EQ(read.typeId(), value.typeId()) << key.toStdString();
        EXPECT_EQ(read, value) << key.toStdString();
    }
    EXPECT_EQ(reopened.getInt("argb"), qint64(0xFF2196F3));
    EXPECT_EQ(reopened.getDouble("integralReal"), 2.0);
    // getInt does not convert a stored double, even a whole one.
    EXPECT_FALSE(reopened.getInt("integralReal").has_value());
}

TEST_F(SharedPreferencesTest, AValueOfAnotherTypeReadsAsAbsent)
{
    SharedPreferences prefs(path());
    prefs.setString("s", "true");
    prefs.setInt("n", 1);
    prefs.setBool("b", true);
    prefs.setStringList("l", {"x"});
    // No conversion across types: the string "true" is not a bool, and 1 is neither a bool nor a
    // double.
    EXPECT_FALSE(prefs.getBool("s").has_value());
    EXPECT_FALSE(prefs.getInt("s").has_value());
    EXPECT_FALSE(prefs.getBool("n").has_value());
    EXPECT_FALSE(prefs.getDouble("n").has_value());
    EXPECT_FALSE(prefs.getInt("b").has_value());
    EXPECT_FALSE(prefs.getString("l").has_value());
    EXPECT_FALSE(prefs.getStringList("s").has_value());
}

TEST_F(SharedPreferencesTest, UnsupportedTypeIsRefused)
{
    SharedPreferences prefs(path());
    // A QDate is refused and nothing is stored; a plain int QVariant is accepted and reads back
    // through getInt.
    EXPECT_FALSE(prefs.setValue("date", QDate(2024, 1, 1)));
    EXPECT_FALSE(prefs.containsKey("date"));
    EXPECT_TRUE(prefs.setValue("int", QVariant(int(7))));
    EXPECT_EQ(prefs.getInt("int"), 7);
}

TEST_F(SharedPreferencesTest, FileIsReadableByItsOwnerOnly)
{
    SharedPreferences prefs(path());
    ASSERT_TRUE(prefs.setString("k", "v"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // Only the permission bits are compared: 0600, read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Still so after a rewrite.
    ASSERT_TRUE(prefs.setString("k", "w"));
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SharedPreferencesTest, RemoveAndClear)
{
    SharedPreferences prefs(path());
    prefs.setBool("a", true);
    prefs.setBool("b", false);
    EXPECT_TRUE(prefs.remove("a"));
    EXPECT_FALSE(prefs.containsKey("a"));
    // Removing a missing key still reports success.
    EXPECT_TRUE(prefs.remove("missing"));
    EXPECT_TRUE(prefs.clear());
    // A new instance sees no keys, so clear also empties the file.
    EXPECT_TRUE(SharedPreferences(path()).keys().isEmpty());
}

TEST_F(SharedPreferencesTest, CorruptFileIsKeptAsideAndStoreStartsEmpty)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON cut off in the middle of an entry, which cannot be parsed.
    file.write("{\"qelto.launchAtLogin\": {\"type\": \"bool\", \"val");
    file.close();

    Global::logger().clear();
    SharedPreferences prefs(path());
    EXPECT_TRUE(prefs.keys().isEmpty());
    // The store starts empty and logs a message containing "corrupt"; the old bytes are kept in
    // exactly one file matching preferences.json.corrupt-* next to it.
    EXPECT_TRUE(logContains("corrupt"));
    const QStringList backups =
        QDir(QFileInfo(path()).absolutePath()).entryList({"preferences.json.corrupt-*"}, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    QFile backup(QFileInfo(path()).absolutePath() + "/" + backups.first());
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_TRUE(backup.readAll().startsWith("{\"qelto.launchAtLogin\""));

    // The store can be written again, and a new instance reads the value back.
    EXPECT_TRUE(prefs.setBool("after", true));
    EXPECT_EQ(SharedPreferences(path()).getBool("after"), true);
}

TEST_F(SharedPreferencesTest, DamagedEntryIsSkippedOthersRead)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // good is well formed; bad holds a value of the wrong JSON type, and odd is not an object with
    // type and value.
    file.write(R"({"good": {"type": "int", "value": 3}, "bad": {"type": "int", "value": "x"}, "odd": 5})");
    file.close();
    SharedPreferences prefs(path());
    EXPECT_EQ(prefs.getInt("good"), 3);
    EXPECT_FALSE(prefs.containsKey("bad"));
    EXPECT_FALSE(prefs.containsKey("odd"));
}

TEST_F(SharedPreferencesTest, ReadsSeeWritesOfAnotherInstance)
{
    SharedPreferences first(path());
    SharedPreferences second(path());
    EXPECT_FALSE(second.containsKey("k"));
    ASSERT_TRUE(first.setString("k", "one"));
    // second sees first's write without being reopened.
    EXPECT_EQ(second.getString("k"), "one");
    ASSERT_TRUE(second.setString("other", "two"));
    // second's write does not drop the key first wrote.
    EXPECT_EQ(first.getString("k"), "one");
    EXPECT_EQ(first.getString("other"), "two");
}

TEST_F(SharedPreferencesTest, SetIfAbsentKeepsTheFirstValue)
{
    SharedPreferences first(path());
    SharedPreferences second(path());
    EXPECT_EQ(first.setStringIfAbsent("salt", "A"), "A");
    // The second call finds A already stored and returns it instead of B.
    EXPECT_EQ(second.setStringIfAbsent("salt", "B"), "A");
    EXPECT_EQ(SharedPreferences(path()).getString("salt"), "A");
}

TEST_F(SharedPreferencesTest, FailedWriteIsReportedAndLogged)
{
    SharedPreferences prefs(path());
    ASSERT_TRUE(prefs.setString("k", "old"));
    // setLockTimeout is static and so affects every store; it is set back to 10000 below.
    SharedPreferences::setLockTimeout(50);
    QLockFile other(path() + ".lock");
    // Holding the .lock file next to the preferences file makes the write give up after 50 ms.
    ASSERT_TRUE(other.tryLock(0));
    Global::logger().clear();
    EXPECT_FALSE(prefs.setString("k", "new"));
    EXPECT_TRUE(logContains("not written"));
    // The failed write leaves the old value, both in the file and as this instance reads it.
    EXPECT_EQ(prefs.getString("k"), "old");
    other.unlock();
    SharedPreferences::setLockTimeout(10000);
    EXPECT_TRUE(prefs.setString("k", "new"));
}

TEST_F(SharedPreferencesTest, WriteIntoAnImpossibleFolderFails)
{
    // A file named config blocks the folder the store needs.
    QFile blocker(_dir.filePath("config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SharedPreferences prefs(path());
    EXPECT_FALSE(prefs.setBool("k", true));
    // A failed write leaves no key in memory either.
    EXPECT_FALSE(prefs.containsKey("k"));
}

TEST_F(SharedPreferencesTest, ConcurrentProcessesLoseNothing)
{
    SharedPreferences prefs(path());
    ASSERT_TRUE(prefs.setString("before", "x"));
    // Two child writers start while this process writes its own keys, so three processes compete
    // for the lock.
    QList<QProcess*> writers{startWriter(path(), "a."), startWriter(path(), "b.")};
    // This process writes its own keys at the same time.
    for (int i = 0; i < kKeysPerWriter; ++i)
        ASSERT_TRUE(prefs.setInt("c." + QString::number(i), i));
    for (QProcess* writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(60000));
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardOutput().toStdString();
        delete writer;
    }
    SharedPreferences result(path());
    // 1 for "before" plus 60 keys each from a., b. and c.
    EXPECT_EQ(result.keys().size(), 1 + 3 * kKeysPerWriter);
    for (const char* prefix : {"a.", "b.", "c."})
        for (int i = 0; i < kKeysPerWriter; ++i)
            EXPECT_EQ(result.getInt(prefix + QString::number(i)), i) << prefix << i;
}

TEST(SharedPreferencesInstance, SharedStoreUsesTheInjectedLocationAndResets)
{
    QTemporaryDir dir;
    // The default path must be set before instance() is first used; provider::resetAll is expected
    // to drop the shared instance, so the next instance() picks up the new path.
    SharedPreferences::setDefaultFilePath(dir.filePath("shared.json"));
    SharedPreferences::instance().setBool("k", true);
    EXPECT_EQ(SharedPreferences::instance().filePath(), dir.filePath("shared.json"));
    EXPECT_TRUE(QFile::exists(dir.filePath("shared.json")));
    provider::resetAll();
    SharedPreferences::setDefaultFilePath({});
    // With an empty path the default location ends in preferences.json, and k is absent there.
    EXPECT_TRUE(SharedPreferences::instance().filePath().endsWith("/preferences.json"));
    EXPECT_FALSE(SharedPreferences::instance().containsKey("k"));
    // Reset again so later tests do not get the default instance built here.
    provider::resetAll();
}
