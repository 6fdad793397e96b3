/*
 * Holds the current settings as an immutable shared snapshot, replaces it on every change and
 * writes the changed field to the plain or secure preferences. Each update first publishes the new
 * snapshot, emitting `changed` and `stateChanged` with the old and new values, and only then
 * writes that one field. A failed write logs, emits `saveFailed` and leaves the new value in
 * memory. Loading reads every field at once, publishes the result and switches the app's locale.
 * The instance is created lazily and dropped by the provider reset hook.
 */
#include "controller/settings_controller.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>

#include "l10n/app_localizations.h"
#include "util/dprint.h"
#include "util/secret_service_credential_store.h"
#include "util/secure_shared_preferences.h"
#include "util/shared_preferences.h"

namespace {

// Holds the single controller; empty until an `instance()` call creates it, and empty again after
// a provider reset.
std::unique_ptr<SettingsController>& sharedInstance()
{
    static std::unique_ptr<SettingsController> instance;
    return instance;
}

}  // namespace

// Starts from a default-built state; stored values are read only by the one-argument `instance()`
// or the load methods.
SettingsController::SettingsController(SharedPreferences& prefs, SecureSharedPreferences& securePrefs)
    : _prefs(prefs), _securePrefs(securePrefs), _state(std::make_shared<const SettingsState>())
{
}

SettingsController::~SettingsController() = default;

SettingsController* SettingsController::instance()
{
    // Only the first call reads the stored settings synchronously; later calls return the existing
    // controller untouched. If the two-argument overload made the controller first, its state
    // stays default-built here until a load method runs.
    if (!sharedInstance()) {
        SettingsController* controller =
            instance(SharedPreferences::instance(), SecureSharedPreferences::instance());
        controller->_state = std::make_shared<const SettingsState>(
            SettingsState::createFromPreferences(controller->_prefs, controller->_securePrefs));
    }
    return sharedInstance().get();
}

SettingsController* SettingsController::instance(SharedPreferences& prefs, SecureSharedPreferences& securePrefs)
{
    auto& instance = sharedInstance();
    // The first call's preferences win, and later calls ignore their arguments. The reset hook is
    // registered at each creation, so a reset followed by a new creation registers another hook.
    if (!instance) {
        instance.reset(new SettingsController(prefs, securePrefs));
        provider::registerReset([] { sharedInstance().reset(); });
    }
    return instance.get();
}

bool SettingsController::exists()
{
    return bool(sharedInstance());
}

void SettingsController::setState(const SettingsState& state)
{
    publish(state);
}

void SettingsController::publish(SettingsState next)
{
    // The old snapshot is kept so `stateChanged` can pass both the old and new values.
    std::shared_ptr<const SettingsState> previous = std::move(_state);
    _state = std::make_shared<const SettingsState>(std::move(next));
    // Copies kept alive: a slot may publish again while these run.
    std::shared_ptr<const SettingsState> current = _state;
    Q_EMIT changed();
    Q_EMIT stateChanged(*previous, *current);
}

QCoro::Task<void> SettingsController::loadSettings()
{
    // Always suspends once, so callers may wait on it from outside a
    // coroutine even when the desktop has no secret storage to ask.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Reads the secure fields through the credential store as well; `loadSettingsNow` reads only
    // the two preference stores.
    SettingsState state =
        co_await SettingsState::createFromPreferencesAsync(_prefs, _securePrefs, &SecretServiceCredentialStore::instance());
    // Taken before `state` is moved into `publish`.
    const QLocale locale = state.locale;
    publish(std::move(state));
    app_localizations::setCurrentLocale(locale);
}

void SettingsController::loadSettingsNow()
{
    SettingsState state = SettingsState::createFromPreferences(_prefs, _securePrefs);
    const QLocale locale = state.locale;
    publish(std::move(state));
    app_localizations::setCurrentLocale(locale);
}

// Only bool, int, unsigned, 64-bit integer and string values are written. Any other type is logged
// and reported as a failed save without touching the preferences.
bool SettingsController::saveSetting(const QString& key, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::QString:
        break;
    default:
        dprint::appLogError(QStringLiteral("Setting \"%1\" not saved: unsupported type %2")
                                .arg(key, QString::fromLatin1(value.typeName())));
        return false;
    }
    return _prefs.setValue(key, value);
}

