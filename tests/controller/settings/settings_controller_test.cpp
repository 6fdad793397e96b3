/*
 * Tests SettingsController, the singleton that holds the current SettingsState. It writes each
 * update to SharedPreferences or SecureSharedPreferences under the key from the settings_state
 * field table, and it emits changed, stateChanged and saveFailed. Because the fixture's SetUp
 * resets the shared providers, the first call to controller() in each test binds the controller to
 * that test's stores. applyEveryUpdate drives all 34 update methods from one record, and results
 * are compared field by field through settings_state::fields(). Stored contents are read back
 * after reopen() to show what another process would see.
 */
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>

#include <QCoro/QCoroTask>

#include "l10n/app_localizations.h"
#include "settings_fixture.h"
#include "util/rclone_path.h"
#include "controller/settings_controller.h"

using settings_state::Field;

class SettingsControllerTest : public SettingsFixture {
protected:
    SettingsController& controller()
    {
        // Only the first instance call after a reset uses the stores passed; later calls return
        // the same controller, as SecondCallKeepsTheFirstStores shows.
        SettingsController* c = SettingsController::instance(*prefs, *secure);
        return *c;
    }
    // The controller with the stored record, as the entry point sets it up.
    SettingsController& loaded()
    {
        SettingsController& c = controller();
        c.setState(SettingsState::createFromPreferences(*prefs, *secure));
        return c;
    }
    // Calls every update method once with the value from s; showDuplicateNameDialog has no update
    // method and is left out, giving 34 calls for the 35 table fields.
    static void applyEveryUpdate(SettingsController& c, const SettingsState& s)
    {
        // The language update also sets the record's locale, as the tests below check.
        c.updateUILanguage(s.uiLanguage);
        c.updateStartMinimized(s.startMinimized);
        c.updateLaunchAtLogin(s.launchAtLogin);
        c.updateAutoDetectSynologyNAS(s.autoDetectSynologyNAS);
        c.updateExplorerViewLayout(s.explorerViewLayout);
        c.updateThemeColor(s.themeColor);
        c.updateThemeMode(s.themeMode);
        c.updateConfirmDragAndDrop(s.confirmDragAndDrop);
        c.updateShowComparisonCompleted(s.showComparisonCompleted);
        c.updateConfirmDeleteFilesCompare(s.confirmDeleteFilesCompare);
        c.updateShowSyncCompletionNotification(s.showSyncCompletedNotification);
        c.updateShowNetworkErrorDialog(s.showNetworkErrorDialog);
        c.updateShowJobStateLog(s.showJobStateLog);
        c.updateShowSyncJobs(s.showSyncJobs);
        c.updateShowUploadJobs(s.showUploadJobs);
        c.updateShowDownloadJobs(s.showDownloadJobs);
        c.updateLocalRcloneLocation(s.localRcloneLocation);
        c.updateLocalRcloneConfigLocation(s.localRcloneConfigLocation);
        c.updateDefaultDownloadFolder(s.defaultDownloadFolder);
        c.updateDefaultUploadFolder(s.defaultUploadFolder);
        c.updateRcloneLogEnabled(s.rcloneLogEnabled);
        c.updateRcloneLogFolder(s.rcloneLogFolder);
        c.updateRcloneLogFileName(s.rcloneLogFileName);
        c.updateRcloneLogLevel(s.rcloneLogLevel);
        c.updateRcloneGlobalFlags(s.rcloneGlobalFlags);
        c.updateRcloneConfigPassword(s.rcloneConfigPassword);
        c.updateKillRcloneWithApp(s.killRcloneWithApp);
        c.updateRcloneRcUser(s.rcloneRcUser);
        c.updateRcloneRcPassword(s.rcloneRcPassword);
        c.updateRcloneConfigPasswordCommand(s.rcloneConfigPasswordCommand);
        c.updateLocalRclonePort(s.localRclonePort);
        c.updateCheckForUpdatesAutomatically(s.checkForUpdatesAutomatically);
        c.updateBrightness(s.brightness);
        c.updateShowLocalCloudFolders(s.showLocalCloudFolders);
    }
};

