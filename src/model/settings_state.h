#pragma once

#include <QColor>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "model/global.h"
#include "model/rclone_settings.h"

class SharedPreferences;
class SecureSharedPreferences;
class LegacyCredentialStore;

enum class UILanguage {
    english,
    korean,
    french,
    german,
    chineseSimplified,
    chineseTraditional,
    japanese,
    spanish
};
inline constexpr std::array<UILanguage, 8> kUILanguages{
    UILanguage::english,           UILanguage::korean,   UILanguage::french,
    UILanguage::german,            UILanguage::chineseSimplified,
    UILanguage::chineseTraditional, UILanguage::japanese, UILanguage::spanish};

// The arrangement of the explorer panels; stored by index.
enum class ExplorerViewLayout { horizontal, vertical };
inline constexpr std::array<ExplorerViewLayout, 2> kExplorerViewLayouts{
    ExplorerViewLayout::horizontal, ExplorerViewLayout::vertical};

// Light, dark, or following the desktop; stored by name.
enum class ThemeMode { system, light, dark };
inline constexpr std::array<ThemeMode, 3> kThemeModes{ThemeMode::system, ThemeMode::light,
                                                       ThemeMode::dark};

// "english", "chineseSimplified", ...
QString enumName(UILanguage language);
QString enumName(ExplorerViewLayout layout);
QString enumName(ThemeMode mode);
// The language's name in the language choice: "English", "Chinese Simplified", ...
QString label(UILanguage language);
inline QString title(UILanguage language) { return label(language); }
// en_US, ko_KR, fr_FR, de_DE, zh_CN, zh_TW, ja_JP, es_ES.
QLocale localeOf(UILanguage language);
// "UILanguage.korean".
QString toString(UILanguage language);

// Every user setting. A record is never changed once published: the
// controller replaces it by copyWith(). Default member values are the
// initial record's; defaults() is the record that absent keys and
// restoreAll() fall back to (it differs only in rcloneLogFolder).
class SettingsState {
public:
    static constexpr QRgb kDefaultThemeColor = 0xFF2196F3;
    static constexpr const char* kDefaultRcloneLogFileName = "rclone.log";
    static constexpr const char* kDefaultRcloneGlobalFlags = "--s3-directory-markers";
    static constexpr const char* kDefaultRcloneRcUser = "qopet";
    static constexpr const char* kDefaultRcloneRcPassword = "qopet";

    bool checkForUpdatesAutomatically = true;
    bool launchAtLogin = false;
    int localRclonePort = 5572;
    UILanguage uiLanguage = UILanguage::english;
    QLocale locale = localeOf(UILanguage::english);  // follows uiLanguage; not stored
    ExplorerViewLayout explorerViewLayout = ExplorerViewLayout::horizontal;
    QString localRcloneLocation;
    QString localRcloneConfigLocation;
    QString defaultDownloadFolder;
    QString defaultUploadFolder;
    Brightness brightness = Brightness::light;
    bool confirmDragAndDrop = true;
    bool showComparisonCompleted = true;
    bool showDuplicateNameDialog = true;
    bool confirmDeleteFilesCompare = true;
    bool showSyncCompletedNotification = true;
    bool showNetworkErrorDialog = true;
    QColor themeColor = QColor::fromRgba(kDefaultThemeColor);
    ThemeMode themeMode = ThemeMode::system;
    bool showDownloadJobs = true;
    bool showUploadJobs = true;
    bool showSyncJobs = true;
    bool showJobStateLog = true;
    QString rcloneLogFolder;
    QString rcloneLogFileName = QString::fromLatin1(kDefaultRcloneLogFileName);
    QString rcloneGlobalFlags = QString::fromLatin1(kDefaultRcloneGlobalFlags);
    QString rcloneConfigPassword;
    QString rcloneConfigPasswordCommand;
    RcloneLogLevel rcloneLogLevel = RcloneLogLevel::notice;
    bool rcloneLogEnabled = false;
    bool killRcloneWithApp = true;
    bool startMinimized = false;
    bool autoDetectSynologyNAS = true;
    bool showLocalCloudFolders = true;
    QString rcloneRcUser = QString::fromLatin1(kDefaultRcloneRcUser);
    QString rcloneRcPassword = QString::fromLatin1(kDefaultRcloneRcPassword);

