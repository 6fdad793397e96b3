/*
 * Starts the embedded rclone daemon through a shell wrapper. The wrapper records the arguments and
 * environment it is given, then execs rclone from PATH. The tests check port choice, keeping
 * secrets off the command line, retrying without an unknown flag, attaching to an already running
 * daemon, and ending only the manager's own process. SetUp picks a free first port, stores the rc
 * account and global flags in settings, and writes a config holding one local remote "here".
 * TearDown stops the manager and restores kFirstPort. Reading /proc ties the launch test to Linux.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <csignal>

#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "support/rclone_daemon.h"
#include "util/provider.h"
#include "util/shared_preferences.h"
#include "controller/settings_controller.h"

namespace {

// The command line and environment rclone was started with, recorded by a
// wrapper script that then runs the real rclone.
struct Recorded {
    // One entry per argument, in order, as the wrapper printed them one per line.
    QStringList arguments;
    // Name to value from the env dump, split at the first '='.
    QMap<QString, QString> environment;
};

class EmbeddedRcloneManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider::resetAll();
        // A port range of this test's own: ctest runs tests side by side.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        basePort = probe.serverPort();
        probe.close();
        EmbeddedRcloneManager::setFirstPort(basePort);
        settings().updateRcloneRcUser("tester");
        settings().updateRcloneRcPassword("s3cret-rc-pass");
        // Two flags separated by ';'. One has a value after a space and one uses '='. The launch
        // test expects them as "--transfers", "8", "--checkers=16".
        settings().updateRcloneGlobalFlags("--transfers 8;--checkers=16");

        QFile config(dir.filePath("rclone.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // A single local remote named "here", so listremotes can show that the daemon read this
        // very file.
        config.write("[here]\ntype = local\n");
        config.close();

        // The space in the name checks that the executable path is passed as one piece.
        wrapper = dir.filePath("rclone wrapper.sh");
        QFile script(wrapper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // exec replaces the shell with rclone, so the manager's process id is rclone's own. Its
        // /proc entry then shows rclone's command line.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                                    "env > '%2'\n"
                                    "exec rclone \"$@\"\n")
                         .arg(dir.filePath("args.txt"), dir.filePath("env.txt"))
                         .toUtf8());
        script.close();
        // Owner-only permissions, with the execute bit set so the manager can launch it.
        QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        // Stop before resetting providers, so a daemon started by the test does not outlive it.
        manager().stop();
        provider::resetAll();
        EmbeddedRcloneManager::setFirstPort(EmbeddedRcloneManager::kFirstPort);
    }

    static SettingsController& settings() { return *SettingsController::instance(); }
    static EmbeddedRcloneManager& manager() { return EmbeddedRcloneManager::instance(); }

    bool start(const QString& flags = QString())
    {
        return QCoro::waitFor(manager().start(dir.filePath("rclone.conf"),
                                              flags.isNull() ? settings().state().rcloneGlobalFlags : flags,
                                              QString(), wrapper));
    }

    Recorded recorded() const
    {
        Recorded r;
        QFile args(dir.filePath("args.txt"));
        if (args.open(QIODevice::ReadOnly))
            r.arguments = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
        QFile env(dir.filePath("env.txt"));
        if (env.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(env.readAll()).split('\n')) {
                const qsizetype eq = line.indexOf('=');
                // eq > 0 skips lines with no '=' and lines that start with one. Values keep any
                // further '=' characters.
                if (eq > 0)
                    r.environment.insert(line.left(eq), line.mid(eq + 1));
            }
        }
        return r;
    }

    QTemporaryDir dir;
    QString wrapper;
    int basePort = 0;
};

}  // namespace

TEST_F(EmbeddedRcloneManagerTest, LaunchKeepsSecretsOffTheCommandLine)
{
    settings().updateRcloneConfigPassword("config-secret");
    ASSERT_TRUE(start());
    // The base port is free, so the manager takes it.
    EXPECT_EQ(manager().port(), basePort);
    const Recorded r = recorded();
    // Only rcd, the rc address and the split global flags are on the command line. The account,
    // config path and password command travel through the environment.
    EXPECT_EQ(r.arguments, (QStringList{"rcd", QStringLiteral("--rc-addr=127.0.0.1:%1").arg(basePort),
                                        "--transfers", "8", "--checkers=16"}));
    EXPECT_EQ(r.environment.value("RCLONE_RC_USER"), "tester");
    EXPECT_EQ(r.environment.value("RCLONE_RC_PASS"), "s3cret-rc-pass");
    EXPECT_EQ(r.environment.value("RCLONE_CONFIG"), dir.filePath("rclone.conf"));
    // The password command is this application's own path in quotes, followed by
    // --password-command.
    EXPECT_EQ(r.environment.value("RCLONE_PASSWORD_COMMAND"),
              "\"" + QCoreApplication::applicationFilePath() + "\" --password-command");

    // What every local user can read of the running daemon.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(manager().processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray line = cmdline.readAll();
    EXPECT_FALSE(line.contains("s3cret-rc-pass"));
    EXPECT_FALSE(line.contains("config-secret"));
    EXPECT_FALSE(line.contains("rclone.conf"));

    // The daemon really serves our account with our configuration.
    const HttpAnswer answer = httpPost(QStringLiteral("http://127.0.0.1:%1/config/listremotes").arg(basePort),
                                       "{}", "tester", "s3cret-rc-pass");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.contains("here")) << answer.body.toStdString();
}

TEST_F(EmbeddedRcloneManagerTest, TakesTheFirstFreePort)
{
    QTcpServer first, second;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, quint16(basePort)));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, quint16(basePort + 1)));
    // Ports are tried upward from the base. With base and base+1 taken, 2 gives base+2.
    EXPECT_EQ(EmbeddedRcloneManager::getAvailablePort(), basePort + 2);
    ASSERT_TRUE(start());
    EXPECT_EQ(manager().port(), basePort + 2);
}

TEST_F(EmbeddedRcloneManagerTest, RetriesWithoutTheFlagThisRcloneDoesNotKnow)
{
    // The recorded files are overwritten on each launch, so they show the final launch, made
    // without the first flag.
    ASSERT_TRUE(start("--s3-directory-markers;--checkers=4"));
    EXPECT_EQ(recorded().arguments.last(), "--checkers=4");
    EXPECT_FALSE(recorded().arguments.contains("--s3-directory-markers"));
}

TEST_F(EmbeddedRcloneManagerTest, SecondStartAttachesToTheRunningDaemon)
{
    ASSERT_TRUE(start());
    const int port = manager().port();
    const qint64 pid = manager().processId();
    ConnectionInfo internal({.isInternal = true,
                             .displayName = "Embedded Rclone",
                             .remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(port),
                             .userName = "tester",
                             .password = "s3cret-rc-pass",
                             .useAccount = true,
                             .os = "linux"});
    // The stored internal connection is what lets a later manager find the running daemon.
    QCoro::waitFor(ConnectionController::instance().setInternalConnection(internal));

    // A second window process: a fresh manager over the same stored state.
    Provider<EmbeddedRcloneManager>::reset();
    // Removed so that any new launch would leave a fresh args.txt behind.
    QFile::remove(dir.filePath("args.txt"));
    ASSERT_TRUE(start());
    EXPECT_EQ(manager().port(), port);
    // A process id of 0 and no args.txt show that the manager attached without launching.
    EXPECT_EQ(manager().processId(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("args.txt")));

    // Ending it from the attached side goes through rc and really ends it.
    QCoro::waitFor(manager().kill());
    EXPECT_EQ(manager().port(), -1);
    // Signal 0 only tests whether the process exists; a nonzero result means it is gone. The wait
    // lasts up to 10 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000));
}

TEST_F(EmbeddedRcloneManagerTest, ADaemonRefusingOurAccountIsNotOurs)
{
    // This daemon has its own account, so our stored credentials are refused.
    RcloneDaemon other;  // its own account, not ours
    ConnectionInfo internal({.isInternal = true,
                             .displayName = "Embedded Rclone",
                             .remoteAddress = other.url(),
                             .userName = "tester",
                             .password = "s3cret-rc-pass",
                             .os = "linux"});
    QCoro::waitFor(ConnectionController::instance().setInternalConnection(internal));
    // The refused check means start must launch a daemon of its own.
    EXPECT_FALSE(QCoro::waitFor(manager().checkCurrentRcloneProcess()));
    ASSERT_TRUE(start());
    EXPECT_NE(manager().port(), other.port());
    // A positive process id shows a real launch rather than an attach.
    EXPECT_GT(manager().processId(), 0);
}

TEST_F(EmbeddedRcloneManagerTest, StopAndKillEndOnlyOurDaemon)
{
    RcloneDaemon unrelated;
    ASSERT_TRUE(start());
    const qint64 pid = manager().processId();
    QCoro::waitFor(manager().kill());
    EXPECT_EQ(manager().port(), -1);
    EXPECT_NE(::kill(pid_t(pid), 0), 0);
    // Nothing to end any more: kill and stop do nothing.
    QCoro::waitFor(manager().kill());
    manager().stop();
    // The unrelated daemon still answers, so kill and stop ended only the manager's own process.
    EXPECT_EQ(unrelated.call("core/version").status, 200);
}

TEST_F(EmbeddedRcloneManagerTest, ExecutableFallsBackToThePath)
{
    // Removing the wrapper makes the setting name a file that does not exist.
    QFile::remove(wrapper);
    // The setting no longer names a file: the PATH's rclone is used instead.
    EXPECT_EQ(EmbeddedRcloneManager::getRcloneExecutablePath(wrapper), QStringLiteral("/usr/bin/rclone"));
    EXPECT_EQ(EmbeddedRcloneManager::getRcloneExecutablePath(QString()), QStringLiteral("/usr/bin/rclone"));
}

TEST(EmbeddedRcloneFlags, SplitTable)
{
    // Spaces and ';' both separate pieces, and quotes around a whole piece are dropped. A leading
    // or trailing ';' gives an empty piece.
    const struct {
        const char* flags;
        QStringList pieces;
    } cases[] = {
        {"--s3-directory-markers", {"--s3-directory-markers"}},
        {"--transfers 8", {"--transfers", "8"}},
        {"--a; --b;--c", {"--a", "--b", "--c"}},
        {"'--x=1' \"--y=2\"", {"--x=1", "--y=2"}},
        {"--name=\"it's\"", {"--name=\"it's"}},
        {";--a;", {"", "--a", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmbeddedRcloneManager::splitGlobalFlags(QString::fromUtf8(c.flags)), c.pieces) << c.flags;
}
