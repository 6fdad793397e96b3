/*
 * Tests SettingsState and the settings_state field table without the controller. It covers how
 * each field is encoded, how it is read back from SharedPreferences and SecureSharedPreferences,
 * and how an unusable stored value is replaced by its default. It also covers moving an rclone
 * config password from the plain store or from a LegacyCredentialStore into the encrypted store.
 * Finally it tests rclone_settings::loadRcloneSettings, which turns the stored log and path
 * settings into start settings. Tests write raw values through prefs and secure, then read a fresh
 * record through createFromPreferences or createFromPreferencesAsync.
 */
#include <QLockFile>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <map>

#include "settings_fixture.h"
#include "util/legacy_credential_store.h"
#include "util/rclone_path.h"
#include "model/rclone_settings.h"

using settings_state::Field;

namespace {

// Stands in for the desktop's secret storage, which does not run here.
class MemoryCredentialStore : public LegacyCredentialStore {
public:
    // Keyed by the same setting keys as the stores; the migration test checks that it is empty
    // afterwards.
    std::map<QString, QString> values;

    QCoro::Task<std::optional<QString>> read(const QString& key) override
    {
        // The 1 ms sleep makes each call finish asynchronously, after the caller has suspended.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        auto it = values.find(key);
        // A missing key yields nullopt rather than an empty string.
        if (it == values.end())
            co_return std::nullopt;
        co_return it->second;
    }
    QCoro::Task<bool> remove(const QString& key) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Erasing an absent key does nothing, and remove always reports success.
        values.erase(key);
        co_return true;
    }
};

// locale is not a table field, so it is compared separately.
void expectAllFieldsEqual(const SettingsState& actual, const SettingsState& expected)
{
    for (const Field& f : settings_state::fields())
        EXPECT_TRUE(f.equal(actual, expected)) << f.name;
    EXPECT_EQ(actual.locale, expected.locale);
}

}  // namespace

using SettingsStateTest = SettingsFixture;

TEST_F(SettingsStateTest, TableDescribesEveryStoredSettingOnce)
{
    // 35 entries: the 34 settings with an update method plus showDuplicateNameDialog.
    EXPECT_EQ(settings_state::fields().size(), 35u);
    const SettingsState changed = changedState();
    const SettingsState defaults = SettingsState::defaults();
    QSet<QString> keys;
    for (const Field& f : settings_state::fields()) {
        // Guards changedState: every field must differ from its default, or a round trip could
        // pass with a field that was never stored.
        EXPECT_FALSE(f.equal(changed, defaults)) << f.name << ": the test value must differ from the default";
        // Keys must be unique, and both lookups must return this very table entry.
        EXPECT_FALSE(keys.contains(f.key)) << f.key;
        keys.insert(f.key);
        EXPECT_EQ(settings_state::fieldByName(f.name), &f);
        EXPECT_EQ(settings_state::fieldByKey(f.key), &f);
    }
    // Some keys differ from field names: showSyncCompletedNotification is stored under
    // showSyncCompletionNotification, and the rclone locations drop the local prefix.
    EXPECT_EQ(settings_state::fieldByKey("qelto.showSyncCompletionNotification")->name,
              QString("showSyncCompletedNotification"));
    EXPECT_EQ(settings_state::fieldByName("localRcloneLocation")->key, QString("qelto.rcloneLocation"));
    EXPECT_EQ(settings_state::fieldByName("localRcloneConfigLocation")->key, QString("qelto.rcloneConfigLocation"));
    // fieldFor finds the same entry from a member pointer.
    EXPECT_EQ(&settings_state::fieldFor<&SettingsState::themeColor>(), settings_state::fieldByName("themeColor"));
}