TEST_F(SettingsControllerTest, EveryUpdateIsPublishedAndStoredUnderItsKey)
{
    SettingsController& c = loaded();
    // The spy is attached after loaded(), so the setState done there is not counted.
    QSignalSpy spy(&c, &SettingsController::changed);
    const SettingsState target = changedState();
    applyEveryUpdate(c, target);
    // One record per operation; showDuplicateNameDialog has none.
    EXPECT_EQ(spy.count(), 34);
    for (const Field& f : settings_state::fields()) {
        if (QString(f.name) == "showDuplicateNameDialog")
            continue;
        EXPECT_TRUE(f.equal(c.state(), target)) << f.name;
    }
    // locale is not in the field table, so it is checked on its own: it must follow the Japanese
    // language.
    EXPECT_EQ(c.state().locale, localeOf(UILanguage::japanese));

    // A new process reads them all back.
    reopen();
    const SettingsState reread = SettingsState::createFromPreferences(*prefs, *secure);
    for (const Field& f : settings_state::fields()) {
        // showDuplicateNameDialog was never written, so a fresh read gives its default, true.
        if (QString(f.name) == "showDuplicateNameDialog")
            EXPECT_TRUE(reread.showDuplicateNameDialog);
        else
            EXPECT_TRUE(f.equal(reread, target)) << f.name;
    }
    // The passwords are stored only in the encrypted store, never under their plain keys.
    EXPECT_FALSE(prefs->containsKey("qelto.rcloneConfigPassword"));
    EXPECT_FALSE(prefs->containsKey("qelto.rcloneRcPassword"));
}

TEST_F(SettingsControllerTest, EqualValueChangesAndWritesNothing)
{
    SettingsController& c = loaded();
    // Setting and then clearing the config password leaves an encrypted empty entry stored;
    // restoreAll writes that entry too, so without this step it would add a key and rewrite the
    // file.
    c.updateRcloneConfigPassword("pw");
    c.updateRcloneConfigPassword("");
    // The key list and file time are taken after the setup writes; no later call may change
    // either.
    const QStringList keysBefore = prefs->keys();
    const QDateTime writtenBefore = QFileInfo(path()).lastModified();
    QSignalSpy spy(&c, &SettingsController::changed);
    // Feeding the current record back changes nothing.
    applyEveryUpdate(c, c.state());
    // This colour equals the default theme colour 0xFF2196F3, so the update changes nothing yet
    // still returns true: true means no write failed, not that a value changed.
    EXPECT_TRUE(c.updateThemeColor(QColor(0x21, 0x96, 0xF3)));
    // Every field is already at its default, so restoreAll emits nothing either.
    EXPECT_TRUE(c.restoreAll());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(prefs->keys(), keysBefore);
    // An unchanged modification time shows that the file was not rewritten.
    EXPECT_EQ(QFileInfo(path()).lastModified(), writtenBefore);
}

TEST_F(SettingsControllerTest, LanguageUpdateCarriesLocaleAndSwitchesTexts)
{
    SettingsController& c = loaded();
    QSignalSpy spy(&c, &SettingsController::stateChanged);
    EXPECT_TRUE(c.updateUILanguage(UILanguage::korean));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(c.state().uiLanguage, UILanguage::korean);
    EXPECT_EQ(c.state().locale, QLocale(QLocale::Korean, QLocale::SouthKorea));
    // korean is stored as index 1.
    EXPECT_EQ(prefs->getInt("qelto.uiLanguage"), 1);
    // The update also switches the application's current locale for translated texts.
    EXPECT_EQ(app_localizations::currentLocale().language(), QLocale::Korean);
    // Switching back to English keeps later tests on English texts.
    c.updateUILanguage(UILanguage::english);
    EXPECT_EQ(app_localizations::currentLocale().language(), QLocale::English);
}

TEST_F(SettingsControllerTest, SyncCompletionNotificationLeavesComparisonAlone)
{
    SettingsController& c = loaded();
    c.updateShowSyncCompletionNotification(false);
    // The sync notification is written under its own key; the comparison setting is neither
    // written nor changed.
    EXPECT_EQ(prefs->getBool("qelto.showSyncCompletionNotification"), false);
    EXPECT_FALSE(prefs->containsKey("qelto.showComparisonCompleted"));
    EXPECT_TRUE(c.state().showComparisonCompleted);
}

