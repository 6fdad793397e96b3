/*
 * Stores and loads the port and key of the main window's channel as compact JSON in a file in the
 * user's runtime folder. write() builds the file under a temporary name, limits it to owner read
 * and write, and renames it over the target. read() accepts the file only when this user owns it,
 * no group or other permission bit is set, and it holds a port from 1 to 65535 and a non-empty
 * key. removeIfOwnPort() goes through read(), so it never removes a file that read() rejects.
 */
#include "util/comm_channel_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "util/dprint.h"

namespace {

constexpr auto kFileName = "talvora-channel.json";

// The main window process knows its port and key from its own state; a file
// anyone else could write would let them point a second start elsewhere.
bool isPrivateToUser(const QFileInfo& info)
{
    // A file owned by another account is refused whatever its mode bits.
    if (info.ownerId() != ::getuid())
        return false;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther;
    // Any group or other bit, even execute alone, makes the file count as shared.
    return (info.permissions() & others) == 0;
}

}  // namespace

QString CommChannelFile::path()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Qt yields an empty runtime location when none is usable; callers take the empty path to mean
    // there is no file.
    if (dir.isEmpty())
        return {};
    return QDir(dir).filePath(QLatin1String(kFileName));
}

bool CommChannelFile::write(const Info& info)
{
    const QString target = path();
    if (target.isEmpty()) {
        dprint::appLogError(QStringLiteral("No runtime folder for the window channel file"));
        return false;
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("port"), info.port},
                                                      {QStringLiteral("key"), info.key}})
                                .toJson(QJsonDocument::Compact);
    // A temporary file is created readable by its owner only; renaming it
    // over the old file replaces that in one step.
    QTemporaryFile temp(target + QStringLiteral(".XXXXXX"));
    if (!temp.open() || temp.write(body) != body.size() || !temp.flush()) {
        dprint::appLogError(QStringLiteral("Failed to write the window channel file: ") + temp.errorString());
        return false;
    }
    // Permissions are narrowed to owner read and write before the rename, so the file never
    // appears under its final name with wider ones.
    temp.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temp.fileName()).toStdString(),
                            QFile::encodeName(target).toStdString(), error);
    if (error) {
        dprint::appLogError(QStringLiteral("Failed to write the window channel file: ")
                            + QString::fromStdString(error.message()));
        return false;
    }
    // The file now lives under its final name, so automatic removal is turned off and the
    // temporary object leaves it alone.
    temp.setAutoRemove(false);
    return true;
}

std::optional<CommChannelFile::Info> CommChannelFile::read()
{
    const QString source = path();
    if (source.isEmpty())
        return std::nullopt;
    const QFileInfo info(source);
    if (!info.exists())
        return std::nullopt;
    if (!isPrivateToUser(info)) {
        dprint::appLogWarning(QStringLiteral("Ignoring the window channel file: it is not private to this user"));
        return std::nullopt;
    }
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 4096 bytes are parsed; content that does not parse gives an empty object, which the
    // checks below reject.
    const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
    // A missing or non-numeric port reads as 0 and is rejected.
    const int port = object.value(QStringLiteral("port")).toInt(0);
    const QString key = object.value(QStringLiteral("key")).toString();
    if (port <= 0 || port > 65535 || key.isEmpty()) {
        dprint::appLogWarning(QStringLiteral("Ignoring a malformed window channel file"));
        return std::nullopt;
    }
    return Info{port, key};
}

void CommChannelFile::removeIfOwnPort(int port)
{
    const auto current = read();
    if (current && current->port == port)
        QFile::remove(path());
}
