/*
 * Keeps typed key-value preferences in a JSON file, with an in-memory hash that mirrors it. Reads
 * compare a stat-based stamp of the file with the one taken at the last read or write, and
 * re-parse the file when the two differ. Every change goes through update, which takes a lock
 * file, re-reads the file and lets a callback alter the values. It then writes them with
 * QSaveFile, adopts them and the new stamp, and emits changed only after a real write. Values are
 * normalised to five types on the way in and tagged with their type in the file. A file that
 * cannot be opened or parsed is renamed aside and treated as empty.
 */
#include "util/shared_preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <limits>

#include <sys/stat.h>

#include "util/dprint.h"

namespace {

// Shared by every store in the process; setLockTimeout changes it for all later writes.
int lockTimeoutMs = 10000;

// An empty value means the standard location is used.
QString& defaultPathOverride()
{
    static QString path;
    return path;
}

// Stored as {"type": ..., "value": ...} so that an integer and a real, or a
// text and a one-element list, never read back as each other.
QJsonObject encodeValue(const QVariant& value)
{
    QJsonObject o;
    switch (value.typeId()) {
    case QMetaType::Bool:
        o["type"] = "bool";
        o["value"] = value.toBool();
        break;
    case QMetaType::LongLong:
        o["type"] = "int";
        o["value"] = value.toLongLong();
        break;
    case QMetaType::Double:
        o["type"] = "double";
        o["value"] = value.toDouble();
        break;
    case QMetaType::QString:
        o["type"] = "string";
        o["value"] = value.toString();
        break;
    case QMetaType::QStringList:
        o["type"] = "stringList";
        o["value"] = QJsonArray::fromStringList(value.toStringList());
        break;
    // setValue normalises every value to the five types above, so this branch is not reached by
    // the shown callers. Any other type would be written as an object without a tag, which
    // decodeValue rejects on the next read.
    default:
        break;
    }
    return o;
}

// Accepts an entry only when its tag and its JSON kind agree. Anything else returns nothing, and
// readFile then skips just that key.
std::optional<QVariant> decodeValue(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    const QString type = o.value("type").toString();
    const QJsonValue v = o.value("value");
    if (type == "bool" && v.isBool())
        return QVariant(v.toBool());
    if (type == "int" && v.isDouble()) {
        // An integer beyond 2^53 would come back as a real; the parser keeps
        // integral numbers exact, a real here means a damaged entry.
        const qint64 n = v.toInteger();
        // toInteger yields 0 for a number it cannot hold exactly. So 1.5 gives 0, 0.0 differs from
        // 1.5 and the entry is dropped; 42 gives 42 and is kept.
        if (double(n) != v.toDouble())
            return std::nullopt;
        return QVariant(n);
    }
    if (type == "double" && v.isDouble())
        return QVariant(v.toDouble());
    if (type == "string" && v.isString())
        return QVariant(v.toString());
    if (type == "stringList" && v.isArray()) {
        QStringList list;
        for (const QJsonValue& item : v.toArray()) {
            // A single non-text element rejects the whole list rather than keeping the other
            // elements.
            if (!item.isString())
                return std::nullopt;
            list << item.toString();
        }
        return QVariant(list);
    }
    return std::nullopt;
}

// Keeps the one place where a QVariant of a foreign type (int, uint, ...)
// becomes one of the stored types.
std::optional<QVariant> normalise(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(value.toLongLong());
    // Unsigned values above the qint64 maximum are refused, not wrapped: 2^63 returns nothing, and
    // setValue logs and writes nothing.
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = value.toULongLong();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qint64(u));
    }
    // A float widens to double, so a float preference reads back through getDouble.
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString());
    case QMetaType::QStringList:
        return QVariant(value.toStringList());
    // Anything else, including an invalid QVariant, is refused.
    default:
        return std::nullopt;
    }
}

// A value of another stored type reads as absent, never converted.
template <class T>
std::optional<T> typed(const QVariant& value, QMetaType::Type type)
{
    if (value.typeId() != type)
        return std::nullopt;
    return value.value<T>();
}

}  // namespace

// Any damaged file has already been moved aside by the time the constructor returns.
SharedPreferences::SharedPreferences(const QString& filePath) : _filePath(filePath)
{
    reload();
}

SharedPreferences::~SharedPreferences() = default;

// Checked on each call, so a store opened after setDefaultFilePath uses the new path.
QString SharedPreferences::defaultFilePath()
{
    if (!defaultPathOverride().isEmpty())
        return defaultPathOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json";
}

