#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

#include "util/provider.h"

// The program's key-value preference store: one small JSON file in the user's
// configuration folder, shared by every window process of the user.
//
// Values are typed (bool, integer, real, text, text list). A getter for one
// type returns nothing when the key is absent or holds another type, so a
// caller's default applies in both cases.
//
// Reads come from memory; the file is re-read when another process has
// replaced it since. Each write takes a lock file, re-reads the file, applies
// its one change and replaces the file atomically (owner-only permissions),
// so concurrent writers of different keys never lose each other's values.
// A write returns false, and logs at error level, when it could not be stored;
// the in-memory value is then left as it was.
class SharedPreferences : public NotifierBase {
    Q_OBJECT
public:
    // Opens (or prepares to create) the store at filePath. A corrupt or
    // unreadable file is logged, moved aside as "<file>.corrupt-<time>" and
    // the store starts empty.
    explicit SharedPreferences(const QString& filePath = defaultFilePath());
    ~SharedPreferences() override;

    // "preferences.json" in QStandardPaths::AppConfigLocation, unless
    // setDefaultFilePath() gave another.
    static QString defaultFilePath();
    // Empty restores the standard location. Affects stores opened later.
    static void setDefaultFilePath(const QString& filePath);

    // The process's shared store at defaultFilePath(); reset by
    // provider::resetAll().
    static SharedPreferences& instance();

    // How long a write waits for another process's write to finish before it
    // gives up (10 s).
    static void setLockTimeout(int milliseconds);

    QString filePath() const { return _filePath; }

    bool containsKey(const QString& key) const;
    QStringList keys() const;
    // The raw value (QVariant of bool, qint64, double, QString or
    // QStringList), invalid when absent.
    QVariant get(const QString& key) const;

    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setString(const QString& key, const QString& value);
    bool setStringList(const QString& key, const QStringList& value);
    // Stores a bool, an integer, a real, a text or a text list by its
    // run-time type; any other value is refused (false, nothing written).
    bool setValue(const QString& key, const QVariant& value);

    // Stores value only when the key holds no text yet, deciding under the
    // store's lock. Returns the text the key holds afterwards (the earlier
    // one when another process won), nothing when the write failed.
    std::optional<QString> setStringIfAbsent(const QString& key, const QString& value);

    bool remove(const QString& key);
    // Removes every key.
    bool clear();

    // Re-reads the file now.
    void reload();

private:
    using Values = QHash<QString, QVariant>;

    // Runs one read-modify-write under the lock file. mutate returns false to
    // write nothing (no change needed).
    bool update(const QString& what, const std::function<bool(Values&)>& mutate);
    void reloadIfChanged() const;
    // False when the file could not be used (it has been moved aside).
    bool readFile(Values& out) const;
    bool writeFile(const Values& values);
    void rememberFileStamp() const;
    QByteArray fileStamp() const;
    void moveAside(const QString& reason) const;

    QString _filePath;
    mutable Values _values;
    mutable QByteArray _stamp;
};
