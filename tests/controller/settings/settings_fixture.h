/*
 * Base for the settings tests. SetUp resets the shared providers and clears the log history before
 * opening the stores, and TearDown resets the providers again. The tests compare against
 * changedState(), whose values all differ from SettingsState::defaults(). A setting that is
 * dropped or stored under the wrong key therefore shows up as a wrong value.
 */
#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "model/global.h"
#include "support/log_check.h"
#include "util/provider.h"
#include "util/secure_shared_preferences.h"
#include "util/shared_preferences.h"
#include "model/settings_state.h"

// Fresh stores in a temporary folder; reopen() gives new instances on the
// same file, as another process would see it.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider::resetAll();
        // The log history is cleared so that logContains sees only records from the current test.
        Global::logger().clear();
        reopen();
    }
    void TearDown() override
    {
        // The shared controller may be bound to the stores below.
        provider::resetAll();
    }
    void reopen()
    {
        // The secure store is built on *prefs, so it is dropped before prefs is replaced;
        // otherwise it would outlive the prefs it refers to.
        secure.reset();
        prefs = std::make_unique<SharedPreferences>(path());
        secure = std::make_unique<SecureSharedPreferences>(*prefs);
    }
    QString path() const { return _dir.filePath("preferences.json"); }

    static bool logContains(const QString& text) { return test_support::logContains(text); }

    // A record in which every stored setting differs from its default.
    static SettingsState changedState()
    {
        // Starts from the defaults, so a new field left unset here would still equal its default,
        // which TableDescribesEveryStoredSettingOnce catches.
        SettingsState s = SettingsState::defaults();
        s.checkForUpdatesAutomatically = false;
        s.launchAtLogin = true;
        s.localRclonePort = 6001;
        s.uiLanguage = UILanguage::japanese;
        // locale is set to match uiLanguage, as the language update does.
        s.locale = localeOf(UILanguage::japanese);
        s.explorerViewLayout = ExplorerViewLayout::vertical;
        s.localRcloneLocation = "/opt/rclone/rclone";
        s.localRcloneConfigLocation = "/home/u/rclone.conf";
        s.defaultDownloadFolder = "/home/u/Downloads";
        s.defaultUploadFolder = "/home/u/Uploads";
        s.brightness = Brightness::dark;
        s.confirmDragAndDrop = false;
        s.showComparisonCompleted = false;
        s.showDuplicateNameDialog = false;
        s.confirmDeleteFilesCompare = false;
        s.showSyncCompletedNotification = false;
        s.showNetworkErrorDialog = false;
        s.themeColor = QColor::fromRgba(0x80FF5722);
        s.themeMode = ThemeMode::dark;
        s.showDownloadJobs = false;
        s.showUploadJobs = false;
        s.showSyncJobs = false;
        s.showJobStateLog = false;
        s.rcloneLogFolder = "/var/log/talvora";
        s.rcloneLogFileName = "daemon.log";
        s.rcloneGlobalFlags = "--fast-list;--checkers=16";
        s.rcloneConfigPassword = "config pässword";
        s.rcloneConfigPasswordCommand = "pass show rclone";
        s.rcloneLogLevel = RcloneLogLevel::debug;
        s.rcloneLogEnabled = true;
        s.killRcloneWithApp = false;
        s.startMinimized = true;
        s.autoDetectSynologyNAS = false;
        s.showLocalCloudFolders = false;
        s.rcloneRcUser = "operator";
        s.rcloneRcPassword = "long random rc password";
        return s;
    }

    // prefs is declared before secure, so secure, which refers to it, is destroyed first.
    std::unique_ptr<SharedPreferences> prefs;
    std::unique_ptr<SecureSharedPreferences> secure;

private:
    QTemporaryDir _dir;
};
