// The program's four roles, run as real processes of the built executable
// in a private home.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "controller/settings_controller.h"
#include "support/rclone_daemon.h"
#include "support/temp_home.h"
#include "util/comm_channel_file.h"
#include "util/provider.h"
#include "util/secure_shared_preferences.h"
#include "util/shared_preferences.h"
#include "util/single_instance.h"

namespace {

// Points to the built executable under the directory given by the TALVORA_BINARY_DIR definition.
const QString kProgram = QStringLiteral(TALVORA_BINARY_DIR "/src/talvora");

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    // finished is false when the timeout was hit and the process had to be killed.
    bool finished = false;
};

ProgramRun runProgram(const QStringList& arguments, int timeoutMs = 20000)
{
    QProcess process;
    process.start(kProgram, arguments);
    ProgramRun run;
    // On timeout the process is killed and waited for, so the QProcess is not destroyed while the
    // program still runs.
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    // The exit code and output are read after the process ended; in the timeout case they come
    // from the killed process.
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

class RolesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first reset drops providers left over from earlier. The second, after the path
        // change, makes providers created from here on read the private home's file.
        provider::resetAll();
        home = std::make_unique<TempHome>();
        // Where the program itself keeps its preferences (the test process
        // runs Qt's standard paths in test mode).
        SharedPreferences::setDefaultFilePath(home->configDir() + "/talvora/preferences.json");
        provider::resetAll();
    }
    void TearDown() override
    {
        // A main process still running is asked to end, then killed if it has not ended within 5
        // s.
        if (main.state() != QProcess::NotRunning) {
            main.terminate();
            if (!main.waitForFinished(5000))
                main.kill();
        }
        // The daemon outlives the main process, so the pid the wrapper wrote is signalled here.
        QFile pidFile(dir.filePath("rclone.pid"));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const qint64 pid = pidFile.readAll().trimmed().toLongLong();
            // The pid > 0 check matters because toLongLong gives 0 for an empty or unreadable
            // file, and kill(0) would signal the whole process group.
            if (pid > 0)
                ::kill(pid_t(pid), SIGTERM);
        }
        provider::resetAll();
        SharedPreferences::setDefaultFilePath(QString());
        // The home is dropped last, after the preferences stop pointing into it.
        home.reset();
    }

    // The main window process, with an rclone wrapper that records its pid
    // so the test can end the detached daemon afterwards.
    void startMainProcess(const QStringList& arguments = {})
    {
        const QString wrapper = dir.filePath("rclone.sh");
        QFile script(wrapper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes its own pid ($$) and then execs, so rclone keeps that pid and the file
        // names the daemon itself.
        script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec rclone \"$@\"\n")
                         .arg(dir.filePath("rclone.pid"))
                         .toUtf8());
        script.close();
        // The script must be executable for the program to launch it; the permissions are set to
        // the owner only.
        QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The program reads these keys from the preferences file in the private home, so it starts
        // the wrapper with no global flags.
        SharedPreferences::instance().setString("qelto.rcloneLocation", wrapper);
        SharedPreferences::instance().setString("qelto.rcloneGlobalFlags", "");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A free loopback port is passed as the daemon's first port.
        env.insert("TALVORA_RCLONE_FIRST_PORT", QString::number(freeLoopbackPort()));
        main.setProcessEnvironment(env);
        main.start(kProgram, arguments);
        ASSERT_TRUE(main.waitForStarted());
        // Ready once its channel is listening.
        ASSERT_TRUE(QTest::qWaitFor([] { return CommChannelFile::read().has_value(); }, 20000));
    }

    std::unique_ptr<TempHome> home;
    QTemporaryDir dir;
    QProcess main;
};

}  // namespace

TEST_F(RolesTest, MalformedExtraWindowCommandLineExitsWithOne)
{
    // The first command line has two values after the flag; the second has four, and its first
    // value is not a number.
    EXPECT_EQ(runProgram({"--client-window-standalone", "1", "45000"}).exitCode, 1);
    EXPECT_EQ(runProgram({"--client-window-standalone", "x", "45000", "k"}).exitCode, 1);
}

TEST_F(RolesTest, PasswordCommandPrintsTheStoredPasswordWhileAnotherInstanceRuns)
{
    SettingsController::instance()->updateRcloneConfigPassword("my config pass");
    // The test process holds the single-instance lock, so the password command has to work while
    // another instance runs.
    SingleInstance other;
    ASSERT_TRUE(other.tryAcquire());
    const ProgramRun run = runProgram({"--password-command"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    // The stored password is printed followed by a newline.
    EXPECT_EQ(run.out, "my config pass\n");
}

TEST_F(RolesTest, PasswordCommandWithoutPasswordPrintsAnEmptyLine)
{
    const ProgramRun run = runProgram({"--password-command"});
    EXPECT_EQ(run.exitCode, 0);
    // With no stored password, only the newline is printed.
    EXPECT_EQ(run.out, "\n");
}

TEST_F(RolesTest, SecondStartAsksTheFirstAndExitsZero)
{
    startMainProcess();
    // Every launch through the wrapper rewrites the pid file with its own pid.
    const auto daemonPid = [this] {
        QFile pidFile(dir.filePath("rclone.pid"));
        return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed() : QByteArray();
    };
    // This waits until the first start has launched its daemon through the wrapper.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !daemonPid().isEmpty(); }, 20000));
    const QByteArray firstPid = daemonPid();
    // A start without arguments, while the first one runs, must hand over and exit.
    const ProgramRun second = runProgram({});
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(main.state(), QProcess::Running);
    // The first start launched its daemon; the second did not start one.
    EXPECT_TRUE(QFile::exists(dir.filePath("rclone.pid")));
    // An unchanged pid shows that the second start launched no daemon through the wrapper.
    EXPECT_EQ(daemonPid(), firstPid);
}

TEST_F(RolesTest, ClearPreferencesStartsFromDefaults)
{
    SharedPreferences::instance().setString("qelto.uiLanguage", "german");
    SettingsController::instance()->updateRcloneConfigPassword("gone after clearing");
    startMainProcess({"--clear-preferences"});
    // The reload reads the file the main process rewrote after this process had cached it.
    SharedPreferences::instance().reload();
    EXPECT_FALSE(SharedPreferences::instance().containsKey("qelto.uiLanguage"));
    // The reset makes SettingsController rebuild from the cleared stores instead of its cached
    // state.
    provider::resetAll();
    EXPECT_EQ(SettingsController::instance()->state().rcloneConfigPassword, "");
}
