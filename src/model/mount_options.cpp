/*
 * Turns the JSON of an rclone daemon's option defaults into MountOptions, which holds a
 * MountOption, a VFSOption and the list of mount types, and makes fresh copies of them. Numeric
 * VFS members may arrive either as JSON numbers or as texts. requireNumber accepts both and hands
 * texts to parseText, which picks the duration, size or octal reader by Unit. Every parse failure
 * leaves through fail, so a bad member throws json_field::JsonTypeError and nothing partial is
 * returned. The copy functions rebuild each struct through its constructor, so the *Controller
 * texts start again from the parsed values rather than from edits.
 */
#include "model/mount_options.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

#include "model/json_field.h"

namespace {

// Picks which text reader parseText applies to a string member.
enum class Unit { duration, size, permissions };

// Builds the message from the member name and the expected form: key "DirPerms" with "an integer"
// gives: type error: "DirPerms" must be an integer. It never returns, which lets requireNumber end
// without a return statement.
[[noreturn]] void fail(const QString& key, const QString& what)
{
    throw json_field::JsonTypeError(
        QStringLiteral("type error: \"%1\" must be %2").arg(key, what).toStdString());
}

// Go's duration text: "1h2m3.5s", "300ms", "0s".
std::optional<qint64> parseDuration(const QString& text)
{
    // Each match is one number with an optional fraction, followed by one unit. The alternation
    // lists "ms" before "m" and "s", so "300ms" reads as 300 milliseconds. The pattern is static,
    // so it is compiled once.
    static const QRegularExpression part(QStringLiteral("(\\d+(?:\\.\\d+)?)(ns|us|µs|ms|s|m|h)"));
    // A bare "0" carries no unit but is accepted as zero; any other number needs a unit.
    if (text == QLatin1String("0"))
        return 0;
    double total = 0;
    // consumed is where the previous match ended, and each match must start exactly there, so "1h
    // 2m" is rejected rather than skipping the gap.
    qsizetype consumed = 0;
    auto it = part.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.capturedStart() != consumed)
            return std::nullopt;
        consumed = match.capturedEnd();
        const QString unit = match.captured(2);
        // The factors convert to nanoseconds; "ns" keeps the default of 1.
        double factor = 1;
        if (unit == QLatin1String("us") || unit == QStringLiteral("µs"))
            factor = 1e3;
        else if (unit == QLatin1String("ms"))
            factor = 1e6;
        else if (unit == QLatin1String("s"))
            factor = 1e9;
        else if (unit == QLatin1String("m"))
            factor = 60e9;
        else if (unit == QLatin1String("h"))
            factor = 3600e9;
        // Trace of "1h2m3.5s": 3600e9 + 120e9 + 3.5e9 = 3723.5e9, so 3723500000000 ns.
        total += match.captured(1).toDouble() * factor;
    }
    // Rejects empty text, where nothing matched, and trailing text after the last unit, such as
    // "5mx".
    if (consumed == 0 || consumed != text.size())
        return std::nullopt;
    // Fractions of a nanosecond are rounded to the nearest whole one.
    return qint64(std::llround(total));
}

// rclone's size text: "off", "100", "10Ki", "1.5G" (binary multiples).
std::optional<qint64> parseSize(const QString& text)
{
    // Returns -1, the no-limit value of cacheMaxSize.
    if (text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return -1;
    // Group 2 is the multiple letter and group 3 an optional "i" and "B", so "10K", "10Ki" and
    // "10KiB" are read alike, case ignored, and all as binary multiples.
    static const QRegularExpression size(
        QStringLiteral("^(-?\\d+(?:\\.\\d+)?)([BKMGTP]?)(i?B?)$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = size.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString suffix = match.captured(2).toUpper();
    int shift = 0;
    // K gives shift 10 and M gives 20, up to P at 50; a bare "B" or no letter keeps bytes. "10Ki"
    // gives 10240, and "1.5G" gives 1.5 × 2^30 = 1610612736.
    if (!suffix.isEmpty() && suffix != QLatin1String("B"))
        shift = 10 * (int(QStringLiteral("KMGTP").indexOf(suffix)) + 1);
    return qint64(std::llround(match.captured(1).toDouble() * std::pow(2.0, shift)));
}

std::optional<qint64> parseText(const QString& text, Unit unit)
{
    // Surrounding whitespace is dropped before any reader sees the text.
    const QString trimmed = text.trimmed();
    switch (unit) {
    case Unit::duration:
        return parseDuration(trimmed);
    case Unit::size:
        return parseSize(trimmed);
    case Unit::permissions: {
        // Permission bits are written in octal ("0777", "755").
        bool ok = false;
        // Base 8: "0777" gives 511 and "755" gives 493; a digit 8 or 9 makes ok false.
        const qint64 bits = trimmed.toLongLong(&ok, 8);
        return ok ? std::optional<qint64>(bits) : std::nullopt;
    }
    }
    // Reached only for a Unit value outside the three cases.
    return std::nullopt;
}

qint64 requireNumber(const QJsonObject& json, const QString& key, Unit unit)
{
    const QJsonValue value = json.value(key);
    // A JSON number is accepted only when toInteger gives back the same value, so 1.5 is rejected.
    if (value.isDouble()) {
        if (double(value.toInteger()) != value.toDouble())
            fail(key, QStringLiteral("an integer"));
        return value.toInteger();
    }
    if (value.isString()) {
        if (const auto number = parseText(value.toString(), unit))
            return *number;
        fail(key, QStringLiteral("an integer or a readable text"));
    }
    // Missing members, null, booleans, arrays and objects all end here.
    fail(key, QStringLiteral("an integer"));
}

// A text is taken as is, without checking it against kCacheModes. A whole number indexes the list,
// so 2 gives "writes". Anything else, including a missing member, 4 or -1, falls back to "writes".
QString cacheModeOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble() && double(value.toInteger()) == value.toDouble()) {
        const qint64 mode = value.toInteger();
        if (mode >= 0 && mode < MountOptions::kCacheModes.size())
            return MountOptions::kCacheModes.at(mode);
    }
    return QStringLiteral("writes");
}

}  // namespace