bool SettingsController::saveSecureSetting(const QString& value)
{
    // Always stored under the config password field's key in the secure store.
    return _securePrefs.setString(QString::fromLatin1(settings_state::fieldFor<&SettingsState::rcloneConfigPassword>().key),
                                  value);
}

bool SettingsController::writeField(const settings_state::Field& field, const SettingsState& from)
{
    const QString key = QString::fromLatin1(field.key);
    const QVariant stored = field.encode(from);
    bool ok = false;
    // The config password is matched by field identity and goes through `saveSecureSetting`. Other
    // secure-store fields are written as strings, and the rest as typed values.
    if (&field == &settings_state::fieldFor<&SettingsState::rcloneConfigPassword>())
        ok = saveSecureSetting(stored.toString());
    else if (field.store == settings_state::Store::secure)
        ok = _securePrefs.setString(key, stored.toString());
    else
        ok = saveSetting(key, stored);
    if (!ok) {
        dprint::appLogError(QStringLiteral("Setting \"%1\" could not be saved; it keeps its new value until the "
                                           "program ends")
                                .arg(key));
        Q_EMIT saveFailed(key);
    }
    return ok;
}

// Returns true without publishing when the value is unchanged, so no signal fires. Otherwise it
// publishes first and then writes, so the new value is visible even when the write fails and false
// is returned.
template <auto Member, class V>
bool SettingsController::updateField(const V& value)
{
    if (state().*Member == value)
        return true;
    publish(state().copyWith(Member, value));
    // Encodes from `state()` after publishing. If a slot published again during the signals, that
    // newer snapshot is what gets written.
    return writeField(settings_state::fieldFor<Member>(), state());
}

bool SettingsController::updateUILanguage(UILanguage value)
{
    if (state().uiLanguage == value)
        return true;
    // The locale changes with the language in the same snapshot, so listeners never see one
    // without the other.
    const QLocale locale = localeOf(value);
    publish(state().copyWith(&SettingsState::uiLanguage, value, &SettingsState::locale, locale));
    const bool ok = writeField(settings_state::fieldFor<&SettingsState::uiLanguage>(), state());
    // Switched even when the write failed, matching the in-memory state.
    app_localizations::setCurrentLocale(locale);
    return ok;
}