TEST_F(SettingsStateTest, EmptyStoresGiveEveryDefault)
{
    const SettingsState state = SettingsState::createFromPreferences(*prefs, *secure);
    const SettingsState defaults = SettingsState::defaults();
    expectAllFieldsEqual(state, defaults);
    // The default log folder is filled in from rclone_path, unlike the value-initialized record
    // checked below.
    EXPECT_EQ(state.rcloneLogFolder, rclone_path::getDefaultLogFolderPath());
    EXPECT_FALSE(state.rcloneLogFolder.isEmpty());
    EXPECT_EQ(state.themeColor, QColor::fromRgba(0xFF2196F3));
    EXPECT_EQ(state.locale, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(state.rcloneRcUser, "qopet");
    EXPECT_EQ(state.rcloneRcPassword, "qopet");
    EXPECT_EQ(state.rcloneGlobalFlags, "--s3-directory-markers");
    EXPECT_EQ(state.rcloneLogLevel, RcloneLogLevel::notice);
    // The record before anything is loaded has no log folder yet.
    EXPECT_TRUE(SettingsState{}.rcloneLogFolder.isEmpty());
}

TEST_F(SettingsStateTest, WholeTableRoundTripsThroughTheStores)
{
    const SettingsState changed = changedState();
    for (const Field& f : settings_state::fields()) {
        // encode gives the stored form; secure fields go through the encrypted store as text, and
        // the others go straight into prefs.
        const QVariant stored = f.encode(changed);
        if (f.store == settings_state::Store::secure)
            ASSERT_TRUE(secure->setString(f.key, stored.toString())) << f.name;
        else
            ASSERT_TRUE(prefs->setValue(f.key, stored)) << f.name;
    }
    // Fresh store instances make the read come from the file rather than from memory.
    reopen();
    expectAllFieldsEqual(SettingsState::createFromPreferences(*prefs, *secure), changed);
    // Passwords never lie in the plain store.
    EXPECT_FALSE(prefs->containsKey("qelto.rcloneConfigPassword"));
    EXPECT_FALSE(prefs->containsKey("qelto.rcloneRcPassword"));
    // The encrypted value sits in the plain file under the key with a secure_ prefix.
    EXPECT_TRUE(prefs->containsKey("secure_qelto.rcloneRcPassword"));
}

TEST_F(SettingsStateTest, StoredForms)
{
    const SettingsState changed = changedState();
    const auto stored = [&](const char* name) { return settings_state::fieldByName(name)->encode(changed); };
    // Enumerations are stored as their index: japanese is 6 and vertical is 1.
    EXPECT_EQ(stored("uiLanguage"), QVariant(qint64(6)));
    EXPECT_EQ(stored("explorerViewLayout"), QVariant(qint64(1)));
    // Brightness is stored as a bool, with dark giving true.
    EXPECT_EQ(stored("brightness"), QVariant(true));
    // The colour is stored as the integer that was passed to QColor::fromRgba.
    EXPECT_EQ(stored("themeColor"), QVariant(qint64(0x80FF5722)));
    // themeMode and the log level are stored by name, the log level in upper case.
    EXPECT_EQ(stored("themeMode"), QVariant(QString("dark")));
    EXPECT_EQ(stored("rcloneLogLevel"), QVariant(QString("DEBUG")));
    EXPECT_EQ(stored("localRclonePort"), QVariant(qint64(6001)));
}

TEST_F(SettingsStateTest, UnusableValuesFallBackToTheirDefaults)
{
    // Each entry is unusable for its field: an index out of range (9 for uiLanguage, -1 for the
    // layout), an unknown name, or a value of the wrong type, such as the text "false" for a bool
    // or a bool for the port.
    const QList<std::pair<const char*, QVariant>> bad{
        {"qelto.uiLanguage", QVariant(qint64(9))},
        {"qelto.explorerViewLayout", QVariant(qint64(-1))},
        {"qelto.themeMode", QVariant(QString("purple"))},
        {"qelto.rcloneLogLevel", QVariant(QString("verbose"))},
        {"qelto.themeColor", QVariant(QString("#ff0000"))},
        {"qelto.confirmDragAndDrop", QVariant(QString("false"))},
        {"qelto.localRclonePort", QVariant(true)},
        {"qelto.rcloneLogFolder", QVariant(qint64(3))},
        {"qelto.brightness", QVariant(qint64(1))},
        {"qelto.startMinimized", QVariant(qint64(1))},
    };
    for (const auto& [key, value] : bad)
        ASSERT_TRUE(prefs->setValue(key, value));
    // A valid value stored alongside must still be read, so one bad entry does not reset the
    // others.
    prefs->setBool("qelto.showJobStateLog", false);
    // Text that cannot be decrypted as the rc password makes it fall back to its default.
    prefs->setString("secure_qelto.rcloneRcPassword", "not an encrypted value");

    const SettingsState state = SettingsState::createFromPreferences(*prefs, *secure);
    const SettingsState defaults = SettingsState::defaults();
    for (const auto& [key, value] : bad) {
        const Field* f = settings_state::fieldByKey(key);
        EXPECT_TRUE(f->equal(state, defaults)) << key;
    }
    EXPECT_EQ(state.rcloneRcPassword, "qopet");
    EXPECT_FALSE(state.showJobStateLog);
    // The fallback is logged together with the offending key.
    EXPECT_TRUE(logContains("qelto.uiLanguage"));
}

TEST_F(SettingsStateTest, EnumerationsMatchByNameIgnoringCase)
{
    // Stored names match regardless of case.
    for (const char* text : {"error", "ERROR", "ErRoR"}) {
        prefs->setString("qelto.rcloneLogLevel", text);
        EXPECT_EQ(SettingsState::createFromPreferences(*prefs, *secure).rcloneLogLevel, RcloneLogLevel::error) << text;
    }
    prefs->setString("qelto.themeMode", "LIGHT");
    EXPECT_EQ(SettingsState::createFromPreferences(*prefs, *secure).themeMode, ThemeMode::light);
    // Passing no name gives no enum value.
    EXPECT_FALSE(settings_state::enumByName(kThemeModes, std::nullopt).has_value());
    // toString gives Type.name, while label gives the readable name.
    EXPECT_EQ(toString(UILanguage::korean), "UILanguage.korean");
    EXPECT_EQ(toString(RcloneLogLevel::notice), "RcloneLogLevel.notice");
    EXPECT_EQ(label(UILanguage::chineseTraditional), "Chinese Traditional");
    EXPECT_EQ(localeOf(UILanguage::chineseTraditional), QLocale(QLocale::Chinese, QLocale::Taiwan));
}

TEST_F(SettingsStateTest, SyncCompletionNotificationHasItsOwnKey)
{
    prefs->setBool("qelto.showSyncCompletionNotification", false);
    prefs->setBool("qelto.showComparisonCompleted", true);
    const SettingsState state = SettingsState::createFromPreferences(*prefs, *secure);
    EXPECT_FALSE(state.showSyncCompletedNotification);
    EXPECT_TRUE(state.showComparisonCompleted);
}

TEST_F(SettingsStateTest, LanguageBringsItsLocale)
{
    prefs->setInt("qelto.uiLanguage", 1);
    const SettingsState state = SettingsState::createFromPreferences(*prefs, *secure);
    EXPECT_EQ(state.uiLanguage, UILanguage::korean);
    EXPECT_EQ(state.locale, QLocale(QLocale::Korean, QLocale::SouthKorea));
}

TEST_F(SettingsStateTest, StoredEmptyLogFolderStaysEmpty)
{
    // An explicitly stored empty folder stays empty in the record, while loadRcloneSettings still
    // builds the log path from the default folder.
    prefs->setString("qelto.rcloneLogFolder", "");
    prefs->setBool("qelto.rcloneLogEnabled", true);
    EXPECT_TRUE(SettingsState::createFromPreferences(*prefs, *secure).rcloneLogFolder.isEmpty());
    EXPECT_EQ(rclone_settings::loadRcloneSettings(*prefs).logFilePath,
              rclone_path::getDefaultLogFolderPath() + "/rclone.log");
}

TEST_F(SettingsStateTest, PlainConfigPasswordMovesToTheEncryptedStore)
{
    // A config password left in the plain store is read, moved into the encrypted store and
    // removed from the plain one during createFromPreferences.
    prefs->setString("qelto.rcloneConfigPassword", "old plain password");
    const SettingsState state = SettingsState::createFromPreferences(*prefs, *secure);
    EXPECT_EQ(state.rcloneConfigPassword, "old plain password");
    EXPECT_FALSE(prefs->containsKey("qelto.rcloneConfigPassword"));
    EXPECT_EQ(secure->getString("qelto.rcloneConfigPassword"), "old plain password");
    // After reopen it is read from the encrypted store alone.
    reopen();
    EXPECT_EQ(SettingsState::createFromPreferences(*prefs, *secure).rcloneConfigPassword, "old plain password");
}

TEST_F(SettingsStateTest, EmptyPlainConfigPasswordIsLeftAlone)
{
    // An empty plain value is not migrated: the plain key stays and nothing is written to the
    // encrypted store.
    prefs->setString("qelto.rcloneConfigPassword", "");
    EXPECT_TRUE(SettingsState::createFromPreferences(*prefs, *secure).rcloneConfigPassword.isEmpty());
    EXPECT_EQ(prefs->getString("qelto.rcloneConfigPassword"), "");
    EXPECT_FALSE(secure->containsKey("qelto.rcloneConfigPassword"));
}

TEST_F(SettingsStateTest, PlainPasswordStaysWhenTheEncryptedWriteFails)
{
    prefs->setString("qelto.rcloneConfigPassword", "keep me");
    // Holding the lock file with a 20 ms timeout makes the encrypted write fail.
    SharedPreferences::setLockTimeout(20);
    QLockFile other(path() + ".lock");
    ASSERT_TRUE(other.tryLock(0));
    const QString password = SettingsState::migrateConfigPassword(*prefs, *secure);
    other.unlock();
    SharedPreferences::setLockTimeout(10000);
    // The password is still returned, and the plain copy is kept because the encrypted one was
    // never written.
    EXPECT_EQ(password, "keep me");
    EXPECT_EQ(prefs->getString("qelto.rcloneConfigPassword"), "keep me");
    EXPECT_FALSE(secure->containsKey("qelto.rcloneConfigPassword"));
}

TEST_F(SettingsStateTest, CredentialStoreCopyMovesAndIsDeleted)
{
    MemoryCredentialStore legacy;
    // Both a keyring entry and a plain copy exist; the keyring value wins.
    legacy.values["qelto.rcloneConfigPassword"] = "from the keyring";
    prefs->setString("qelto.rcloneConfigPassword", "older plain copy");
    const SettingsState state =
        QCoro::waitFor(SettingsState::createFromPreferencesAsync(*prefs, *secure, &legacy));
    EXPECT_EQ(state.rcloneConfigPassword, "from the keyring");
    // The keyring entry and the plain key are both removed once the value is in the encrypted
    // store.
    EXPECT_TRUE(legacy.values.empty());
    EXPECT_FALSE(prefs->containsKey("qelto.rcloneConfigPassword"));
    EXPECT_EQ(secure->getString("qelto.rcloneConfigPassword"), "from the keyring");
}

TEST_F(SettingsStateTest, CopyWithChangesOnlyTheNamedFields)
{
    const SettingsState base = SettingsState::defaults();
    // copyWith takes member-pointer and value pairs and returns a new record, leaving base
    // unchanged.
    const SettingsState copy = base.copyWith(&SettingsState::uiLanguage, UILanguage::german, &SettingsState::locale,
                                             localeOf(UILanguage::german), &SettingsState::startMinimized, true);
    EXPECT_EQ(copy.uiLanguage, UILanguage::german);
    EXPECT_EQ(copy.locale, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(copy.startMinimized);
    int differing = 0;
    for (const Field& f : settings_state::fields())
        differing += f.equal(copy, base) ? 0 : 1;
    // Only 2 table fields differ, because locale, the third change, is not in the table.
    EXPECT_EQ(differing, 2);
    EXPECT_EQ(base.uiLanguage, UILanguage::english);
}

TEST_F(SettingsStateTest, RcloneStartSettings)
{
    // With nothing stored, logging is off, the log path is empty, the level is NOTICE and the
    // flags are the default --s3-directory-markers.
    RcloneSettings off = rclone_settings::loadRcloneSettings(*prefs);
    EXPECT_FALSE(off.logEnabled);
    EXPECT_TRUE(off.logFilePath.isEmpty());
    EXPECT_EQ(off.logLevel, "NOTICE");
    EXPECT_EQ(off.globalFlags, "--s3-directory-markers");
    EXPECT_TRUE(off.configPath.isEmpty());
    EXPECT_TRUE(off.rclonePath.isEmpty());

    // An unset optional leaves its key out of the store, so the default applies.
    struct Case {
        std::optional<QString> folder;
        std::optional<QString> file;
        std::optional<QString> level;
        QString path;
        QString expectedLevel;
    };
    const QString def = rclone_path::getDefaultLogFolderPath();
    // Traces path and level: folder and file name are joined with one slash even when the folder
    // already ends in one; an absolute file name is used as it is, ignoring the folder; a missing
    // file name gives rclone.log; the level is upper-cased, and an unknown one gives NOTICE.
    const QList<Case> cases{
        {std::nullopt, std::nullopt, std::nullopt, def + "/rclone.log", "NOTICE"},
        {"/var/log", "r.log", "debug", "/var/log/r.log", "DEBUG"},
        {"/var/log/", "r.log", "Info", "/var/log/r.log", "INFO"},
        {"/var/log", "/tmp/abs.log", "ERROR", "/tmp/abs.log", "ERROR"},
        {"/var/log", std::nullopt, "nonsense", "/var/log/rclone.log", "NOTICE"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty store.
        prefs->clear();
        prefs->setBool("qelto.rcloneLogEnabled", true);
        if (c.folder)
            prefs->setString("qelto.rcloneLogFolder", *c.folder);
        if (c.file)
            prefs->setString("qelto.rcloneLogFileName", *c.file);
        if (c.level)
            prefs->setString("qelto.rcloneLogLevel", *c.level);
        // An empty stored flags string is kept rather than replaced by the default flags.
        prefs->setString("qelto.rcloneGlobalFlags", "");
        prefs->setString("qelto.rcloneConfigLocation", "/c/rclone.conf");
        prefs->setString("qelto.rcloneLocation", "/usr/bin/rclone");
        const RcloneSettings s = rclone_settings::loadRcloneSettings(*prefs);
        EXPECT_TRUE(s.logEnabled);
        EXPECT_EQ(s.logFilePath, c.path);
        EXPECT_EQ(s.logLevel, c.expectedLevel);
        EXPECT_EQ(s.globalFlags, "");
        EXPECT_EQ(s.configPath, "/c/rclone.conf");
        EXPECT_EQ(s.rclonePath, "/usr/bin/rclone");
    }
}
