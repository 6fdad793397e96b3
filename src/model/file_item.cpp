/*
 * Parses one rc listing entry into a FileItem, checking each member's JSON type and throwing
 * JsonTypeError with the key's name on the first mismatch. Six members are required, ID, Remote
 * and DisplayName are optional texts, and Hashes and Dirty are optional with checks of their own.
 * A shared error item serves as a sentinel that callers recognise by pointer.
 */
#include "model/file_item.h"

#include <QJsonValue>

#include "model/json_field.h"

namespace {

// Builds messages such as: type error: "Size" must be an integer.
[[noreturn]] void fail(QLatin1StringView key, const char* expected)
{
    throw json_field::JsonTypeError(QStringLiteral("type error: \"%1\" must be %2")
                                        .arg(key, QLatin1String(expected))
                                        .toStdString());
}

QString requiredText(const QJsonObject& json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        fail(key, "a text");
    return value.toString();
}

// Absent and null both give nullopt; only a present value that is not text throws.
std::optional<QString> optionalText(const QJsonObject& json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(key, "a text");
    return value.toString();
}

}  // namespace

// Lookups by QLatin1StringView compare in place; a listing holds hundreds of
// thousands of entries, so no key text is built per entry.
FileItem FileItem::fromJson(const QJsonObject& json)
{
    FileItem item;
    const QJsonValue isDir = json.value(QLatin1StringView("IsDir"));
    if (!isDir.isBool())
        fail(QLatin1StringView("IsDir"), "a bool");
    item.IsDir = isDir.toBool();
    item.MimeType = requiredText(json, QLatin1StringView("MimeType"));
    item.ModTime = requiredText(json, QLatin1StringView("ModTime"));
    item.Name = requiredText(json, QLatin1StringView("Name"));
    item.Path = requiredText(json, QLatin1StringView("Path"));
    const QJsonValue size = json.value(QLatin1StringView("Size"));
    // toInteger yields 0 for a fractional number, so 1.5 compares 0 against 1.5 and fails, while
    // 42 compares 42 against 42 and passes.
    if (!size.isDouble() || double(size.toInteger()) != size.toDouble())
        fail(QLatin1StringView("Size"), "an integer");
    item.Size = size.toInteger();
    item.ID = optionalText(json, QLatin1StringView("ID"));
    item.Remote = optionalText(json, QLatin1StringView("Remote"));
    item.DisplayName = optionalText(json, QLatin1StringView("DisplayName"));
    const QJsonValue hashes = json.value(QLatin1StringView("Hashes"));
    // One hash value that is not text rejects the whole item; an absent or null member leaves
    // Hashes as nullopt rather than an empty map.
    if (hashes.isObject()) {
        QHash<QString, QString> map;
        const QJsonObject object = hashes.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                fail(QLatin1StringView("Hashes"), "a map of texts");
            map.insert(it.key(), it.value().toString());
        }
        item.Hashes = std::move(map);
    } else if (!hashes.isUndefined() && !hashes.isNull()) {
        fail(QLatin1StringView("Hashes"), "a map");
    }
    const QJsonValue dirty = json.value(QLatin1StringView("Dirty"));
    // Dirty keeps its false default unless a bool is present.
    if (dirty.isBool())
        item.Dirty = dirty.toBool();
    else if (!dirty.isUndefined() && !dirty.isNull())
        fail(QLatin1StringView("Dirty"), "a bool");
    return item;
}

namespace file_item {

const FileItemPtr& kErrorFileItem()
{
    // Built once on the first call, so every call returns the same pointer, which identity
    // comparison relies on; ModTime, Path and the optional members stay empty.
    static const FileItemPtr item = std::make_shared<FileItem>(FileItem{
        .IsDir = false, .Name = QStringLiteral("Error"), .Size = -1, .Dirty = false});
    return item;
}

}  // namespace file_item