    // The initial record with the default log folder filled in.
    static SettingsState defaults();

    // A copy with the given fields changed, as pairs of member and value:
    //   state.copyWith(&SettingsState::uiLanguage, UILanguage::korean,
    //                  &SettingsState::locale, localeOf(UILanguage::korean));
    template <class... MemberValuePairs>
    SettingsState copyWith(MemberValuePairs&&... pairs) const
    {
        SettingsState copy(*this);
        if constexpr (sizeof...(pairs) > 0)
            assignPairs(copy, std::forward<MemberValuePairs>(pairs)...);
        return copy;
    }

    // The stored record. A key that is absent, of another type or out of its
    // enumeration gives that field's default. Moves a configuration password
    // still kept in the plain store into the encrypted store first.
    static SettingsState createFromPreferences(SharedPreferences& prefs,
                                               SecureSharedPreferences& securePrefs);
    // The same, first moving a configuration password that an earlier version
    // kept in the desktop's credential storage (when legacy is given).
    static QCoro::Task<SettingsState> createFromPreferencesAsync(SharedPreferences& prefs,
                                                                 SecureSharedPreferences& securePrefs,
                                                                 LegacyCredentialStore* legacy);

    // Moves the configuration password from its older homes into the
    // encrypted store and returns it. An old copy is removed only after the
    // encrypted write succeeded; otherwise it stays and is still returned.
    static QString migrateConfigPassword(SharedPreferences& prefs, SecureSharedPreferences& securePrefs,
                                         const std::optional<QString>& fromCredentialStore = std::nullopt,
                                         bool* credentialStoreCopyMoved = nullptr);

private:
    template <class T, class V, class... Rest>
    static void assignPairs(SettingsState& state, T SettingsState::*member, V&& value, Rest&&... rest)
    {
        state.*member = std::forward<V>(value);
        if constexpr (sizeof...(rest) > 0)
            assignPairs(state, std::forward<Rest>(rest)...);
    }
};

// The one description of every stored setting: its field, key, store and
// stored form. Loading, saving, restoring and the tests walk this table.
namespace settings_state {

enum class Store { plain, secure };

struct Field {
    const char* name;  // the member's name
    const char* key;   // the preference key
    Store store;
    bool restoredByRestoreAll;
    // Identifies the member; see fieldFor().
    const void* tag;
    // The stored form: a bool, a qint64 or a QString.
    QVariant (*encode)(const SettingsState& state);
    // Sets the field from a stored value; false (field untouched) when the
    // value has another type or lies outside the field's range.
    bool (*decode)(SettingsState& state, const QVariant& stored);
    bool (*equal)(const SettingsState& a, const SettingsState& b);
    void (*copy)(SettingsState& to, const SettingsState& from);
};

// Every stored setting. Those restored by restoreAll come first, in the order
// it restores them.
std::span<const Field> fields();
const Field* fieldByName(const QString& name);
const Field* fieldByKey(const QString& key);

template <auto Member>
inline constexpr char memberTag = 0;

template <auto Member>
const Field& fieldFor()
{
    for (const Field& f : fields())
        if (f.tag == &memberTag<Member>)
            return f;
    throw std::logic_error("setting has no table entry");
}

// The value whose name equals text, ignoring case; nothing for no text or no
// match.
template <class E, std::size_t N>
std::optional<E> enumByName(const std::array<E, N>& values, const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    for (E value : values)
        if (enumName(value).compare(*text, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// The default folder of the embedded daemon's log file.
QString defaultLogFolder();

}  // namespace settings_state
