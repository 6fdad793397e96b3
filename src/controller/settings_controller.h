#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <memory>

#include "util/provider.h"
#include "model/settings_state.h"

class SharedPreferences;
class SecureSharedPreferences;

// The one place where settings change. Holds the current SettingsState,
// publishes every new record (changed() and stateChanged()) and writes each
// changed setting to its store at once.
//
// Every update operation: when the value equals the current one, nothing
// happens. Otherwise the new record is published first, then the stored form
// is written under the setting's key. The result is false when that write
// failed; the failure is logged at error level and saveFailed() is emitted,
// while the new value stays in the published record.
class SettingsController : public NotifierBase {
    Q_OBJECT
public:
    // The shared instance. The first call creates it bound to the shared
    // stores (SharedPreferences::instance(), SecureSharedPreferences::instance())
    // with the stored settings already read, so state() is usable at once.
    static SettingsController* instance();
    // The first call creates the shared instance bound to these stores (with
    // the initial record; call loadSettings() or setState()); later calls
    // return it and ignore their arguments.
    static SettingsController* instance(SharedPreferences& prefs, SecureSharedPreferences& securePrefs);
    static bool exists();

    SharedPreferences& prefs() const { return _prefs; }
    SecureSharedPreferences& securePrefs() const { return _securePrefs; }

    const SettingsState& state() const { return *_state; }
    // Publishes a record as it is (the entry point hands over the one it built).
    void setState(const SettingsState& state);

    // Reads the record from the stores again, publishes it and switches the
    // application's locale to it.
    QCoro::Task<void> loadSettings();
    void loadSettingsNow();

    // Writes a bool, an integer or a text by its run-time type; other types
    // are not written (false).
    bool saveSetting(const QString& key, const QVariant& value);
    // The configuration password, to the encrypted store.
    bool saveSecureSetting(const QString& value);

    bool updateUILanguage(UILanguage value);
    bool updateStartMinimized(bool value);
    bool updateLaunchAtLogin(bool value);
    bool updateAutoDetectSynologyNAS(bool value);
    bool updateExplorerViewLayout(ExplorerViewLayout value);
    bool updateThemeColor(const QColor& value);
    bool updateThemeMode(ThemeMode value);
    bool updateConfirmDragAndDrop(bool value);
    bool updateShowComparisonCompleted(bool value);
    bool updateConfirmDeleteFilesCompare(bool value);
    bool updateShowSyncCompletionNotification(bool value);
    bool updateShowNetworkErrorDialog(bool value);
    bool updateShowJobStateLog(bool value);
    bool updateShowSyncJobs(bool value);
    bool updateShowUploadJobs(bool value);
    bool updateShowDownloadJobs(bool value);
    bool updateLocalRcloneLocation(const QString& value);
    bool updateLocalRcloneConfigLocation(const QString& value);
    bool updateDefaultDownloadFolder(const QString& value);
    bool updateDefaultUploadFolder(const QString& value);
    bool updateRcloneLogEnabled(bool value);
    bool updateRcloneLogFolder(const QString& value);
    bool updateRcloneLogFileName(const QString& value);
    bool updateRcloneLogLevel(RcloneLogLevel value);
    bool updateRcloneGlobalFlags(const QString& value);
    bool updateRcloneConfigPassword(const QString& value);
    bool updateKillRcloneWithApp(bool value);
    bool updateRcloneRcUser(const QString& value);
    bool updateRcloneRcPassword(const QString& value);
    bool updateRcloneConfigPasswordCommand(const QString& value);
    bool updateLocalRclonePort(int value);
    bool updateCheckForUpdatesAutomatically(bool value);
    bool updateBrightness(Brightness value);
    bool updateShowLocalCloudFolders(bool value);

    // Puts every setting but the "don't show again" choices and the rc
    // account back to its default; only the launch-at-login setting, not the
    // desktop's registration. False when a write failed.
    bool restoreAll();

    ~SettingsController() override;

Q_SIGNALS:
    // Emitted with changed(); previous is the record that was replaced.
    void stateChanged(const SettingsState& previous, const SettingsState& current);
    void saveFailed(const QString& key);

private:
    SettingsController(SharedPreferences& prefs, SecureSharedPreferences& securePrefs);

    template <auto Member, class V>
    bool updateField(const V& value);
    bool writeField(const settings_state::Field& field, const SettingsState& from);
    void publish(SettingsState next);

    SharedPreferences& _prefs;
    SecureSharedPreferences& _securePrefs;
    std::shared_ptr<const SettingsState> _state;
};

namespace settings_controller {
// The opened shared preference store.
SharedPreferences& sharedPreferencesProvider();
// The shared controller; its state is the current SettingsState and it
// emits changed() on every new record.
SettingsController& settingsControllerProvider();
}  // namespace settings_controller
