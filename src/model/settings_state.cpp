/*
 * Describes every stored member of SettingsState once, as a Field built from a per-type codec, and
 * loads the record from that table. Loading goes in a fixed order: migrateConfigPassword first
 * settles where the configuration password lives and returns it. readStores then starts from
 * defaults(), walks the table, reads each key from the plain or the encrypted store and decodes
 * it. It skips the password key and puts the migrated value in at the end. The lookups fields(),
 * fieldByName() and fieldByKey() all search the same function-local static table.
 */
#include "model/settings_state.h"

#include <QCoro/QCoroTask>

#include "util/dprint.h"
#include "util/legacy_credential_store.h"
#include "util/rclone_path.h"
#include "util/secure_shared_preferences.h"
#include "util/shared_preferences.h"

namespace {

// Shared by the table entry, by the skip in readStores and by every step of the password
// migration, so all of them address the same stored entry.
constexpr const char* kConfigPasswordKey = "qelto.rcloneConfigPassword";

// Stored forms. Each codec turns one C++ field type into what the store holds
// (a bool, a qint64 or a QString) and back; decode gives nothing for a value
// of another type or outside the field's range.
template <class T>
struct Codec;

// Type checks are strict: a stored integer 1 or the string "true" is rejected rather than coerced,
// and the field keeps its default.
template <>
struct Codec<bool> {
    static QVariant encode(bool v) { return QVariant(v); }
    static std::optional<bool> decode(const QVariant& v)
    {
        if (v.typeId() != QMetaType::Bool)
            return std::nullopt;
        return v.toBool();
    }
};

template <>
struct Codec<int> {
    // Every int field is written as a qint64. Decode accepts only LongLong, so a value held as a
    // plain Int type is treated as unusable.
    static QVariant encode(int v) { return QVariant(qint64(v)); }
    static std::optional<int> decode(const QVariant& v)
    {
        if (v.typeId() != QMetaType::LongLong)
            return std::nullopt;
        const qint64 n = v.toLongLong();
        // Guards the narrowing to int; for example, a stored 3000000000 is rejected instead of
        // wrapping.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(n);
    }
};

template <>
struct Codec<QString> {
    static QVariant encode(const QString& v) { return QVariant(v); }
    static std::optional<QString> decode(const QVariant& v)
    {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return v.toString();
    }
};

// Enumerations stored by their index.
template <class E, std::size_t N>
struct IndexCodec {
    // Encode writes the enumerator's underlying value, while decode maps an index through the
    // values array. The two agree only while the array lists the enumerators in declaration order;
    // for example, ExplorerViewLayout::vertical is stored as 1, and 1 reads back as
    // kExplorerViewLayouts[1].
    static QVariant encode(E v) { return QVariant(qint64(v)); }
    static std::optional<E> decode(const QVariant& v, const std::array<E, N>& values)
    {
        const auto n = Codec<int>::decode(v);
        // The stored value must first pass Codec<int>. For ExplorerViewLayout (N = 2), a stored 2
        // or -1 gives nothing.
        if (!n || *n < 0 || *n >= int(N))
            return std::nullopt;
        return values[std::size_t(*n)];
    }
};

template <>
struct Codec<UILanguage> : IndexCodec<UILanguage, kUILanguages.size()> {
    // Binds the generic index decode to the language array, so Field can hold a decode that takes
    // a single argument.
    static std::optional<UILanguage> decode(const QVariant& v) { return IndexCodec::decode(v, kUILanguages); }
};

template <>
struct Codec<ExplorerViewLayout> : IndexCodec<ExplorerViewLayout, kExplorerViewLayouts.size()> {
    static std::optional<ExplorerViewLayout> decode(const QVariant& v)
    {
        return IndexCodec::decode(v, kExplorerViewLayouts);
    }
};

template <>
struct Codec<ThemeMode> {
    // Written as enumName, for example "dark", and read back ignoring case. A non-string value
    // yields nothing because Codec<QString>::decode passes nullopt on to enumByName.
    static QVariant encode(ThemeMode v) { return QVariant(enumName(v)); }
    static std::optional<ThemeMode> decode(const QVariant& v)
    {
        return settings_state::enumByName(kThemeModes, Codec<QString>::decode(v));
    }
};

template <>
struct Codec<RcloneLogLevel> {
    // Stored as the label ("NOTICE"), matched by name without regard to case.
    static QVariant encode(RcloneLogLevel v) { return QVariant(label(v)); }
    static std::optional<RcloneLogLevel> decode(const QVariant& v)
    {
        return settings_state::enumByName(kRcloneLogLevels, Codec<QString>::decode(v));
    }
};

template <>
struct Codec<Brightness> {
    // Stored as a bool that is true only for dark; on reading, false gives light.
    static QVariant encode(Brightness v) { return QVariant(v == Brightness::dark); }
    static std::optional<Brightness> decode(const QVariant& v)
    {
        const auto dark = Codec<bool>::decode(v);
        if (!dark)
            return std::nullopt;
        return *dark ? Brightness::dark : Brightness::light;
    }
};

template <>
struct Codec<QColor> {
    // 32-bit ARGB as a non-negative integer.
    static QVariant encode(const QColor& v) { return QVariant(qint64(quint32(v.rgba()))); }
    // Encode casts to quint32 before widening, so an opaque colour such as kDefaultThemeColor is
    // stored as a positive number rather than a negative one. Decode accepts only 0 through the
    // quint32 maximum.
    static std::optional<QColor> decode(const QVariant& v)
    {
        if (v.typeId() != QMetaType::LongLong)
            return std::nullopt;
        const qint64 n = v.toLongLong();
        if (n < 0 || n > qint64(0xFFFFFFFFu))
            return std::nullopt;
        return QColor::fromRgba(QRgb(quint32(n)));
    }
};

// Recovers the member's type T from a pointer-to-member value, so field<> can choose Codec<T>.
template <auto Member>
struct MemberTraits;

template <class T, T SettingsState::*Member>
struct MemberTraits<Member> {
    using Type = T;
};

// The lambdas capture nothing, so they convert to the plain function pointers that Field holds.
// The tag is the address of memberTag<Member>, which is distinct for each member; fieldFor()
// matches on it. Entries are restored by restoreAll and kept in the plain store unless the caller
// says otherwise.
template <auto Member>
settings_state::Field field(const char* name, const char* key, settings_state::Store store = settings_state::Store::plain,
                            bool restored = true)
{
    using T = typename MemberTraits<Member>::Type;
    return settings_state::Field{
        name,
        key,
        store,
        restored,
        &settings_state::memberTag<Member>,
        [](const SettingsState& s) { return Codec<T>::encode(s.*Member); },
        [](SettingsState& s, const QVariant& stored) {
            // On failure the member is not written, so the value already in the record (the
            // default, during loading) survives.
            const std::optional<T> value = Codec<T>::decode(stored);
            if (!value)
                return false;
            s.*Member = *value;
            return true;
        },
        [](const SettingsState& a, const SettingsState& b) { return a.*Member == b.*Member; },
        [](SettingsState& to, const SettingsState& from) { to.*Member = from.*Member; },
    };
}

// The language carries its locale along, in both directions.
settings_state::Field languageField()
{
    // Only decode and copy are replaced. Encode and equal still come from field<>, so only
    // uiLanguage is stored and compared, and locale is always rebuilt from it.
    settings_state::Field f = field<&SettingsState::uiLanguage>("uiLanguage", "qelto.uiLanguage");
    f.decode = [](SettingsState& s, const QVariant& stored) {
        const auto value = Codec<UILanguage>::decode(stored);
        if (!value)
            return false;
        s.uiLanguage = *value;
        s.locale = localeOf(*value);
        return true;
    };
    f.copy = [](SettingsState& to, const SettingsState& from) {
        to.uiLanguage = from.uiLanguage;
        to.locale = from.locale;
    };
    return f;
}

using settings_state::Store;
using S = SettingsState;

// Built once, on the first call, as a function-local static. Keys need not match member names; for
// example, localRcloneLocation is kept under "qelto.rcloneLocation". Entries marked false for
// restore must stay after all restored ones, as fields() promises.
const std::vector<settings_state::Field>& table()
{
    static const std::vector<settings_state::Field> fields{
        // restoreAll walks these in this order.
        languageField(),
        field<&S::brightness>("brightness", "qelto.brightness"),
        field<&S::checkForUpdatesAutomatically>("checkForUpdatesAutomatically", "qelto.checkForUpdatesAutomatically"),
        field<&S::launchAtLogin>("launchAtLogin", "qelto.launchAtLogin"),
        field<&S::localRclonePort>("localRclonePort", "qelto.localRclonePort"),
        field<&S::explorerViewLayout>("explorerViewLayout", "qelto.explorerViewLayout"),
        field<&S::localRcloneLocation>("localRcloneLocation", "qelto.rcloneLocation"),
        field<&S::localRcloneConfigLocation>("localRcloneConfigLocation", "qelto.rcloneConfigLocation"),
        field<&S::defaultDownloadFolder>("defaultDownloadFolder", "qelto.defaultDownloadFolder"),
        field<&S::defaultUploadFolder>("defaultUploadFolder", "qelto.defaultUploadFolder"),
        field<&S::themeColor>("themeColor", "qelto.themeColor"),
        field<&S::themeMode>("themeMode", "qelto.themeMode"),
        field<&S::showDownloadJobs>("showDownloadJobs", "qelto.showDownloadJobs"),
        field<&S::showUploadJobs>("showUploadJobs", "qelto.showUploadJobs"),
        field<&S::showSyncJobs>("showSyncJobs", "qelto.showSyncJobs"),
        field<&S::showJobStateLog>("showJobStateLog", "qelto.showJobStateLog"),
        field<&S::rcloneLogFolder>("rcloneLogFolder", "qelto.rcloneLogFolder"),
        field<&S::rcloneLogFileName>("rcloneLogFileName", "qelto.rcloneLogFileName"),
        field<&S::rcloneGlobalFlags>("rcloneGlobalFlags", "qelto.rcloneGlobalFlags"),
        field<&S::rcloneConfigPassword>("rcloneConfigPassword", kConfigPasswordKey, Store::secure),
        field<&S::rcloneConfigPasswordCommand>("rcloneConfigPasswordCommand", "qelto.rcloneConfigPasswordCommand"),
        field<&S::rcloneLogLevel>("rcloneLogLevel", "qelto.rcloneLogLevel"),
        field<&S::rcloneLogEnabled>("rcloneLogEnabled", "qelto.rcloneLogEnabled"),
        field<&S::killRcloneWithApp>("killRcloneWithApp", "qelto.killRcloneWithApp"),
        field<&S::startMinimized>("startMinimized", "qelto.startMinimized"),
        field<&S::autoDetectSynologyNAS>("autoDetectSynologyNAS", "qelto.autoDetectSynologyNAS"),
        field<&S::showLocalCloudFolders>("showLocalCloudFolders", "qelto.showLocalCloudFolders"),
        // Kept by restoreAll: the "don't show again" choices and the rc account.
        field<&S::confirmDragAndDrop>("confirmDragAndDrop", "qelto.confirmDragAndDrop", Store::plain, false),
        field<&S::showComparisonCompleted>("showComparisonCompleted", "qelto.showComparisonCompleted", Store::plain,
                                           false),
        field<&S::showDuplicateNameDialog>("showDuplicateNameDialog", "qelto.showDuplicateNameDialog", Store::plain,
                                           false),
        field<&S::confirmDeleteFilesCompare>("confirmDeleteFilesCompare", "qelto.confirmDeleteFilesCompare",
                                             Store::plain, false),
        field<&S::showSyncCompletedNotification>("showSyncCompletedNotification",
                                                 "qelto.showSyncCompletionNotification", Store::plain, false),
        field<&S::showNetworkErrorDialog>("showNetworkErrorDialog", "qelto.showNetworkErrorDialog", Store::plain,
                                          false),
        field<&S::rcloneRcUser>("rcloneRcUser", "qelto.rcloneRcUser", Store::plain, false),
        field<&S::rcloneRcPassword>("rcloneRcPassword", "qelto.rcloneRcPassword", Store::secure, false),
    };
    // The returned reference stays valid for the rest of the program, which lets the lookups hand
    // out pointers into it.
    return fields;
}

// Reads every field but the configuration password, which the caller has
// already moved and read.
SettingsState readStores(const SharedPreferences& prefs, const SecureSharedPreferences& securePrefs,
                         const QString& configPassword)
{
    // Starting from defaults() means any key that is absent or rejected leaves that field at its
    // default, including the computed log folder.
    SettingsState state = SettingsState::defaults();
    for (const settings_state::Field& f : table()) {
        const QString key = QString::fromLatin1(f.key);
        QVariant stored;
        // The encrypted store holds only strings, so a secure field always reaches decode as a
        // QString or not at all.
        if (f.store == Store::secure) {
            // Skipped because migrateConfigPassword has already read the password and may have
            // moved it; the value is filled in after the loop instead.
            if (key == QLatin1String(kConfigPasswordKey))
                continue;
            if (auto text = securePrefs.getString(key))
                stored = *text;
        } else {
            stored = prefs.get(key);
        }
        // A missing key is silent. A key that is present but undecodable is warned about by key
        // name only, so the stored value never reaches the log.
        if (!stored.isValid())
            continue;
        if (!f.decode(state, stored))
            dprint::appLogWarning(QStringLiteral("Setting \"%1\" holds an unusable value; using its default").arg(key));
    }
    // Overrides the default even when the migration returned an empty string.
    state.rcloneConfigPassword = configPassword;
    return state;
}

}  // namespace