TEST_F(SettingsControllerTest, ListenersGetPreviousAndCurrentRecords)
{
    SettingsController& c = loaded();
    // Both start true, so the checks fail unless the handler ran and recorded the old value,
    // false.
    bool previous = true;
    bool current = true;
    QObject::connect(&c, &SettingsController::stateChanged, [&](const SettingsState& p, const SettingsState& n) {
        previous = p.startMinimized;
        current = n.startMinimized;
    });
    c.updateStartMinimized(true);
    EXPECT_FALSE(previous);
    EXPECT_TRUE(current);
}

TEST_F(SettingsControllerTest, RestoreAllKeepsDialogChoicesAndTheRcAccount)
{
    SettingsController& c = loaded();
    // Every field is first moved off its default, so each restored field produces exactly one
    // change.
    applyEveryUpdate(c, changedState());
    // The spy starts after the updates, so it counts only restoreAll's records.
    QSignalSpy spy(&c, &SettingsController::changed);
    EXPECT_TRUE(c.restoreAll());

    const SettingsState defaults = SettingsState::defaults();
    const SettingsState changed = changedState();
    int restored = 0;
    for (const Field& f : settings_state::fields()) {
        // restoredByRestoreAll marks the fields reset to defaults; the others keep their changed
        // values, except showDuplicateNameDialog, which no update wrote.
        if (f.restoredByRestoreAll) {
            ++restored;
            EXPECT_TRUE(f.equal(c.state(), defaults)) << f.name;
        } else if (QString(f.name) != "showDuplicateNameDialog") {
            EXPECT_TRUE(f.equal(c.state(), changed)) << f.name;
        }
    }
    // One record per setting that actually changed.
    EXPECT_EQ(spy.count(), restored);
    // 27 of the 35 fields are reset; the other 8, showDuplicateNameDialog included, are not.
    EXPECT_EQ(restored, 27);
    // The restored log folder is the default folder path, not the empty value of a record that was
    // never loaded.
    EXPECT_EQ(c.state().rcloneLogFolder, rclone_path::getDefaultLogFolderPath());
    // confirmDragAndDrop and the rc account are among the values that are kept.
    EXPECT_FALSE(c.state().confirmDragAndDrop);
    EXPECT_EQ(c.state().rcloneRcUser, "operator");
    EXPECT_EQ(c.state().rcloneRcPassword, "long random rc password");
    // The configuration password is overwritten with an encrypted empty text.
    EXPECT_TRUE(prefs->containsKey("secure_qelto.rcloneConfigPassword"));
    EXPECT_EQ(secure->getString("qelto.rcloneConfigPassword"), "");

    reopen();
    const SettingsState reread = SettingsState::createFromPreferences(*prefs, *secure);
    // After reopen, the stored file matches the controller's record in every field except
    // showDuplicateNameDialog.
    for (const Field& f : settings_state::fields())
        EXPECT_TRUE(f.equal(reread, c.state()) || QString(f.name) == "showDuplicateNameDialog") << f.name;
}

TEST_F(SettingsControllerTest, FailedWriteIsLoggedAndReported)
{
    SettingsController& c = loaded();
    QSignalSpy failures(&c, &SettingsController::saveFailed);
    // With a 20 ms lock timeout and the lock file held by another QLockFile, every write times
    // out.
    SharedPreferences::setLockTimeout(20);
    QLockFile other(path() + ".lock");
    ASSERT_TRUE(other.tryLock(0));
    EXPECT_FALSE(c.updateKillRcloneWithApp(false));
    EXPECT_FALSE(c.updateRcloneConfigPassword("secret-that-must-not-be-logged"));
    other.unlock();
    // The timeout is restored before the assertions below, so a failing ASSERT cannot leave the
    // short timeout for later tests.
    SharedPreferences::setLockTimeout(10000);

    ASSERT_EQ(failures.count(), 2);
    // saveFailed carries the key that could not be written.
    EXPECT_EQ(failures.at(0).at(0).toString(), "qelto.killRcloneWithApp");
    // The in-memory record still takes the new value, false, although nothing was stored.
    EXPECT_FALSE(c.state().killRcloneWithApp);
    EXPECT_TRUE(logContains("qelto.killRcloneWithApp"));
    // No log record may contain the password text, even though its write failed as well.
    for (const auto& record : Global::logger().history())
        EXPECT_FALSE(record.message.contains("secret-that-must-not-be-logged"));
    EXPECT_FALSE(prefs->containsKey("qelto.killRcloneWithApp"));
}