bool SettingsController::updateStartMinimized(bool value) { return updateField<&SettingsState::startMinimized>(value); }
bool SettingsController::updateLaunchAtLogin(bool value) { return updateField<&SettingsState::launchAtLogin>(value); }
bool SettingsController::updateAutoDetectSynologyNAS(bool value)
{
    return updateField<&SettingsState::autoDetectSynologyNAS>(value);
}
bool SettingsController::updateExplorerViewLayout(ExplorerViewLayout value)
{
    return updateField<&SettingsState::explorerViewLayout>(value);
}
bool SettingsController::updateThemeColor(const QColor& value) { return updateField<&SettingsState::themeColor>(value); }
bool SettingsController::updateThemeMode(ThemeMode value) { return updateField<&SettingsState::themeMode>(value); }
bool SettingsController::updateConfirmDragAndDrop(bool value)
{
    return updateField<&SettingsState::confirmDragAndDrop>(value);
}
bool SettingsController::updateShowComparisonCompleted(bool value)
{
    return updateField<&SettingsState::showComparisonCompleted>(value);
}
bool SettingsController::updateConfirmDeleteFilesCompare(bool value)
{
    return updateField<&SettingsState::confirmDeleteFilesCompare>(value);
}
bool SettingsController::updateShowSyncCompletionNotification(bool value)
{
    return updateField<&SettingsState::showSyncCompletedNotification>(value);
}
bool SettingsController::updateShowNetworkErrorDialog(bool value)
{
    return updateField<&SettingsState::showNetworkErrorDialog>(value);
}
bool SettingsController::updateShowJobStateLog(bool value) { return updateField<&SettingsState::showJobStateLog>(value); }
bool SettingsController::updateShowSyncJobs(bool value) { return updateField<&SettingsState::showSyncJobs>(value); }
bool SettingsController::updateShowUploadJobs(bool value) { return updateField<&SettingsState::showUploadJobs>(value); }
bool SettingsController::updateShowDownloadJobs(bool value)
{
    return updateField<&SettingsState::showDownloadJobs>(value);
}
bool SettingsController::updateLocalRcloneLocation(const QString& value)
{
    return updateField<&SettingsState::localRcloneLocation>(value);
}
bool SettingsController::updateLocalRcloneConfigLocation(const QString& value)
{
    return updateField<&SettingsState::localRcloneConfigLocation>(value);
}
bool SettingsController::updateDefaultDownloadFolder(const QString& value)
{
    return updateField<&SettingsState::defaultDownloadFolder>(value);
}
bool SettingsController::updateDefaultUploadFolder(const QString& value)
{
    return updateField<&SettingsState::defaultUploadFolder>(value);
}
bool SettingsController::updateRcloneLogEnabled(bool value)
{
    return updateField<&SettingsState::rcloneLogEnabled>(value);
}
bool SettingsController::updateRcloneLogFolder(const QString& value)
{
    return updateField<&SettingsState::rcloneLogFolder>(value);
}
bool SettingsController::updateRcloneLogFileName(const QString& value)
{
    return updateField<&SettingsState::rcloneLogFileName>(value);
}
bool SettingsController::updateRcloneLogLevel(RcloneLogLevel value)
{
    return updateField<&SettingsState::rcloneLogLevel>(value);
}
bool SettingsController::updateRcloneGlobalFlags(const QString& value)
{
    return updateField<&SettingsState::rcloneGlobalFlags>(value);
}
bool SettingsController::updateRcloneConfigPassword(const QString& value)
{
    return updateField<&SettingsState::rcloneConfigPassword>(value);
}
bool SettingsController::updateKillRcloneWithApp(bool value)
{
    return updateField<&SettingsState::killRcloneWithApp>(value);
}
bool SettingsController::updateRcloneRcUser(const QString& value)
{
    return updateField<&SettingsState::rcloneRcUser>(value);
}
bool SettingsController::updateRcloneRcPassword(const QString& value)
{
    return updateField<&SettingsState::rcloneRcPassword>(value);
}
bool SettingsController::updateRcloneConfigPasswordCommand(const QString& value)
{
    return updateField<&SettingsState::rcloneConfigPasswordCommand>(value);
}
bool SettingsController::updateLocalRclonePort(int value) { return updateField<&SettingsState::localRclonePort>(value); }
bool SettingsController::updateCheckForUpdatesAutomatically(bool value)
{
    return updateField<&SettingsState::checkForUpdatesAutomatically>(value);
}
bool SettingsController::updateBrightness(Brightness value) { return updateField<&SettingsState::brightness>(value); }
bool SettingsController::updateShowLocalCloudFolders(bool value)
{
    return updateField<&SettingsState::showLocalCloudFolders>(value);
}

// Resets each field marked for it that differs from the defaults, with one publish and one write
// per field. The language goes through `updateUILanguage` so the locale follows. A failed write
// makes the result false but does not stop the loop; `ok` sits on the right of `&&` so later
// writes still run.
bool SettingsController::restoreAll()
{
    const SettingsState defaults = SettingsState::defaults();
    const settings_state::Field& language = settings_state::fieldFor<&SettingsState::uiLanguage>();
    bool ok = true;
    for (const settings_state::Field& field : settings_state::fields()) {
        if (!field.restoredByRestoreAll || field.equal(state(), defaults))
            continue;
        if (&field == &language) {
            ok = updateUILanguage(defaults.uiLanguage) && ok;
            continue;
        }
        // Starts from the latest state, which earlier passes of this loop have already changed.
        SettingsState next = state();
        field.copy(next, defaults);
        publish(std::move(next));
        ok = writeField(field, state()) && ok;
    }
    return ok;
}

namespace settings_controller {

SharedPreferences& sharedPreferencesProvider()
{
    return SharedPreferences::instance();
}

// Creates the controller and reads the stored settings on first use.
SettingsController& settingsControllerProvider()
{
    return *SettingsController::instance();
}

}  // namespace settings_controller