// The names match the enumerator spellings; enumByName and toString depend on that. A value
// outside the enumeration gives an empty string, and enumByName can never match an empty string.
QString enumName(UILanguage language)
{
    switch (language) {
    case UILanguage::english: return QStringLiteral("english");
    case UILanguage::korean: return QStringLiteral("korean");
    case UILanguage::french: return QStringLiteral("french");
    case UILanguage::german: return QStringLiteral("german");
    case UILanguage::chineseSimplified: return QStringLiteral("chineseSimplified");
    case UILanguage::chineseTraditional: return QStringLiteral("chineseTraditional");
    case UILanguage::japanese: return QStringLiteral("japanese");
    case UILanguage::spanish: return QStringLiteral("spanish");
    }
    return {};
}

QString enumName(ExplorerViewLayout layout)
{
    // Any value other than vertical is named "horizontal".
    return layout == ExplorerViewLayout::vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
}

QString enumName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system: return QStringLiteral("system");
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    }
    return {};
}

QString label(UILanguage language)
{
    switch (language) {
    case UILanguage::english: return QStringLiteral("English");
    case UILanguage::korean: return QStringLiteral("Korean");
    case UILanguage::french: return QStringLiteral("French");
    case UILanguage::german: return QStringLiteral("German");
    case UILanguage::chineseSimplified: return QStringLiteral("Chinese Simplified");
    case UILanguage::chineseTraditional: return QStringLiteral("Chinese Traditional");
    case UILanguage::japanese: return QStringLiteral("Japanese");
    case UILanguage::spanish: return QStringLiteral("Spanish");
    }
    return {};
}