void SharedPreferences::setDefaultFilePath(const QString& filePath)
{
    defaultPathOverride() = filePath;
}

void SharedPreferences::setLockTimeout(int milliseconds)
{
    lockTimeoutMs = milliseconds;
}

SharedPreferences& SharedPreferences::instance()
{
    return Provider<SharedPreferences>::instance();
}

bool SharedPreferences::containsKey(const QString& key) const
{
    // Costs one stat call; the file is parsed again only when its stamp has changed.
    reloadIfChanged();
    return _values.contains(key);
}

QStringList SharedPreferences::keys() const
{
    reloadIfChanged();
    QStringList list = _values.keys();
    // Sorted because QHash keeps no stable order.
    list.sort();
    return list;
}

QVariant SharedPreferences::get(const QString& key) const
{
    reloadIfChanged();
    return _values.value(key);
}

std::optional<bool> SharedPreferences::getBool(const QString& key) const
{
    return typed<bool>(get(key), QMetaType::Bool);
}

std::optional<qint64> SharedPreferences::getInt(const QString& key) const
{
    // normalise stores every signed integer as LongLong, so an int written through setValue is
    // found here.
    return typed<qint64>(get(key), QMetaType::LongLong);
}

std::optional<double> SharedPreferences::getDouble(const QString& key) const
{
    return typed<double>(get(key), QMetaType::Double);
}

std::optional<QString> SharedPreferences::getString(const QString& key) const
{
    return typed<QString>(get(key), QMetaType::QString);
}

std::optional<QStringList> SharedPreferences::getStringList(const QString& key) const
{
    return typed<QStringList>(get(key), QMetaType::QStringList);
}

bool SharedPreferences::setBool(const QString& key, bool value)
{
    return setValue(key, QVariant(value));
}

bool SharedPreferences::setInt(const QString& key, qint64 value)
{
    return setValue(key, QVariant(value));
}

bool SharedPreferences::setDouble(const QString& key, double value)
{
    return setValue(key, QVariant(value));
}

bool SharedPreferences::setString(const QString& key, const QString& value)
{
    return setValue(key, QVariant(value));
}

bool SharedPreferences::setStringList(const QString& key, const QStringList& value)
{
    return setValue(key, QVariant(value));
}

bool SharedPreferences::setValue(const QString& key, const QVariant& value)
{
    const std::optional<QVariant> stored = normalise(value);
    if (!stored) {
        dprint::appLogError(QStringLiteral("Preference \"%1\" not written: unsupported value type %2")
                                .arg(key, QString::fromLatin1(value.typeName())));
        return false;
    }
    return update(key, [&](Values& values) {
        auto it = values.find(key);
        // A value equal in both type and content skips the write and the changed signal. The type
        // check keeps a real 1.0 from counting as equal to an integer 1.
        if (it != values.end() && it->typeId() == stored->typeId() && *it == *stored)
            return false;
        values.insert(key, *stored);
        return true;
    });
}

std::optional<QString> SharedPreferences::setStringIfAbsent(const QString& key, const QString& value)
{
    QString result = value;
    const bool ok = update(key, [&](Values& values) {
        auto it = values.find(key);
        // Only the presence of text is tested: a key holding an integer is overwritten with value.
        if (it != values.end() && it->typeId() == QMetaType::QString) {
            result = it->toString();
            // Text that is already there wins: it becomes the result and nothing is written.
            return false;
        }
        values.insert(key, value);
        return true;
    });
    // A failed write gives nothing. When the key already held text, the result is that text
    // without any write.
    if (!ok)
        return std::nullopt;
    return result;
}

bool SharedPreferences::remove(const QString& key)
{
    // Removing an absent key still returns true, because mutate returns false and nothing needs
    // writing.
    return update(key, [&](Values& values) { return values.remove(key) > 0; });
}

bool SharedPreferences::clear()
{
    // The label appears only in log messages.
    return update(QStringLiteral("(all)"), [](Values& values) {
        values.clear();
        return true;
    });
}

// A failed read leaves the store empty. The damaged file has been moved aside by then unless the
// rename failed, so the stamp taken next normally reads "absent".
void SharedPreferences::reload()
{
    Values values;
    if (readFile(values))
        _values = std::move(values);
    else
        _values.clear();
    rememberFileStamp();
}