TEST_F(SettingsControllerTest, SaveSettingWritesBoolIntegerAndTextOnly)
{
    // controller() without loaded(): saveSetting writes directly by key and does not need a loaded
    // record.
    SettingsController& c = controller();
    EXPECT_TRUE(c.saveSetting("b", true));
    EXPECT_TRUE(c.saveSetting("i", 5));
    EXPECT_TRUE(c.saveSetting("s", QString("t")));
    // Values of other types, such as a double or a string list, are refused and leave no key
    // behind.
    EXPECT_FALSE(c.saveSetting("d", 0.5));
    EXPECT_FALSE(c.saveSetting("l", QStringList{"x"}));
    EXPECT_EQ(prefs->getBool("b"), true);
    EXPECT_EQ(prefs->getInt("i"), 5);
    EXPECT_EQ(prefs->getString("s"), "t");
    EXPECT_FALSE(prefs->containsKey("d"));
    EXPECT_FALSE(prefs->containsKey("l"));
}

TEST_F(SettingsControllerTest, SecondCallKeepsTheFirstStores)
{
    SettingsController& first = controller();
    // A second pair of stores on another file, passed to a later instance call.
    QTemporaryDir otherDir;
    SharedPreferences otherPrefs(otherDir.filePath("p.json"));
    SecureSharedPreferences otherSecure(otherPrefs);
    SettingsController* second = SettingsController::instance(otherPrefs, otherSecure);
    EXPECT_EQ(second, &first);
    // The controller keeps the prefs it was given first.
    EXPECT_EQ(&second->prefs(), prefs.get());
    // The initial record until something is loaded.
    EXPECT_TRUE(first.state().rcloneLogFolder.isEmpty());
}

TEST_F(SettingsControllerTest, LoadSettingsRereadsTheStores)
{
    SettingsController& c = loaded();
    {
        // A separate SharedPreferences on the same file plays the part of another process; closing
        // the scope ends it before loadSettings reads.
        SharedPreferences otherProcess(path());
        // Index 3 is german, as the check below shows.
        otherProcess.setInt("qelto.uiLanguage", 3);
        otherProcess.setBool("qelto.startMinimized", true);
    }
    QSignalSpy spy(&c, &SettingsController::changed);
    QCoro::waitFor(c.loadSettings());
    // Two fields differ, yet changed fires once, because loadSettings publishes the new record as
    // a whole.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(c.state().uiLanguage, UILanguage::german);
    EXPECT_TRUE(c.state().startMinimized);
    EXPECT_EQ(app_localizations::currentLocale().language(), QLocale::German);
    // The locale is reset so that later tests get English texts.
    app_localizations::setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(SettingsControllerShared, SharedInstanceReadsTheStoredSettingsAtOnceAndResets)
{
    // Not a fixture test: it uses the default preferences file, pointed at a temporary folder
    // before anything opens it.
    provider::resetAll();
    QTemporaryDir dir;
    SharedPreferences::setDefaultFilePath(dir.filePath("preferences.json"));
    {
        SharedPreferences earlier(dir.filePath("preferences.json"));
        // explorerViewLayout 1 is stored beforehand, and the controller must read it when it is
        // first created.
        earlier.setInt("qelto.explorerViewLayout", 1);
    }
    // No controller exists yet; asking the provider for it creates one that already carries the
    // stored value.
    EXPECT_FALSE(SettingsController::exists());
    EXPECT_EQ(settings_controller::settingsControllerProvider().state().explorerViewLayout,
              ExplorerViewLayout::vertical);
    // The controller is bound to the shared preferences and to the shared secure store.
    EXPECT_EQ(&settings_controller::sharedPreferencesProvider(), &SettingsController::instance()->prefs());
    EXPECT_EQ(&SettingsController::instance()->securePrefs(), &SecureSharedPreferences::instance());
    SettingsController::instance()->updateConfirmDragAndDrop(false);
    // After a reset no controller exists; a new one reads the file again and sees
    // confirmDragAndDrop as false, so the earlier update reached the file.
    provider::resetAll();
    EXPECT_FALSE(SettingsController::exists());
    EXPECT_FALSE(SettingsController::instance()->state().confirmDragAndDrop);
    // Resets again and clears the default path, so later tests do not use this temporary file.
    provider::resetAll();
    SharedPreferences::setDefaultFilePath({});
}