// An unlisted value falls back to the same locale as english.
QLocale localeOf(UILanguage language)
{
    switch (language) {
    case UILanguage::english: return QLocale(QLocale::English, QLocale::UnitedStates);
    case UILanguage::korean: return QLocale(QLocale::Korean, QLocale::SouthKorea);
    case UILanguage::french: return QLocale(QLocale::French, QLocale::France);
    case UILanguage::german: return QLocale(QLocale::German, QLocale::Germany);
    case UILanguage::chineseSimplified: return QLocale(QLocale::Chinese, QLocale::China);
    case UILanguage::chineseTraditional: return QLocale(QLocale::Chinese, QLocale::Taiwan);
    case UILanguage::japanese: return QLocale(QLocale::Japanese, QLocale::Japan);
    case UILanguage::spanish: return QLocale(QLocale::Spanish, QLocale::Spain);
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// For example, UILanguage::korean gives "UILanguage.korean".
QString toString(UILanguage language)
{
    return QStringLiteral("UILanguage.") + enumName(language);
}

// Only the log folder is computed here. It is looked up on every call rather than held in a member
// initialiser.
SettingsState SettingsState::defaults()
{
    SettingsState state;
    state.rcloneLogFolder = settings_state::defaultLogFolder();
    return state;
}

// The migration must run first, because readStores leaves the password key to it.
SettingsState SettingsState::createFromPreferences(SharedPreferences& prefs, SecureSharedPreferences& securePrefs)
{
    const QString password = migrateConfigPassword(prefs, securePrefs);
    return readStores(prefs, securePrefs, password);
}

QCoro::Task<SettingsState> SettingsState::createFromPreferencesAsync(SharedPreferences& prefs,
                                                                    SecureSharedPreferences& securePrefs,
                                                                    LegacyCredentialStore* legacy)
{
    const QString key = QString::fromLatin1(kConfigPasswordKey);
    std::optional<QString> fromCredentialStore;
    // Without a legacy store, fromCredentialStore stays empty and the migration goes straight to
    // the plain and encrypted stores.
    if (legacy)
        fromCredentialStore = co_await legacy->read(key);
    bool moved = false;
    const QString password = migrateConfigPassword(prefs, securePrefs, fromCredentialStore, &moved);
    // Short-circuiting means remove is awaited only after a successful move. A failed removal is
    // only logged; the password is still used.
    if (moved && legacy && !co_await legacy->remove(key))
        dprint::appLogWarning(QStringLiteral("The old copy of the configuration password could not be removed "
                                             "from the desktop's secret storage"));
    co_return readStores(prefs, securePrefs, password);
}

// The sources are tried in a fixed order: the credential-store copy, then a non-empty plain copy,
// then the encrypted store. A credential-store copy overwrites whatever the encrypted store held.
// For example, if the plain store holds "x" and the encrypted write succeeds, "x" is removed from
// the plain store and returned.
QString SettingsState::migrateConfigPassword(SharedPreferences& prefs, SecureSharedPreferences& securePrefs,
                                             const std::optional<QString>& fromCredentialStore,
                                             bool* credentialStoreCopyMoved)
{
    const QString key = QString::fromLatin1(kConfigPasswordKey);
    if (credentialStoreCopyMoved)
        *credentialStoreCopyMoved = false;
    if (fromCredentialStore) {
        if (!securePrefs.setString(key, *fromCredentialStore)) {
            dprint::appLogError(QStringLiteral("The configuration password could not be moved to the encrypted store"));
            return *fromCredentialStore;
        }
        if (credentialStoreCopyMoved)
            *credentialStoreCopyMoved = true;
        prefs.remove(key);
        return *fromCredentialStore;
    }
    // An empty plain string counts as absent, so the encrypted store's value is returned instead.
    if (const auto plain = prefs.getString(key); plain && !plain->isEmpty()) {
        if (!securePrefs.setString(key, *plain)) {
            dprint::appLogError(QStringLiteral("The configuration password could not be moved to the encrypted store"));
            return *plain;
        }
        if (!prefs.remove(key))
            dprint::appLogError(QStringLiteral("The plain copy of the configuration password could not be removed"));
        return *plain;
    }
    // With no copy anywhere, the result is an empty string.
    return securePrefs.getString(key).value_or(QString());
}

namespace settings_state {

// A view over the static table, in table order, valid for the program's lifetime.
std::span<const Field> fields()
{
    return table();
}

// A linear search over the table. It returns the first entry whose member name matches exactly,
// including case, and nullptr for an unknown name.
const Field* fieldByName(const QString& name)
{
    for (const Field& f : table())
        if (name == QLatin1String(f.name))
            return &f;
    return nullptr;
}

// Matches the stored key, not the member name; for example, "qelto.rcloneLocation" finds
// localRcloneLocation.
const Field* fieldByKey(const QString& key)
{
    for (const Field& f : table())
        if (key == QLatin1String(f.key))
            return &f;
    return nullptr;
}

// Resolved on each call through rclone_path, so defaults() reflects the current environment.
QString defaultLogFolder()
{
    return rclone_path::getDefaultLogFolderPath();
}

}  // namespace settings_state