void SharedPreferences::reloadIfChanged() const
{
    if (fileStamp() == _stamp)
        return;
    // The cast reaches the non-const reload from const readers; _values and _stamp are mutable for
    // the same purpose.
    const_cast<SharedPreferences*>(this)->reload();
}

// The steps run in a fixed order: folder, lock, fresh read, mutate, write, then cache. Reading
// under the lock keeps other processes' keys. Updating the cache only after a successful write
// keeps memory equal to the file when the write fails.
bool SharedPreferences::update(const QString& what, const std::function<bool(Values&)>& mutate)
{
    const QFileInfo info(_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        dprint::appLogError(QStringLiteral("Preference \"%1\" not written: cannot create folder %2")
                                .arg(what, info.absolutePath()));
        return false;
    }
    // QLockFile releases the lock when it goes out of scope, after the write and the stamp on
    // every return path.
    QLockFile lock(_filePath + ".lock");
    if (!lock.tryLock(lockTimeoutMs)) {
        dprint::appLogError(QStringLiteral("Preference \"%1\" not written: the store is locked (%2)")
                                .arg(what)
                                .arg(int(lock.error())));
        return false;
    }
    // Another process may have written since this one last read.
    Values values;
    // A damaged file counts as empty here, so the write that follows starts a new file.
    if (!readFile(values))
        values.clear();
    // Nothing needs writing, yet the fresh read is adopted so that memory catches up with other
    // processes.
    if (!mutate(values)) {
        _values = std::move(values);
        rememberFileStamp();
        return true;
    }
    if (!writeFile(values)) {
        dprint::appLogError(QStringLiteral("Preference \"%1\" not written to %2").arg(what, _filePath));
        return false;
    }
    _values = std::move(values);
    rememberFileStamp();
    Q_EMIT changed();
    return true;
}

// Returns true with nothing added for a missing or blank file. It returns false only when the file
// cannot be opened or parsed, after moving it aside; single bad entries are skipped, not fatal.
bool SharedPreferences::readFile(Values& out) const
{
    QFile file(_filePath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        dprint::appLogError(QStringLiteral("Preference store %1 is unreadable: %2").arg(_filePath, file.errorString()));
        moveAside(QStringLiteral("unreadable"));
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();
    if (data.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        dprint::appLogError(QStringLiteral("Preference store %1 is corrupt (%2); starting with defaults")
                                .arg(_filePath, error.errorString()));
        moveAside(QStringLiteral("corrupt"));
        return false;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto value = decodeValue(it.value()))
            out.insert(it.key(), *value);
        else
            dprint::appLogWarning(QStringLiteral("Preference \"%1\" has an unreadable value; ignored").arg(it.key()));
    }
    return true;
}

bool SharedPreferences::writeFile(const Values& values)
{
    QJsonObject root;
    for (auto it = values.begin(); it != values.end(); ++it)
        root.insert(it.key(), encodeValue(it.value()));
    // QSaveFile writes to a temporary file and renames it over the target on commit, which gives
    // the new inode that fileStamp watches for.
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        dprint::appLogError(QStringLiteral("Cannot write preference store %1: %2").arg(_filePath, file.errorString()));
        return false;
    }
    // Passwords live here (encrypted, but with a key derivable from this
    // file): nobody but the owner may read it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        dprint::appLogError(QStringLiteral("Cannot write preference store %1: %2").arg(_filePath, file.errorString()));
        return false;
    }
    return true;
}

QByteArray SharedPreferences::fileStamp() const
{
    // The file is replaced, never rewritten in place: a new inode, size or
    // modification time means another process wrote it.
    struct stat st {};
    // A missing file gives "absent", so creating the file later also counts as a change. Inode 42,
    // 310 bytes and a modification time of 100 s plus 5 ns give "42:310:100.5".
    if (::stat(QFile::encodeName(_filePath).constData(), &st) != 0)
        return QByteArrayLiteral("absent");
    return QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_size)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

void SharedPreferences::rememberFileStamp() const
{
    _stamp = fileStamp();
}

// The backup name is the path, the reason and a UTC time to the millisecond. If the rename fails,
// the damaged file stays and the next read meets it again.
void SharedPreferences::moveAside(const QString& reason) const
{
    const QString backup = _filePath + "." + reason + "-" +
                           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    if (QFile::rename(_filePath, backup))
        dprint::appLogError(QStringLiteral("Preference store kept as %1").arg(backup));
    else
        dprint::appLogError(QStringLiteral("Preference store %1 could not be moved aside").arg(_filePath));
}