// ----- MountOption -----

MountOption::MountOption(bool allowOther, QString volumeName, bool networkMode)
    : allowOther(allowOther),
      volumeName(std::move(volumeName)),
      networkMode(networkMode),
      volumeNameController(this->volumeName)
{
}

// AllowOther and VolumeName are required; a missing NetworkMode counts as false.
MountOption MountOption::fromJson(const QJsonObject& json)
{
    const bool allowOther = json_field::requireBool(json, QStringLiteral("AllowOther"));
    const QString volumeName = json_field::requireText(json, QStringLiteral("VolumeName"));
    const bool networkMode = json_field::optBool(json, QStringLiteral("NetworkMode")).value_or(false);
    return MountOption(allowOther, volumeName, networkMode);
}

// Going through the constructor resets volumeNameController to the source's volumeName.
MountOption MountOption::copy(const MountOption& source)
{
    return MountOption(source.allowOther, source.volumeName, source.networkMode);
}

// ----- VFSOption -----

VFSOption::VFSOption(bool readOnly, qint64 dirCacheTime, QString cacheMode, qint64 cacheMaxAge,
                     qint64 cacheMaxSize, qint64 dirPerms, qint64 filePerms)
    : readOnly(readOnly),
      dirCacheTime(dirCacheTime),
      cacheMode(std::move(cacheMode)),
      cacheMaxAge(cacheMaxAge),
      cacheMaxSize(cacheMaxSize),
      dirPerms(dirPerms),
      filePerms(filePerms),
      cacheMaxAgeController(QString::number(cacheMaxAge)),
      cacheMaxSizeController(QString::number(cacheMaxSize)),
      dirCacheTimeController(QString::number(dirCacheTime)),
      dirPermsController(QString::number(dirPerms)),
      filePermsController(QString::number(filePerms))
{
}

// The constructor gives each controller the decimal text of its number, so dirPerms 511 shows as
// "511", not in octal. If several members are bad, which one the error names is not fixed, because
// C++ leaves the order of argument evaluation unspecified.
VFSOption VFSOption::fromJson(const QJsonObject& json)
{
    return VFSOption(json_field::requireBool(json, QStringLiteral("ReadOnly")),
                     requireNumber(json, QStringLiteral("DirCacheTime"), Unit::duration),
                     cacheModeOf(json.value(QStringLiteral("CacheMode"))),
                     requireNumber(json, QStringLiteral("CacheMaxAge"), Unit::duration),
                     requireNumber(json, QStringLiteral("CacheMaxSize"), Unit::size),
                     requireNumber(json, QStringLiteral("DirPerms"), Unit::permissions),
                     requireNumber(json, QStringLiteral("FilePerms"), Unit::permissions));
}

VFSOption VFSOption::copy(const VFSOption& source)
{
    return VFSOption(source.readOnly, source.dirCacheTime, source.cacheMode, source.cacheMaxAge,
                     source.cacheMaxSize, source.dirPerms, source.filePerms);
}

// ----- MountOptions -----

MountOptions::MountOptions(MountOption mount, QStringList mountTypes, VFSOption vfs)
    : mount(std::move(mount)), vfs(std::move(vfs)), mountTypes(std::move(mountTypes))
{
}

// mount and vfs must be objects, and each mountTypes element must be text. selectedMountType and
// selectedCacheMode stay empty, and cacheModes keeps kCacheModes.
MountOptions MountOptions::fromJson(const QJsonObject& json)
{
    const MountOption mount = MountOption::fromJson(json_field::requireObject(json, QStringLiteral("mount")));
    const VFSOption vfs = VFSOption::fromJson(json_field::requireObject(json, QStringLiteral("vfs")));
    QStringList types;
    const QJsonValue list = json.value(QStringLiteral("mountTypes"));
    for (const QJsonValue& type : json_field::toArray(list, QStringLiteral("mountTypes")))
        types.append(json_field::toText(type, QStringLiteral("mountTypes")));
    return MountOptions(mount, types, vfs);
}

MountOptions MountOptions::copy(const MountOptions& source)
{
    // Each part is rebuilt through its own copy, so the editable texts return to the parsed
    // values; the selections are not carried over.
    return MountOptions(MountOption::copy(source.mount), QStringList(source.mountTypes),
                        VFSOption::copy(source.vfs));
}

// ----- MountPoint -----

MountPoint MountPoint::fromJson(const QJsonObject& json)
{
    // Both Fs and MountPoint are required texts.
    return {json_field::requireText(json, QStringLiteral("Fs")),
            json_field::requireText(json, QStringLiteral("MountPoint"))};
}
